/*
 * Checks the counters behind the voice statistics: round-trip samples, loss derived from the
 * peer's pings, the blocks filled for outgoing pings, the text dump and the ids. Each RTPStats
 * test builds fresh objects through makeStats, and those that need a peer report feed one from
 * ping into onP2BPing, whose flag picks the RTP or the RTCP side. The last test covers the plain
 * TCP byte counters.
 */
#include "cvn_mte/RTPStats.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

using vz::MTE::RTPStats;

RefObj::Ptr<RTPStats> makeStats() { return RefObj::Ptr<RTPStats>(new RTPStats(1, 1)); }

// The four fixed counters differ from one another, so a field copied to the wrong place shows up
// in the comparisons and in the dump.
vz::MTE::RTPPing4 ping(uint32_t peerSent) {
    vz::MTE::RTPPing4 p;
    p.stats.sent = peerSent;
    p.stats.received = 3;
    p.stats.sendFailed = 4;
    p.stats.receiveFailed = 5;
    p.stats.lost = 6;
    return p;
}

TEST(RTPStatsTest, RoundTripSamples) {
    auto stats = makeStats();
    for (uint32_t s : {10u, 20u, 60u}) stats->addRoundTrip(s);
    EXPECT_EQ(stats->rtt.min, 10u);
    EXPECT_EQ(stats->rtt.max, 60u);
    EXPECT_EQ(stats->rtt.avg, 30u);
    EXPECT_EQ(stats->rtt.last, 60u);

    // The seventeenth sample pushes the first out of the average; the minimum it set stays.
    auto window = makeStats();
    window->addRoundTrip(1);
    for (int i = 0; i < 16; ++i) window->addRoundTrip(100);
    EXPECT_EQ(window->rtt.avg, 100u);
    EXPECT_EQ(window->rtt.min, 1u);
    EXPECT_EQ(window->rtt.count, 17u);
}

TEST(RTPStatsTest, LossBaselineTable) {
    struct Case {
        uint32_t peerSentGrowth;
        uint32_t ownReceivedGrowth;
        uint32_t lost;
    };
    // Loss is the peer's sent growth minus our received growth since the previous ping. With 10
    // and 12 more arrived than was reported sent, and the result stays at 0 instead of wrapping
    // below it.
    const Case cases[] = {{10, 7, 3}, {10, 10, 0}, {10, 12, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.peerSentGrowth) + "/" + std::to_string(c.ownReceivedGrowth));
        auto stats = makeStats();
        stats->rtp.received = 50;
        stats->rtp.lost = 9;
        stats->onP2BPing(ping(1000), false);
        // The first ping only takes the baseline.
        EXPECT_EQ(stats->rtp.lost, 9u);
        EXPECT_EQ(stats->rtp.received, 51u);
        EXPECT_EQ(stats->peerRtp.sent, 1000u);
        EXPECT_EQ(stats->peerRtp.receiveFailed, 5u);
        // The second ping counts as received too.
        stats->rtp.received += c.ownReceivedGrowth - 1;
        // For 10/7: received goes from 51 to 57, this ping makes it 58, which is 7 above the
        // baseline, so 3 are lost. The result replaces the earlier 9 and is not added to it.
        stats->onP2BPing(ping(1000 + c.peerSentGrowth), false);
        EXPECT_EQ(stats->rtp.lost, c.lost);
        EXPECT_EQ(stats->rtcp.received, 0u);
        EXPECT_FALSE(stats->peerRtcp.baselineTaken);
    }
}

TEST(RTPStatsTest, PingBlocksAndDump) {
    auto stats = makeStats();
    stats->rtp.sent = 7;
    stats->rtp.sendFailed = 1;
    stats->rtp.pingsSent = 2;
    stats->rtp.received = 30;
    stats->rtcp.sent = 4;
    stats->rtcp.received = 3;
    stats->addRoundTrip(70000);
    stats->addRoundTrip(10);

    vz::MTE::RTPPing4Ext::Stats block;
    stats->fillP2BRTPStat(block);
    EXPECT_EQ(block.received, 30u);
    EXPECT_EQ(block.sent, 7u);
    EXPECT_EQ(block.sendFailed, 1u);
    // The block's field has 16 bits, so 70000 is cut to 4464.
    EXPECT_EQ(block.rttMax, uint16_t(70000 & 0xFFFF));
    EXPECT_EQ(block.rttMin, 10u);
    stats->fillP2BRTCPStat(block);
    EXPECT_EQ(block.sent, 4u);
    // The block is reused on purpose: the RTCP fill must clear the round-trip value left by the
    // RTP fill.
    EXPECT_EQ(block.rttMax, 0u);

    // Raises RTCP received from 3 to 4 in the dump; as a first ping it leaves RTCP lost at 0.
    stats->onP2BPing(ping(99), true);
    std::string text = "x";
    // dump appends, so the leading x must survive.
    stats->dump(text);
    EXPECT_EQ(text,
              "x    SELF RTP sent: 7, RTP sent fail: 1, RTCP sent: 4, RTCP sent fail: 0, RTP ping: 2, RTCP ping: 0\r\n"
              "    SELF RTP recv: 30, RTP recv fail: 0, RTCP recv: 4, RTCP recv fail: 0, RTP lost: 0, RTCP lost: 0\r\n"
              "         RTP/RTCP ping min: 10, avg: 35005, max: 70000, last: 10\r\n"
              "    PEER RTP sent: 0, RTP sent fail: 0, RTCP sent: 99, RTCP sent fail: 4\r\n"
              "    PEER RTP recv: 0, RTP recv fail: 0, RTCP recv: 3, RTCP recv fail: 5, RTP lost: 0, RTCP lost: 6\r\n");
}

TEST(RTPStatsTest, IdsRunFromTheStartTime) {
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    auto first = makeStats();
    auto second = makeStats();
    // Holds only while nothing else creates stats between the two calls.
    EXPECT_EQ(second->id, first->id + 1);
    // The counter started at the program's start, which is not in the future and not long ago.
    EXPECT_LE(first->id, now + 1000);
    EXPECT_GE(first->id, now - 3600);
}

TEST(TCPStatsTest, Adds) {
    RefObj::Ptr<vz::MTE::TCPStats> stats(new vz::MTE::TCPStats());
    // Above the 32-bit limit of 4294967296, so a narrower counter would fail here.
    stats->onSent(5000000000ull);
    stats->onSent(1);
    stats->onRecv(7);
    EXPECT_EQ(stats->sent.load(), 5000000001ull);
    EXPECT_EQ(stats->received.load(), 7u);
}

}  // namespace
