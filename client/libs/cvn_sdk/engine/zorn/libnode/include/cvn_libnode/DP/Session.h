#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libdp/DP/Session.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace ASIO {
class IOStream;
}
namespace Protocols {
class IProtocol;
}

namespace DP {

class Client;
class CnfManager;
class Limits;
class P2PConManager;
class PathFinder;
class VZStream;

// How the session's user wants connections opened and the local address learnt.
class NetworkManager {
public:
    virtual ~NetworkManager();
    virtual uint32_t getLocalIp(ASIO::IOStream* stream) = 0;
    // The stream returned is already connecting to host and port with the protocol attached.
    virtual boost::shared_ptr<ASIO::IOStream> createConnection(const std::string& host, uint32_t port,
                                                               const std::string& fingerprint,
                                                               const std::string& tlsName, uint32_t timeoutSec,
                                                               uint32_t kind, boost::asio::io_context& io,
                                                               Protocols::IProtocol* protocol) = 0;
};

// The session itself: the client, the conferences and the node registry, all of whose network work runs on
// the session's io context. The int operations answer 0 done or posted, 1 already so, 2 not possible now,
// 3 unknown conference, stream or node, 4 not this node's own stream. Any thread unless said.
class SessionImpl : public Session {
public:
    enum Result { Done = 0, Already = 1, NotNow = 2, Unknown = 3, NotMine = 4 };
    enum ConnectionKind : uint32_t { ServerKind = 1, SystemProxyKind = 2, NodeKind = 3 };

    SessionImpl(std::string name, boost::asio::io_context& io);
    ~SessionImpl() override;

    // Any thread. A stopped session of that name from the free list, else a new one; it keeps the io context
    // it was made with.
    static SessionImpl* retainSession(const std::string& name, boost::asio::io_context& io, NetworkManager* manager);
    // Any thread; returns at once. On the io thread the session stops, then goes (destroy) or waits in the
    // free list for the next retain of its name, replacing an older one kept there.
    static void releaseSession(SessionImpl* session, bool destroy);

    int start(IEventListener* listener);
    int stop();
    int connectToServer(std::string host, int port, const char* nodeName, uint32_t timeoutSec);
    void replaceServerConnection(ASIO::IOStream* oldStream, ASIO::IOStream* newStream) override;
    bool isConnected();
    int disconnect();
    uint32_t myNodeDid();
    int join2Conference(const char* name);
    int leaveConference(uint32_t conferenceId);
    int startStream(uint32_t conferenceId, uint32_t type, const char* name);
    int stopStream(uint32_t conferenceId, uint32_t streamId);
    int sendNodeData(uint32_t conferenceId, uint32_t did, const void* data, uint32_t length);
    int sendDCNodeData(uint32_t conferenceId, const char* target, const void* data, uint32_t length);
    // The screen stream of a type 2 stream, for the screen-sharing library; null for an unknown stream or
    // another type. The caller deletes it.
    VZStream* vzStream(uint32_t conferenceId, uint32_t streamId);

    // For the library's own parts.
    void setNetworkManager(NetworkManager* manager) { m_networkManager = manager; }
    boost::shared_ptr<ASIO::IOStream> createConnection(const std::string& host, uint32_t port,
                                                       const std::string& fingerprint, const std::string& tlsName,
                                                       uint32_t timeoutSec, uint32_t kind,
                                                       Protocols::IProtocol* protocol);
    uint32_t getLocalIP(ASIO::IOStream* stream);
    // Any thread.
    bool isStarted();
    const std::string& name() const { return m_name; }
    EventMgr& events() { return m_events; }
    Client& client() { return *m_client; }
    CnfManager& cnfManager() { return *m_cnfManager; }
    PathFinder& pathFinder() { return *m_pathFinder; }
    P2PConManager& p2pManager() { return *m_p2pManager; }
    Limits& limits() { return *m_limits; }

    // The monotonic clock that hold times and waits read; tests set their own before the session is used.
    uint64_t nowMs() const;
    // Whole seconds of the same clock, cut to 32 bits.
    uint32_t nowSec() const { return uint32_t(nowMs() / 1000); }
    void setClock(std::function<uint64_t()> clock) { m_clock = std::move(clock); }

    bool useP2P = true;
    bool acceptP2P = true;
    bool proxyInternetAddress = false;

protected:
    void onLastRefReleased() override;

private:
    const std::string m_name;
    EventMgr m_events;
    NetworkManager* m_networkManager = nullptr;
    std::function<uint64_t()> m_clock;
    std::unique_ptr<Client> m_client;
    std::unique_ptr<Limits> m_limits;
    std::unique_ptr<CnfManager> m_cnfManager;
    std::unique_ptr<P2PConManager> m_p2pManager;
    std::unique_ptr<PathFinder> m_pathFinder;
    Utils::Mutex m_lock;
    bool m_started GUARDED_BY(m_lock) = false;
    std::atomic<bool> m_startedFlag{false};  // m_started for readers on every packet, without the lock
};

// The process-wide free list of stopped sessions by name.
class SessionMgr {
public:
    SessionMgr();
    ~SessionMgr();
    SessionMgr(const SessionMgr&) = delete;
    SessionMgr& operator=(const SessionMgr&) = delete;

    SessionImpl* retainSession(const std::string& name, boost::asio::io_context& io) EXCLUDES(m_lock);
    void releaseSession(SessionImpl* session, bool destroy) EXCLUDES(m_lock);
    void flushCache() EXCLUDES(m_lock);
    size_t cachedCount() EXCLUDES(m_lock);

    static SessionMgr* s_instance;

private:
    Utils::Mutex m_lock;
    std::map<std::string, SessionImpl*> m_free GUARDED_BY(m_lock);
};

}  // namespace DP
