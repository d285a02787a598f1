#pragma once

#include "cvn_common/Utils/EString.h"
#include "cvn_common/Utils/MMALVal.h"
#include "cvn_mte/ARTPTransport.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace vz::MTE {
class RTFilterPlugin;
}

namespace vz::MTE::P2P {

class DirectRTPTransport;

// An address at which a side of the call can be reached.
class ICECandidate : public RefObj {
public:
    enum Type : uint32_t { Local = 1, Stun = 2 };

    // A local candidate: takes the next process-wide id.
    ICECandidate(uint32_t type, uint32_t priority, uint32_t ip4, uint32_t port);
    // From its text form; unknown items are logged and skipped, never fails.
    explicit ICECandidate(const Utils::EString& text);

    // "type:%u,id:%u,priority:%u,ip4:%08X,port:%u"
    std::string toString() const;

    uint32_t id = 0;
    uint32_t type = 0;
    uint32_t priority = 0;
    uint32_t ip4 = 0;
    uint32_t port = 0;
};

class ICECandidateList {
public:
    ICECandidate* findById(uint32_t id) const;
    void add(ICECandidate* candidate) { m_items.emplace_back(candidate, true); }
    void remove(ICECandidate* candidate);
    void removeAll() { m_items.clear(); }
    const std::list<RefObj::Ptr<ICECandidate>>& items() const { return m_items; }

private:
    std::list<RefObj::Ptr<ICECandidate>> m_items;
};

// The 96-byte PING/PONG of the peer-to-peer channels.
struct PingPacket {
    static constexpr unsigned kSize = 96;
    enum Flags : uint32_t { Pong = 1, ActiveOnSender = 2 };
    static constexpr unsigned kFlags = 16, kSender = 20, kReceiver = 36, kSendTime = 52, kStats = 56;
};
// The 36-byte request and answer exchanged with the STUN-like server.
struct STUNPacket {
    static constexpr unsigned kSize = 36;
    static constexpr unsigned kIp4 = 12, kPort = 16, kId = 20, kKey = 24, kStream = 28, kLast = 32;
};

// One way straight to the peer: a UDP socket of its own, an own and a peer candidate, PING/PONG to prove it.
class DirectRTPChannel : public ARTPChannel {
public:
    class UDPSocket;

    DirectRTPChannel(DirectRTPTransport* transport, uint32_t type, const char* name);
    ~DirectRTPChannel() override;

    bool compareActiveChannelCandidate(ARTPChannel* other) override;
    bool isNeedStartForSelectedActiveChannel(ARTPChannel* selected) override;
    void start(int index) override;
    void stop() override;
    void onTimer() override;
    void close() override;
    void activate() override;
    void deactivate() override;
    bool webrtc_sendRTP(const uint8_t* data, unsigned length) override;
    bool webrtc_sendRTCP(const uint8_t* data, unsigned length) override;
    bool sendRTP(const uint8_t* data, unsigned length) override;
    bool sendRTCP(const uint8_t* data, unsigned length) override;

    virtual void onSTUNResponse(const uint8_t* packet) { (void)packet; }
    virtual void onPeerInfoChanged();
    // Takes the peer's candidate when it is of this channel's kind.
    virtual bool addCandidate(ICECandidate* candidate, ICECandidate* stored);
    virtual void resetP2P();

    // Any datagram the socket received.
    void onPacket(const uint8_t* data, unsigned length);
    void dumpInfo(std::string& out) const;

    bool activeOnPeer() const { return m_activeOnPeer; }
    const Utils::MMALVal<unsigned int>& pingStats() const { return m_ping; }
    ICECandidate* myCandidate() const { return m_myCandidate.get(); }
    ICECandidate* peerCandidate() const { return m_peerCandidate.get(); }
    uint16_t localPort() const;

protected:
    void setStatus(Status value);
    void fixUp();
    void sendPing();
    void onPing(uint8_t* packet);
    void onPong(const uint8_t* packet);
    bool testPingPeer(bool mine, const uint8_t* block, ICECandidate* candidate, const char* label);
    void onPeerCandidateUpdated();
    bool sendToPeer(const uint8_t* data, unsigned length) EXCLUDES(m_lock);
    // The socket as it stands: the send paths of the media thread swap nothing, the io thread replaces it.
    RefObj::Ptr<UDPSocket> currentSocket() const EXCLUDES(m_lock);
    uint16_t peerPort() const EXCLUDES(m_lock);
    void replaceCandidate(RefObj::Ptr<ICECandidate>& slot, ICECandidate* fresh);
    bool takeCandidate(ICECandidate* candidate, ICECandidate* stored, uint32_t kind);
    void countActiveSend(bool ok);

