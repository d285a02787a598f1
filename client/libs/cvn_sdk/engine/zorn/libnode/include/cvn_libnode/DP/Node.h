#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libdp/DP/BaseStream.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace DP {

class SessionImpl;

// The client's record of another participant (or of itself): what the server told about it.
class Node : public BaseNode {
public:
    Node(SessionImpl* session, uint32_t did);
    ~Node() override;

    void loadKV(const Packets::KVPacket::Iterator& it) override;
    void onNodeInfoChanged() override { tryReconnect(); }
    void onNodeUnused() override;

    // Whether this node should have a direct connection: a system proxy always, another node of the own
    // network while peer-to-peer use is on.
    bool isNeedConnect();
    void tryReconnect();
    // Offered a connection whose handshake completed; of two crossing connections both ends keep the one the
    // larger DID opened.
    bool setConnection(ASIO::IOStream* connection);
    void replaceConnection(ASIO::IOStream* connection) { replaceP2PConnection(connection); }
    void closeConnection(bool notify);
    void reset() { closeConnection(false); }
    void onVerificationPacket(bool ok);
    void sendN2NInfo();
    int32_t vbBalance() const { return m_vbBalance; }
    // The console's description; another thread than the io thread may read it.
    void generateDbgInfo(std::string& out);

    uint32_t netId() const { return m_netId; }
    uint32_t internetIp() const { return m_internetIp; }
    uint32_t localIp() const { return m_localIp; }
    uint16_t localPort() const { return m_localPort; }
    const std::string& fingerprint() const { return m_fingerprint; }
    const std::string& tlsName() const { return m_tlsName; }
    N2NMap& n2nMap() { return m_n2n; }

private:
    SessionImpl* m_session;
    uint32_t m_netId = 0;
    uint32_t m_internetIp = 0;
    uint32_t m_localIp = 0;
    uint16_t m_localPort = 0;
    std::string m_fingerprint;
    std::string m_tlsName;
    int32_t m_vbBalance = 0;
    N2NMap m_n2n;
};

// The session's registry of nodes: those a conference or stream uses, and a bounded cache of recently unused
// ones that keeps their state for reuse. getNode may be called on any thread.
class PathFinder {
public:
    static constexpr size_t kUnusedCache = 256;

    explicit PathFinder(SessionImpl* session);
    virtual ~PathFinder();

    // Empty when unknown and not asked to use it; with use, the node counts one more use.
    RefObj::Ptr<Node> getNode(uint32_t did, bool use) EXCLUDES(m_lock);
    void moveNodeToUnsed(Node* node) EXCLUDES(m_lock);
    bool acceptP2PConnection(uint32_t did, ASIO::IOStream* connection);
    void onP2PConnectionClosed(uint32_t did, ASIO::IOStream* connection);
    // To every used node with a connection; the caller keeps its reference.
    void brodcastP2P(Packets::BasePacket* packet) EXCLUDES(m_lock);
    void close() EXCLUDES(m_lock);
    void onSrvConnectionClosed() {}

    void addAllActiveNodes(std::vector<RefObj::Ptr<Node>>& out) EXCLUDES(m_lock);
    void addAllInActiveNodes(std::vector<RefObj::Ptr<Node>>& out) EXCLUDES(m_lock);
    size_t usedCount() EXCLUDES(m_lock);
    size_t unusedCount() EXCLUDES(m_lock);

private:
    SessionImpl* m_session;
    Utils::Mutex m_lock;
    std::map<uint32_t, RefObj::Ptr<Node>> m_used GUARDED_BY(m_lock);
    // Newest first.
    std::list<RefObj::Ptr<Node>> m_unused GUARDED_BY(m_lock);
};

}  // namespace DP
