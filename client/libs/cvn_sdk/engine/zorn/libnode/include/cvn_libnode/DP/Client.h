#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_libdp/DP/BaseProtocol.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace ASIO {
class IOStream;
}

namespace DP {

class LibNodeDbg;
class P2PListener;
class SessionImpl;

// The protocol of the node's one connection to the data server: answers Ready with Hello and hands the server's
// answers and notices to the client, the conferences and the streams. Io thread.
class CSProtocol : public ControlProtocol {
public:
    explicit CSProtocol(SessionImpl* session);
    ~CSProtocol() override;

    void onConnected(ASIO::IOStream* stream) override;
    void onClose(ASIO::IOStream* stream) override;
    void applyPacket(Packets::BasePacket* packet) override;

    bool helloSent() const { return m_helloSent; }

private:
    void onReady();
    void onWelcome(const Packets::Welcome& packet);
    void onHelloDecline(const Packets::HelloDeclined& packet);
    void onCnfJoined(const Packets::CnfJoined& packet);
    void onCnfDeclined(const Packets::CnfDeclined& packet);
    void onCnfKicked(const Packets::CnfKicked& packet);
    void onCnfLeave(const Packets::CnfLeave& packet);
    void onNodeInfo(const Packets::NodeInfo& packet);
    void onStrmStarted(const Packets::StrmStarted& packet);
    void onStrmInfo(const Packets::StrmInfo& packet);
    void onStrmJoined(const Packets::StrmJoined& packet);
    void onStrmStoped(const Packets::StrmStoped& packet);
    void onStrmDeclined(const Packets::StrmDeclined& packet);
    void onN2NInfo(const Packets::N2NInfo& packet);

    SessionImpl* m_session;
    bool m_helloSent = false;
};

// The server side of one session ("DProxy" in its log lines): the server connection, the identity the server
// gives the node, and the requests turned into packets. The request functions may be called on any thread and
// post their work to the session's io context; the rest runs on the io thread.
class Client {
public:
    // Server connection states reported through the event manager.
    enum State { ConnectRequested = 1, Connecting = 2, Ready = 3, Lost = 4 };

    explicit Client(SessionImpl* session);
    virtual ~Client();

    int connectToServer(const std::string& host, int port, const char* nodeName, uint32_t timeoutSec);
    int disconnect();
    // Answers 0 when the old stream is the current connection at the time of the call, 2 otherwise; the swap
    // itself runs on the io thread.
    int replaceServerConnection(ASIO::IOStream* oldStream, ASIO::IOStream* newStream);
    int join2Conference(const std::string& name);
    void cnfLeave(uint32_t conferenceId);
    void startStream(uint32_t conferenceId, uint32_t type, const std::string& name);
    void stopStream(uint32_t conferenceId, uint32_t streamId);
    // Takes over the packet either way.
    bool send2Server(Packets::BasePacket* packet);

    // From the protocol, io thread.
    void onConnectionReady(ASIO::IOStream* stream);
    void onServerDisconnected(ASIO::IOStream* stream);
    void setIdentity(uint32_t did, uint32_t key, uint32_t netId) EXCLUDES(m_lock);

    void iosStart();
    void iosStop();

    uint32_t did() EXCLUDES(m_lock);
    uint32_t key() EXCLUDES(m_lock);
    uint32_t netId() const { return m_netId; }
    uint16_t p2pPort() const { return uint16_t(m_p2pPort); }
    const std::string& nodeName() const { return m_nodeName; }
    LibNodeDbg* debugPlugin() const { return m_debugPlugin.get(); }
    bool hasServerConnection() const { return m_serverConnection != nullptr; }
    // The io thread's view: a connection is ready for sending while connected or flushing.
    bool isServerConnectionReady() const;
    ASIO::IOStream* serverConnection() const { return m_serverConnection.get(); }

private:
    void doConnectToServer(const std::string& host, int port, uint32_t timeoutSec);
    void doDisconnect();
    void iosReplaceServerConnection(const boost::shared_ptr<ASIO::IOStream>& oldStream,
                                    const boost::shared_ptr<ASIO::IOStream>& newStream);
    void doJoin2Conference(const std::string& name);
    void doCnfLeave(uint32_t conferenceId);
    void doStartStream(uint32_t conferenceId, uint32_t type, const std::string& name);
    void lost();

    SessionImpl* m_session;
    Utils::Mutex m_lock;
    std::string m_nodeName;
    // Hello's reserved address fields stay 0: nothing here has values for them.
    uint32_t m_did GUARDED_BY(m_lock) = 0;
    uint32_t m_netId = 0;
    uint32_t m_key GUARDED_BY(m_lock) = 0;
    uint32_t m_p2pPort = 0;
    std::shared_ptr<P2PListener> m_listener;
    std::unique_ptr<LibNodeDbg> m_debugPlugin;
    boost::shared_ptr<ASIO::IOStream> m_serverConnection;
};

}  // namespace DP