    DirectRTPTransport* m_transport;
    // The media thread's sends read the socket and the peer's address while the io thread replaces them.
    mutable Utils::Mutex m_lock;
    RefObj::Ptr<UDPSocket> m_socket GUARDED_BY(m_lock);
    uint32_t m_peerIp GUARDED_BY(m_lock) = 0;
    uint16_t m_peerPort GUARDED_BY(m_lock) = 0;
    // The rest is the io thread's alone (its timer, the socket's receive and the transport's calls).
    RefObj::Ptr<ICECandidate> m_myCandidate;
    RefObj::Ptr<ICECandidate> m_peerCandidate;
    uint32_t m_lastPong = 0;
    uint32_t m_statusTime;
    bool m_activeOnPeer = false;
    Utils::MMALVal<unsigned int> m_ping{10};
};

// The channel over this machine's own address.
class LANRTPChannel : public DirectRTPChannel {
public:
    LANRTPChannel(DirectRTPTransport* transport, uint32_t type) : DirectRTPChannel(transport, type, "LAN") {}
    void start(int index) override;
    void onTimer() override;
    bool addCandidate(ICECandidate* candidate, ICECandidate* stored) override;

private:
    void syncCandidate();
};

// The channel over the address the service's STUN-like server sees.
class STUNRTPChannel : public DirectRTPChannel {
public:
    STUNRTPChannel(DirectRTPTransport* transport, uint32_t type) : DirectRTPChannel(transport, type, "STUN") {}
    void start(int index) override;
    void onTimer() override;
    void onSTUNResponse(const uint8_t* packet) override;
    void onPeerInfoChanged() override {}
    bool addCandidate(ICECandidate* candidate, ICECandidate* stored) override;

private:
    void sendSTUN();

    uint32_t m_serverIp = 0;
    uint16_t m_serverPort = 0;
    int m_countdown = 0;
};

// One stream straight to the other party of a two-party call.
class DirectRTPTransport : public ARTPTransport {
public:
    struct PeerInfo {
        uint32_t id = 0;
        uint32_t key = 0;
        uint32_t strm = 0;
        std::string sec;
        ICECandidateList candidates;

        // "id:%u,key:%u,strm:%u,sec:%s"
        std::string toString() const;
        void reset();
    };

    DirectRTPTransport(boost::asio::io_context& io, MediaSession* session, RTPAgent* agent, int media);
    ~DirectRTPTransport() override;

    void start(RTFilterPlugin* plugin);
    void stop();
    void close() override;
    void onStateChanged() override;
    void onTimer() override;
    void selectActiveChannel(bool quiet) override;

    void setPeerInfo(const Utils::EString& text);
    void addPeerICECandidate(const Utils::EString& text);
    void addMyICECandidate(ICECandidate* candidate);
    void delMyICECandidate(ICECandidate* candidate);
    void delPeerICECandidate(ICECandidate* candidate);
    void onPeerInfoUpdated();
    void dumpChannels(const std::string& prefix, std::string& out) const;

    bool isStarted() const { return m_started; }
    const PeerInfo& myInfo() const { return m_myInfo; }
    const PeerInfo& peerInfo() const { return m_peerInfo; }
    const std::string& stunHost() const { return m_stunHost; }
    unsigned stunPort() const { return m_stunPort; }

private:
    bool m_started = false;
    uint32_t m_stateTime = 0;
    RefObj::Ptr<RTFilterPlugin> m_plugin;
    PeerInfo m_myInfo;
    PeerInfo m_peerInfo;
    std::string m_stunHost;
    unsigned m_stunPort = 0;
};

}  // namespace vz::MTE::P2P
