#pragma once

#include "cvn_mte/ARTPTransport.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace ASIO {
class ClientConnection;
}
namespace Utils {
class IBuffer;
}

namespace vz::MTE::P2B {

class BridgeRTPTransport;
class RTPGWProtocol;

// The bridge's ping, as sent: 52 bytes, or 80 with the paired peer-to-peer transport's block.
struct RTPPing4ExtLayout {
    static constexpr unsigned kMarker = 0, kId = 4, kKey = 8, kFlags = 12, kStream = 16, kTime = 20, kStats = 24,
                              kPeerStats = 52;
    static constexpr unsigned kShortSize = 52, kLongSize = 80, kEchoSize = 44;
    enum Flags : uint32_t { ActiveChannel = 1, PeerStats = 2, PeerSelected = 4 };
};

// A packet is a bridge ping when its first word is 0 and its length one of the ping sizes.
bool isBridgePing(const uint8_t* data, unsigned length);

// A way to the bridge; the bridge's ping echoes tell whether it works.
class BridgeRTPChannel : public ARTPChannel {
public:
    BridgeRTPChannel(BridgeRTPTransport* transport, uint32_t type, const char* name);

    virtual void onTransportDSTChanged() = 0;
    void close() override;

    void setStatus(Status value);
    void onPacket(const uint8_t* data, unsigned length, bool rtcp);

    BridgeRTPTransport* transport() const { return m_transport; }
    uint32_t pingMask() const { return m_pingMask; }

protected:
    BridgeRTPTransport* m_transport;
    uint32_t m_lastPingTime;
    uint32_t m_lastPacketTime;
    uint32_t m_pingMask = 0;
};

// Plain UDP to the bridge: RTP to its port, RTCP to the next one.
class UDPRTPChannel : public BridgeRTPChannel {
public:
    class UDPSocket;

    UDPRTPChannel(BridgeRTPTransport* transport, uint32_t type);
    ~UDPRTPChannel() override;

    bool compareActiveChannelCandidate(ARTPChannel* best) override;
    void onTimer() override;
    void close() override;
    void onTransportDSTChanged() override;
    bool webrtc_sendRTP(const uint8_t* data, unsigned length) override;
    bool webrtc_sendRTCP(const uint8_t* data, unsigned length) override;
    bool sendRTP(const uint8_t* data, unsigned length) override;
    bool sendRTCP(const uint8_t* data, unsigned length) override;

    // The RTP socket's balance (successes minus failures).
    int rtpBalance() const;

private:
    void doReconnect();
    RefObj::Ptr<UDPSocket> socketFor(bool rtcp) const;

    RefObj::Ptr<UDPSocket> m_rtp GUARDED_BY(m_mutex);
    RefObj::Ptr<UDPSocket> m_rtcp GUARDED_BY(m_mutex);
    mutable Utils::Mutex m_mutex;
};

// RTP and RTCP inside a WebSocket to the service's RTP gateway, directly or through the user's proxy.
class GWRTPChannel : public BridgeRTPChannel {
public:
    GWRTPChannel(BridgeRTPTransport* transport, uint32_t type, bool proxy);
    ~GWRTPChannel() override;

    void start(int index) override;
    void onTimer() override;
    void stop() override;
    void close() override;
    void activate() override;
    void deactivate() override;
    void onTransportDSTChanged() override {}
    bool webrtc_sendRTP(const uint8_t* data, unsigned length) override;
    bool webrtc_sendRTCP(const uint8_t* data, unsigned length) override;
    bool sendRTP(const uint8_t* data, unsigned length) override;
    bool sendRTCP(const uint8_t* data, unsigned length) override;

    void onConnectionReady(RTPGWProtocol* protocol);
    void onConnectionClosed();
    void sendFrame(Utils::IBuffer* buffer);

    // The gateway's address for this channel: the signalling address + "rtp.gw?ses=..&strm=..&ch=..".
    std::string gatewayAddress() const;
    int countdown() const { return m_countdown; }
    bool isProxy() const { return m_proxy; }
    bool hasConnection() const { return bool(m_connection); }

private:
    void doStart();
    void resetConnection();
    bool webrtcSend(const uint8_t* data, unsigned length, uint32_t opcode);
    bool ioSend(const uint8_t* data, unsigned length, uint32_t opcode);

    int m_countdown = 0;
    const bool m_proxy;
    boost::shared_ptr<ASIO::ClientConnection> m_connection;
    // The connection's protocol, once the gateway said it is ready; read by the media kit's threads.
    std::atomic<RTPGWProtocol*> m_ready{nullptr};
    RTPGWProtocol* m_protocol = nullptr;
};

// One media stream to the conference's media bridge.
class BridgeRTPTransport : public ARTPTransport {
public:
    BridgeRTPTransport(boost::asio::io_context& io, MediaSession* session, RTPAgent* agent, int media);
    ~BridgeRTPTransport() override;

    void setDST(const std::string& host, unsigned port);
    void setMediaEncryption(std::shared_ptr<MediaEncryption> value) { setMediaEncryptionLocked(std::move(value)); }
    void setPeerStats(RefObj::Ptr<RTPStats> peer) { m_peerStats = std::move(peer); }

    void close() override;
    void onActiveChannelChanged() override;
    void onTimer() override;
    void onPingReceived(const uint8_t* data, unsigned length, BridgeRTPChannel* channel, uint32_t time, bool rtcp);
    void sendPing();

    const std::string& dstHost() const { return m_dstHost; }
    unsigned dstPort() const { return m_dstPort; }

private:
    void initPingPacket(uint8_t* packet);

    std::string m_dstHost;
    unsigned m_dstPort = 0;
    unsigned m_pingSkip = 0;
    bool m_timerRunning = false;
    uint8_t m_rtpPing[RTPPing4ExtLayout::kLongSize];
    uint8_t m_rtcpPing[RTPPing4ExtLayout::kLongSize];
    RefObj::Ptr<RTPStats> m_peerStats;
};

}  // namespace vz::MTE::P2B
