#pragma once

#include "cvn_libdp/DP/P2PBaseProtocol.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <list>
#include <map>
#include <memory>

namespace ASIO {
class IConnectionFactory;
class IOStream;
class TCPAcceptor;
}  // namespace ASIO

namespace DP {

class SessionImpl;
class Stream;

// The conversation of one peer-to-peer connection: the handshake that proves both ends are the nodes the server
// introduced, then the peers' stream packets. Io thread.
class P2PProtocol : public P2PBaseProtocol {
public:
    enum Mode { Accepting = 1, Connecting = 2 };

    P2PProtocol(SessionImpl* session, Mode mode);
    ~P2PProtocol() override;

    void onConnected(ASIO::IOStream* stream) override;
    void onClose(ASIO::IOStream* stream) override;
    void applyPacket(Packets::BasePacket* packet) override;
    bool onIOIdle(int readTicksLeft, int writeTicksLeft) override;
    // The first round trip and every new best under the seeder limit reach the node and the seeder choice; a new
    // best above the limit is probed again at once.
    bool onPong(uint32_t roundTrip) override;
    void getStream(uint32_t conferenceId, uint32_t streamId, RefObj::Ptr<BaseStream>& stream) override;

    void setPeer(uint32_t did, uint32_t key) {
        m_peerDid = did;
        m_peerKey = key;
    }
    Mode mode() const { return m_mode; }
    uint32_t peerDid() const { return m_peerDid; }

private:
    // The stream of a conference, kept by m_lastStream until the next lookup; null when there is none. The
    // operation names the handler in the refusals.
    Stream* findStream(uint32_t conferenceId, uint32_t streamId, const char* operation);
    void onHello(const Packets::BasePacket& hello);
    void onWelcome(const Packets::BasePacket& welcome);
    void onNodeData(Packets::BasePacket& packet);
    void onDCNodeData(const Packets::P2PDCNodeData& packet);

    SessionImpl* m_session;
    const Mode m_mode;
    bool m_verificationPending;
    uint32_t m_peerDid = 0;
    uint32_t m_peerKey = 0;
    // The stream last found: a connection's packets are mostly of one stream, and the lists' locks cost more than
    // the data. A stream leaves its list only closed, on this thread, so an open one is what the lists would give;
    // a closed one is let go at the next lookup or idle tick.
    RefObj::Ptr<Stream> m_lastStream;
};

// Opens the nodes' outgoing connections: at most kMaxPending attempts at once, the rest waiting oldest first.
class P2PConManager {
public:
    static constexpr size_t kMaxPending = 15;

    struct CR {
        uint32_t did = 0;
        uint32_t key = 0;
        uint32_t address = 0;
        uint32_t port = 0;
        bool systemProxy = false;
        // The attempt's connection while pending; it lives by its own pending work, not by this.
        boost::weak_ptr<ASIO::IOStream> connection;
    };

    explicit P2PConManager(SessionImpl* session);
    virtual ~P2PConManager();

    void tryConnectTo(uint32_t did, uint32_t key, uint32_t address, uint32_t port, bool systemProxy);
    void onReceiveVP(uint32_t did, ASIO::IOStream* connection);
    void onFailVP(uint32_t did, ASIO::IOStream* connection);
    bool onHandShakeFinished(uint32_t did, ASIO::IOStream* connection);
    void onConnectionClosed(uint32_t did, ASIO::IOStream* connection);
    void onSrvConnectionClosed() {}
    // Io thread. Also closes the attempts still in their handshake: they belong to no node yet, and each one's
    // protocol holds the session until a peer that never answers is dropped by the connection's I/O time-out.
    void onSessionStoped();

    size_t pendingCount() const { return m_pending.size(); }
    size_t queuedCount() const { return m_queue.size(); }
    bool isPending(uint32_t did) const { return m_pending.count(did) != 0; }

private:
    void tryConnect(const CR& request);
    void removeFromPending(uint32_t did, ASIO::IOStream* connection);
    void pumpQueue();
    void clearMaps();

    SessionImpl* m_session;
    std::map<uint32_t, CR> m_pending;
    // Oldest first, one per DID.
    std::list<CR> m_queue;
};

// Takes the peers' connections on the node's peer-to-peer port.
class P2PListener {
public:
    static constexpr uint16_t kBasePort = 5040;
    static constexpr int kPortsTried = 11;

    explicit P2PListener(SessionImpl* session);
    virtual ~P2PListener();

    // Binds all interfaces: peers of the same network connect to it. From QX_DP_P2PPORT (or kBasePort) on,
    // kPortsTried ports, then any the system gives; 0 in QX_DP_P2PPORT asks the system at once. Raises when no
    // port can be had.
    void start();
    void stop();
    uint16_t port() const;

private:
    SessionImpl* m_session;
    std::unique_ptr<ASIO::IConnectionFactory> m_factory;
    boost::shared_ptr<ASIO::TCPAcceptor> m_acceptor;
};

// How many more subscribers this node may serve.
class Limits {
public:
    Limits(SessionImpl* session, int balance);
    virtual ~Limits();
    // Gives units back; tells the connected peers once capacity returns.
    void release(int units);

    int balance;

private:
    SessionImpl* m_session;
};

}  // namespace DP
