#include "cvn_common/Log/Logger.h"
#include "cvn_mte/AUDPSocket.h"
#include "cvn_mte/Clock.h"
#include "cvn_mte/P2B/BridgeRTPTransport.h"
#include "cvn_voip_core/MediaSession.h"

namespace vz::MTE::P2B {

class UDPRTPChannel::UDPSocket : public AUDPSocket {
public:
    UDPSocket(boost::asio::io_context& io, UDPRTPChannel* channel, bool rtcp)
        : AUDPSocket(io), m_rtcp(rtcp), m_channel(channel, true) {}

    void close() override {
        AUDPSocket::close();
        m_channel = nullptr;
    }

    void start() {
        armReceive([this](const uint8_t* data, size_t size) {
            if (RefObj::Ptr<UDPRTPChannel> channel = m_channel) channel->onPacket(data, unsigned(size), m_rtcp);
        });
    }

private:
    const bool m_rtcp;
    RefObj::Ptr<UDPRTPChannel> m_channel;
};

UDPRTPChannel::UDPRTPChannel(BridgeRTPTransport* transport, uint32_t type) : BridgeRTPChannel(transport, type, "UDP") {
    LOGF(Log::MA1, "MTE::UDPRTPChannel[%p]::UDPRTPChannel()", static_cast<void*>(this));
    m_rtp = new UDPSocket(transport->ioContext(), this, false);
    m_rtcp = new UDPSocket(transport->ioContext(), this, true);
}

UDPRTPChannel::~UDPRTPChannel() {
    LOGF(Log::MA1, "MTE::UDPRTPChannel[%p]::~UDPRTPChannel()", static_cast<void*>(this));
}

bool UDPRTPChannel::compareActiveChannelCandidate(ARTPChannel* best) {
    if (!best) return true;
    return ARTPChannel::compareActiveChannelCandidate(best);
}

RefObj::Ptr<UDPRTPChannel::UDPSocket> UDPRTPChannel::socketFor(bool rtcp) const {
    Utils::LockGuard guard(m_mutex);
    return rtcp ? m_rtcp : m_rtp;
}

int UDPRTPChannel::rtpBalance() const {
    RefObj::Ptr<UDPSocket> socket = socketFor(false);
    return socket ? socket->balance() : 0;
}

bool UDPRTPChannel::webrtc_sendRTP(const uint8_t* data, unsigned length) {
    RefObj::Ptr<UDPSocket> socket = socketFor(false);
    return socket && socket->send(data, int(length));
}

bool UDPRTPChannel::webrtc_sendRTCP(const uint8_t* data, unsigned length) {
    RefObj::Ptr<UDPSocket> socket = socketFor(true);
    return socket && socket->send(data, int(length));
}

bool UDPRTPChannel::sendRTP(const uint8_t* data, unsigned length) { return webrtc_sendRTP(data, length); }

bool UDPRTPChannel::sendRTCP(const uint8_t* data, unsigned length) { return webrtc_sendRTCP(data, length); }

void UDPRTPChannel::onTransportDSTChanged() { doReconnect(); }

void UDPRTPChannel::doReconnect() {
    if (!m_transport) return;
    RefObj::Ptr<UDPRTPChannel> self(this, true);
    const bool audio = m_transport->media == 1;
    const SBCInfo& sbc = *m_transport->voipSession()->sbcInfo();
    for (const bool rtcp : {false, true}) {
        RefObj::Ptr<UDPSocket> fresh(new UDPSocket(m_transport->ioContext(), this, rtcp));
        fresh->connect(m_transport->dstHost(), m_transport->dstPort() + (rtcp ? 1 : 0), sbc, audio, true);
        RefObj::Ptr<UDPSocket> old;
        {
            Utils::LockGuard guard(m_mutex);
            old = std::exchange(rtcp ? m_rtcp : m_rtp, fresh);
        }
        if (old) old->close();
        old.reset();
        fresh->start();
    }
    m_lastPingTime = m_lastPacketTime = clockMs32();
    m_pingMask = 0;
    setStatus(PENDING);
}

void UDPRTPChannel::onTimer() {
    const uint32_t now = clockMs32();
    if (rtpBalance() < -9) {
        LOGF(Log::FLT, "MTE::UDPRTPChannel[%p] too much errors on UDP sockets, restart ...", static_cast<void*>(this));
        doReconnect();
    } else if (now - m_lastPacketTime > 10000) {
        LOGF(Log::FLT, "MTE::UDPRTPChannel[%p] stream lost on %u msec, restart ...", static_cast<void*>(this),
             now - m_lastPacketTime);
        doReconnect();
    } else if (now - m_lastPingTime > 2500) {
        LOGF(Log::FLT, "MTE::UDPRTPChannel[%p] stream lost ping on %u msec, set state to pending ...",
             static_cast<void*>(this), now - m_lastPingTime);
        m_pingMask = 0;
        m_lastPingTime = now;
        setStatus(PENDING);
    }
}

void UDPRTPChannel::close() {
    BridgeRTPChannel::close();
    RefObj::Ptr<UDPSocket> rtp, rtcp;
    {
        Utils::LockGuard guard(m_mutex);
        rtp = std::move(m_rtp);
        rtcp = std::move(m_rtcp);
    }
    if (rtp) rtp->close();
    if (rtcp) rtcp->close();
}

}  // namespace vz::MTE::P2B
