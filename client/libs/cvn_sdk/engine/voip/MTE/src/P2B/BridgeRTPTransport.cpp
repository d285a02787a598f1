#include "cvn_mte/P2B/BridgeRTPTransport.h"

#include "../LE.h"
#include "cvn_common/ASIO/Timer.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_mte/Clock.h"
#include "cvn_voip_core/MediaSession.h"
#include "cvn_voip_core/SBCInfo.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <cstring>
#include <mutex>

namespace vz::MTE::P2B {

using L = RTPPing4ExtLayout;

namespace {

void writeStats(uint8_t* p, const RTPPing4Ext::Stats& s) {
    putLE32(p + 0, s.received);
    putLE32(p + 4, s.sendFailed);
    putLE32(p + 8, s.sent);
    putLE32(p + 12, s.receiveFailed);
    putLE32(p + 16, s.lost);
    putLE16(p + 20, s.rttMin);
    putLE16(p + 22, s.rttAvg);
    putLE16(p + 24, s.rttMax);
    putLE16(p + 26, s.rttLast);
}

void bumpSent(uint8_t* block) { putLE32(block + 8, getLE32(block + 8) + 1); }

}  // namespace

bool isBridgePing(const uint8_t* data, unsigned length) {
    if (length < 4 || getLE32(data) != 0) return false;
    return length == 16 || length == 40 || length == 44 || length == 52 || length == 80;
}

// --- BridgeRTPChannel -------------------------------------------------------------------------------------------

BridgeRTPChannel::BridgeRTPChannel(BridgeRTPTransport* transport, uint32_t type, const char* name)
    : ARTPChannel(type, name), m_transport(transport), m_lastPingTime(clockMs32()), m_lastPacketTime(m_lastPingTime) {}

void BridgeRTPChannel::close() {
    started = false;
    m_transport = nullptr;
}

void BridgeRTPChannel::setStatus(Status value) {
    if (value == status) return;
    LOGF(Log::DBG, "MTE::BridgeRTPChannel[%p]::setStatus(%i) - old status %i", static_cast<void*>(this), int(value),
         int(status));
    status = value;
    if (m_transport) m_transport->onChannelStatusChanged(this);
}

void BridgeRTPChannel::onPacket(const uint8_t* data, unsigned length, bool rtcp) {
    if (!m_transport) {
        LOGF(Log::WRN, "MTE::UDPRTPChannel ignore RTP/RTCP packet on incavtive channel");
        return;
    }
    const uint32_t now = clockMs32();
    m_lastPacketTime = now;
    if (!isBridgePing(data, length)) {
        if (rtcp)
            m_transport->onIncommingRTCP(data, int(length));
        else
            m_transport->onIncommingRTP(data, int(length));
        return;
    }
    m_lastPingTime = now;
    RefObj::Ptr<BridgeRTPChannel> self(this, true);
    m_transport->onPingReceived(data, length, this, now, rtcp);
    const uint32_t bit = rtcp ? 2 : 1;
    if (!(m_pingMask & bit)) {
        LOGF(Log::EVT, "MTE::BridgeRTPChannel[%p] receive initial ping for %s", static_cast<void*>(this),
             rtcp ? "RTCP" : "RTP");
        m_pingMask |= bit;
        if (m_pingMask == 3 && status != ESTABLISHED) {
            LOGF(Log::EVT, "MTE::BridgeRTPChannel[%p] channel established by PING packets", static_cast<void*>(this));
            setStatus(ESTABLISHED);
        }
    }
}

// --- BridgeRTPTransport -----------------------------------------------------------------------------------------

BridgeRTPTransport::BridgeRTPTransport(boost::asio::io_context& io, MediaSession* session, RTPAgent* agent, int media)
    : ARTPTransport(io, session, agent, media, P2B) {
    LOGF(Log::DBG, "MTE::BridgeRTPTransport[%p] create transport for media %i", static_cast<void*>(this), media);
    stats->selected = true;
    if (isSetFlag("QX_FORCE_USE_GW"))
        LOGF(Log::WRN, "MTE:: QX_FORCE_USE_GW set to YES");
    else
        addChannel(new UDPRTPChannel(this, ARTPChannel::UDP));
    if (isSetFlag("QX_FORCE_USE_PROXY"))
        LOGF(Log::WRN, "MTE:: QX_FORCE_USE_PROXY set to YES");
    else
        addChannel(new GWRTPChannel(this, ARTPChannel::DIRECT_GW, false));
    addChannel(new GWRTPChannel(this, ARTPChannel::PROXY_GW, true));
    initPingPacket(m_rtpPing);
    initPingPacket(m_rtcpPing);
}

BridgeRTPTransport::~BridgeRTPTransport() = default;

void BridgeRTPTransport::initPingPacket(uint8_t* packet) {
    std::memset(packet, 0, L::kLongSize);
    const SBCInfo& sbc = *session->sbcInfo();
    uint32_t id, key;
    {
        Utils::LockGuard guard(sbc.lock);
        id = sbc.sessionId;
    }
    {
        Utils::LockGuard guard(sbc.lock);
        key = sbc.rtpKey;
    }
    putLE32(packet + L::kId, id);
    putLE32(packet + L::kKey, key);
    putLE32(packet + L::kStream, stats->id);
}

void BridgeRTPTransport::setDST(const std::string& host, unsigned port) {
    if (isClosed()) {
        LOGF(Log::FLT, "MTE:: Ignore setDST on closed transport");
        return;
    }
    if (host == m_dstHost && port == m_dstPort) {
        LOGF(Log::DBG, "MTE::BridgeRTPTransport ignore same destination address [%s:%u]", host.c_str(), port);
        return;
    }
    LOGF(Log::DBG, "MTE::BridgeRTPTransport change destination address [%s:%u] to [%s:%u]", m_dstHost.c_str(),
         m_dstPort, host.c_str(), port);
    m_dstHost = host;
    m_dstPort = port;
    if (stats->state == OFF) setState(PROBE);
    for (size_t i = 0; i < channels.size(); ++i) {
        RefObj::Ptr<ARTPChannel> channel = channels[i];
        static_cast<BridgeRTPChannel*>(channel.get())->onTransportDSTChanged();
    }
    if (!m_timerRunning) {
        m_timerRunning = true;
        timer->start(250, [this] { onTimer(); });
    }
    if (m_activeChannel) {
        for (int i = 0; i < 3; ++i) sendPing();
    } else {
        selectActiveChannel(false);
    }
}

void BridgeRTPTransport::close() {
    if (isClosed()) return;
    for (int i = 0; i < 3; ++i) sendPing();
    m_timerRunning = false;
    ARTPTransport::close();
}

void BridgeRTPTransport::onActiveChannelChanged() {
    for (int i = 0; i < 3; ++i) sendPing();
}

void BridgeRTPTransport::onTimer() {
    RefObj::Ptr<BridgeRTPTransport> self(this, true);
    ARTPTransport::onTimer();
    if (m_pingSkip != 0) {
        --m_pingSkip;
        return;
    }
    sendPing();
    if (m_activeChannel && m_activeChannel->status == ARTPChannel::ESTABLISHED) m_pingSkip = 1;
}

void BridgeRTPTransport::sendPing() {
    RTPPing4Ext::Stats block;
    stats->fillP2BRTPStat(block);
    writeStats(m_rtpPing + L::kStats, block);
    stats->fillP2BRTCPStat(block);
    writeStats(m_rtcpPing + L::kStats, block);
    bumpSent(m_rtpPing + L::kStats);
    bumpSent(m_rtcpPing + L::kStats);

    unsigned length = L::kShortSize;
    uint32_t flags = 0;
    if (m_peerStats) {
        m_peerStats->fillP2BRTPStat(block);
        writeStats(m_rtpPing + L::kPeerStats, block);
        const bool peerUsed = block.sent != 0 || block.received != 0;
        m_peerStats->fillP2BRTCPStat(block);
        writeStats(m_rtcpPing + L::kPeerStats, block);
        if (peerUsed) {
            length = L::kLongSize;
            flags = L::PeerStats | (m_peerStats->selected ? L::PeerSelected : 0u);
        }
    }
    const uint32_t now = clockMs32();
    putLE32(m_rtpPing + L::kTime, now);
    putLE32(m_rtcpPing + L::kTime, now);

    for (size_t i = 0; i < channels.size(); ++i) {
        RefObj::Ptr<ARTPChannel> channel = channels[i];
        if (!channel->started) continue;
        const uint32_t channelFlags = flags | (channel.get() == m_activeChannel ? L::ActiveChannel : 0u);
        putLE32(m_rtpPing + L::kFlags, channelFlags);
        if (channel->sendRTP(m_rtpPing, length)) {
            stats->rtp.sent.fetch_add(1);
            ++stats->rtp.pingsSent;
            bumpSent(m_rtpPing + L::kStats);
        }
        putLE32(m_rtcpPing + L::kFlags, channelFlags);
        if (channel->sendRTCP(m_rtcpPing, length)) {
            stats->rtcp.sent.fetch_add(1);
            ++stats->rtcp.pingsSent;
            bumpSent(m_rtcpPing + L::kStats);
        }
    }
}

void BridgeRTPTransport::onPingReceived(const uint8_t* data, unsigned length, BridgeRTPChannel*, uint32_t time,
                                        bool rtcp) {
    // The short forms carry neither the time nor the bridge's counters: they only mark their path.
    if (length < L::kEchoSize) return;
    stats->addRoundTrip(time - getLE32(data + L::kTime));
    RTPPing4 ping;
    ping.marker = getLE32(data);
    ping.id = getLE32(data + L::kId);
    ping.key = getLE32(data + L::kKey);
    ping.flags = getLE32(data + L::kFlags);
    ping.stream = getLE32(data + L::kStream);
    ping.time = getLE32(data + L::kTime);
    ping.stats.received = getLE32(data + L::kStats);
    ping.stats.sendFailed = getLE32(data + L::kStats + 4);
    ping.stats.sent = getLE32(data + L::kStats + 8);
    ping.stats.receiveFailed = getLE32(data + L::kStats + 12);
    ping.stats.lost = getLE32(data + L::kStats + 16);
    stats->onP2BPing(ping, rtcp);
}

}  // namespace vz::MTE::P2B
