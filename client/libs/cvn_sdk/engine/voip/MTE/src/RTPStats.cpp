#include "cvn_mte/RTPStats.h"

#include "cvn_common/Utils/StrUtils.h"

#include <ctime>

namespace vz::MTE {

std::atomic<uint32_t> RTPStats::s_maxId{static_cast<uint32_t>(std::time(nullptr))};

RTPStats::RTPStats(int media, int transportType)
    : id(s_maxId.fetch_add(1) + 1), media(media), transportType(transportType) {}

RTPStats::~RTPStats() = default;

void RTPStats::addRoundTrip(uint32_t milliseconds) { rtt.add(milliseconds); }

void RTPStats::onP2BPing(const RTPPing4& ping, bool isRtcp) {
    Own& own = isRtcp ? rtcp : rtp;
    Peer& peer = isRtcp ? peerRtcp : peerRtp;
    ++own.received;
    peer.sent = ping.stats.sent;
    peer.sendFailed = ping.stats.sendFailed;
    peer.received = ping.stats.received;
    peer.receiveFailed = ping.stats.receiveFailed;
    peer.lost = ping.stats.lost;
    if (!peer.baselineTaken) {
        peer.baselineTaken = true;
        peer.baselinePeerSent = peer.sent;
        peer.baselineOwnReceived = own.received;
        return;
    }
    const uint32_t theySent = peer.sent - peer.baselinePeerSent;
    const uint32_t weGot = own.received - peer.baselineOwnReceived;
    own.lost = theySent > weGot ? theySent - weGot : 0;
}

namespace {

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void RTPStats::saveLocalStats(uint8_t* packet) const {
    uint8_t* p = packet + 56;
    for (const Own* own : {&rtp, &rtcp}) {
        put32(p, own->sent.load());
        put32(p + 4, own->sendFailed.load());
        put32(p + 8, own->received);
        put32(p + 12, own->receiveFailed);
        put32(p + 16, own->lost);
        p += 20;
    }
}

void RTPStats::onP2PPing(const uint8_t* packet, int roundTrip) {
    if (roundTrip >= 0) addRoundTrip(uint32_t(roundTrip));
    const uint8_t* p = packet + 56;
    for (Peer* peer : {&peerRtp, &peerRtcp}) {
        peer->sent = get32(p);
        peer->sendFailed = get32(p + 4);
        peer->received = get32(p + 8);
        peer->receiveFailed = get32(p + 12);
        peer->lost = get32(p + 16);
        p += 20;
    }
}

void RTPStats::fillP2BRTPStat(RTPPing4Ext::Stats& stats) const {
    stats.received = rtp.received;
    stats.sendFailed = rtp.sendFailed.load();
    stats.sent = rtp.sent.load();
    stats.receiveFailed = rtp.receiveFailed;
    stats.lost = rtp.lost;
    stats.rttMin = static_cast<uint16_t>(rtt.min);
    stats.rttAvg = static_cast<uint16_t>(rtt.avg);
    stats.rttMax = static_cast<uint16_t>(rtt.max);
    stats.rttLast = static_cast<uint16_t>(rtt.last);
}

void RTPStats::fillP2BRTCPStat(RTPPing4Ext::Stats& stats) const {
    stats.received = rtcp.received;
    stats.sendFailed = rtcp.sendFailed.load();
    stats.sent = rtcp.sent.load();
    stats.receiveFailed = rtcp.receiveFailed;
    stats.lost = rtcp.lost;
    stats.rttMin = stats.rttAvg = stats.rttMax = stats.rttLast = 0;
}

void RTPStats::dump(std::string& out) const {
    Utils::strcatf(out,
                   "    SELF RTP sent: %u, RTP sent fail: %u, RTCP sent: %u, RTCP sent fail: %u, RTP ping: %u, "
                   "RTCP ping: %u\r\n",
                   rtp.sent.load(), rtp.sendFailed.load(), rtcp.sent.load(), rtcp.sendFailed.load(), rtp.pingsSent,
                   rtcp.pingsSent);
    Utils::strcatf(out,
                   "    SELF RTP recv: %u, RTP recv fail: %u, RTCP recv: %u, RTCP recv fail: %u, RTP lost: %u, "
                   "RTCP lost: %u\r\n",
                   rtp.received, rtp.receiveFailed, rtcp.received, rtcp.receiveFailed, rtp.lost, rtcp.lost);
    Utils::strcatf(out, "         RTP/RTCP ping min: %u, avg: %u, max: %u, last: %u\r\n", rtt.min, rtt.avg, rtt.max,
                   rtt.last);
    Utils::strcatf(out, "    PEER RTP sent: %u, RTP sent fail: %u, RTCP sent: %u, RTCP sent fail: %u\r\n", peerRtp.sent,
                   peerRtp.sendFailed, peerRtcp.sent, peerRtcp.sendFailed);
    Utils::strcatf(out,
                   "    PEER RTP recv: %u, RTP recv fail: %u, RTCP recv: %u, RTCP recv fail: %u, RTP lost: %u, "
                   "RTCP lost: %u\r\n",
                   peerRtp.received, peerRtp.receiveFailed, peerRtcp.received, peerRtcp.receiveFailed, peerRtp.lost,
                   peerRtcp.lost);
}

}  // namespace vz::MTE
