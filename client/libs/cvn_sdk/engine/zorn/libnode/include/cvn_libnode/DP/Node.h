#pragma once

#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/RefObj.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libdp/DP/BaseStream.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace DP {

class Conference;
class SessionImpl;
class Stream;
struct CnfNode;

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
    static constexpr uint32_t kReconnectSeconds = 5;
    // A connection lost to a node whose balance is at least this is asked for again after kReconnectSeconds.
    static constexpr int32_t kReconnectBalance = -4;
    void tryReconnectIn(uint32_t seconds);
    // Offered a connection whose handshake completed; of two crossing connections both ends keep the one the
    // larger DID opened.
    bool setConnection(ASIO::IOStream* connection);
    void replaceConnection(ASIO::IOStream* connection) { replaceP2PConnection(connection); }
    // A system proxy's new path reaches the reliable data of the streams first.
    void replaceP2PConnection(ASIO::IOStream* connection);
    void closeConnection(bool notify);
    void reset();
    void unSubscribe(uint32_t conferenceId, uint32_t streamId);
    void onVerificationPacket(bool ok);
    // The seeder statistic the streams that take data from this node feed; a negative balance is checked again
    // every kStatPeriodMs until it recovers.
    static constexpr int32_t kStatStart = 1000;
    static constexpr int32_t kStatCap = 5000;
    static constexpr uint32_t kStatPeriodMs = 15000;
    int32_t onGoodStat(int weight);
    int32_t onBadStat(int weight);
    int32_t statBalance() const { return m_statBalance; }
    uint32_t goodTicks() const { return m_goodTicks; }
    uint32_t badTicks() const { return m_badTicks; }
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
    void setupStatTimer();
    void onStatTimer();

    int32_t m_vbBalance = 0;
    N2NMap m_n2n;
    int32_t m_statBalance = kStatStart;
    uint32_t m_goodTicks = 0;
    uint32_t m_badTicks = 0;
    RefObj::Ptr<ASIO::Timer> m_statTimer;
    RefObj::Ptr<ASIO::Timer> m_reconnectTimer;
};

// A stream of a conference: conference id, stream id.
using StreamId = std::pair<uint32_t, uint32_t>;

// For each node, the streams for which it is a seeder candidate.
class Node2Streams {
public:
    void add(uint32_t did, const StreamId& stream) EXCLUDES(m_lock);
    std::vector<StreamId> streams4(uint32_t did) const EXCLUDES(m_lock);
    void resetNode(uint32_t did) EXCLUDES(m_lock);
    void resetStream(const StreamId& stream) EXCLUDES(m_lock);
    void resetPair(uint32_t did, const StreamId& stream) EXCLUDES(m_lock);

private:
    mutable Utils::Mutex m_lock;
    std::map<uint32_t, std::set<StreamId>> m_index GUARDED_BY(m_lock);
};

// The session's registry of nodes: those a conference or stream uses, and a bounded cache of recently unused
// ones that keeps their state for reuse; and the choice of the seeder each received stream takes its data from,
// made again whenever something changes that can make another seeder better. getNode may be called on any
// thread; the selection runs on the session's io thread.
class PathFinder {
public:
    static constexpr size_t kUnusedCache = 256;
    // A peer whose best round trip is longer is too far to take a stream from.
    static constexpr uint32_t kMaxSeederRtt = 20;

    struct FullNodeInfo;

    explicit PathFinder(SessionImpl* session);
    virtual ~PathFinder();

    // Empty when unknown and not asked to use it; with use, the node counts one more use.
    RefObj::Ptr<Node> getNode(uint32_t did, bool use) EXCLUDES(m_lock);
    void moveNodeToUnsed(Node* node) EXCLUDES(m_lock);
    bool acceptP2PConnection(uint32_t did, ASIO::IOStream* connection);
    void onNodeUpdated(Node* node);
    void onP2PConnectionClosed(uint32_t did, ASIO::IOStream* connection);
    // The peer has free upload slots again: its declines for want of one end.
    void updateLimit4(Node* node, int limit);

    void fixUpStream(Stream* stream);
    bool research4Stream(Conference* conference, Stream* stream);
    // Offers a candidate for the stream's selected slot; true when the slot changed.
    bool updateSelectedSeeder(Conference* conference, Stream* stream, CnfNode& candidate);
    // True when the new member should replace the old one as the stream's seeder.
    bool compareSeeders(Conference* conference, Stream* stream, CnfNode& old, CnfNode& candidate);
    bool compareSeeders(Stream* stream, CnfNode& old, CnfNode& candidate);
    // May clear an expired decline, in the member list and in the entry passed.
    bool isValidSeeder(Conference* conference, Stream* stream, CnfNode& member);
    void load4Node(uint32_t did, std::vector<FullNodeInfo>& out);
    void onStreamStoped(uint32_t conferenceId, uint32_t streamId);
    Node2Streams& streamIndex() { return m_index; }

    // Writes the selection's reasoning to the log while set.
    std::atomic<bool> traceSelection{false};
    // To every used node with a connection; the caller keeps its reference.
    void brodcastP2P(Packets::BasePacket* packet) EXCLUDES(m_lock);
    void close() EXCLUDES(m_lock);
    void onSrvConnectionClosed() {}

    void addAllActiveNodes(std::vector<RefObj::Ptr<Node>>& out) EXCLUDES(m_lock);
    void addAllInActiveNodes(std::vector<RefObj::Ptr<Node>>& out) EXCLUDES(m_lock);
    size_t usedCount() EXCLUDES(m_lock);
    size_t unusedCount() EXCLUDES(m_lock);

private:
    bool isValidSeeder(Conference* conference, Stream* stream, CnfNode& member, int32_t level);

    SessionImpl* m_session;
    Node2Streams m_index;
    Utils::Mutex m_lock;
    std::map<uint32_t, RefObj::Ptr<Node>> m_used GUARDED_BY(m_lock);
    // Newest first.
    std::list<RefObj::Ptr<Node>> m_unused GUARDED_BY(m_lock);
};

}  // namespace DP
