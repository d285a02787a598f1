/*
 * Drives the echo engine and checks when its probes leave, which returned packets count, what
 * ratio the session gets and when probing ends. Two kinds of time are in play: advance moves the
 * manual clock that paces the probes, while runUntil runs the io context in real time until
 * packets have crossed the loopback. Tests that must control what comes back start with an empty
 * endpoint and hand packets in through deliver; the others aim the engine at the echoing bridge.
 */
#include "cvn_voip/MediaEchoEngine.h"

#include "MediaFixture.h"
#include "cvn_mte/DualRTPTransport.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip_core/RTPPacket.h"

#include <cstring>

namespace {

using Endpoint = vz::MediaEngine::Endpoint;

class MediaEchoEngineTest : public mediatest::MediaFixture {
protected:
    MediaEchoEngineTest() {
        bridge.setMode(cvn::testing::LoopbackMediaBridge::Mode::Echo);
        echo->setSession(session);
    }
    // A probing engine and its pending tick hold each other until it stops.
    ~MediaEchoEngineTest() override { echo->stop(); }
    Endpoint bridgeEndpoint() const { return Endpoint(boost::asio::ip::make_address("127.0.0.1"), bridge.port()); }
    // Takes the notices out of the SIP engine, so a call counts those queued since the one before;
    // calling it and ignoring the result clears the queue.
    size_t hangUps() {
        size_t count = 0;
        for (const auto& notice : vz::SIPEngine::instance()->takeNoticesForTesting())
            count += notice.type() == vz::SIPNotice::HangUp && notice.session() == session;
        return count;
    }
    // A probe as the server sends it back: any header, the same 160 payload bytes.
    void deliver(uint32_t count, size_t size = vz::MediaEchoEngine::kProbeSize, bool changed = false) {
        std::string packet(size, '\0');
        packet[0] = char(0x80);
        // Offset 100 lies past the 12-byte RTP header, so this alters payload byte 88 and not a
        // header field.
        if (changed) packet[100] = 1;
        for (uint32_t i = 0; i < count; ++i)
            echo->onIncomingRTP(reinterpret_cast<const uint8_t*>(packet.data()), static_cast<int>(packet.size()));
    }

    cvn::testing::LoopbackMediaBridge bridge;
    std::shared_ptr<vz::MediaEchoEngine> echo = std::make_shared<vz::MediaEchoEngine>();
};

TEST_F(MediaEchoEngineTest, ProbesEveryTwentyMilliseconds) {
    echo->start(bridgeEndpoint());
    EXPECT_EQ(echo->sentCount(), 1u) << "the first probe leaves with start";
    ASSERT_TRUE(runUntil([&] { return bridge.mediaCount() >= 1; }));
    advance(19);
    EXPECT_EQ(echo->sentCount(), 1u);
    advance(1);
    // Two steps of 20 rather than one of 40: advance drains after moving the clock, so a tick runs
    // and can arm the next one before time moves on.
    advance(20);
    EXPECT_EQ(echo->sentCount(), 3u);
    ASSERT_TRUE(runUntil([&] { return bridge.mediaCount() >= 3; }));

    const auto media = bridge.media();
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(media[i].bytes.size(), vz::MediaEchoEngine::kProbeSize);
        const vz::RTPPacket probe(media[i].bytes.data(), static_cast<uint32_t>(media[i].bytes.size()));
        EXPECT_EQ(probe.sequence(), i + 1);
        // Timestamps count milliseconds, not samples: the third probe has sequence 3 and timestamp
        // 60.
        EXPECT_EQ(probe.timestamp(), 20 * (i + 1));
        EXPECT_EQ(probe.payloadType(), 0u);
        EXPECT_EQ(probe.SSRC(), 0u);
        EXPECT_TRUE(probe.CSRCs().empty());
    }
    // The bridge echoes them, and they count.
    ASSERT_TRUE(runUntil([&] { return echo->echoedCount() >= 3; }));
    // The manual clock stands still while runUntil waits, so no fourth probe leaves and the ratio
    // is 3 / 3.
    EXPECT_DOUBLE_EQ(session->testQualityRatio(), 1.0);
}

TEST_F(MediaEchoEngineTest, OnlyUnchangedProbesCountButEveryPacketUpdatesTheRatio) {
    // No destination: only the packets this test hands over come back.
    echo->start(Endpoint());
    advance(20);
    advance(20);
    advance(20);
    ASSERT_EQ(echo->sentCount(), 4u);
    struct Case {
        const char* name;
        size_t size;
        bool changed;
        uint32_t echoed;
    };
    const Case cases[] = {{"171 bytes", 171, false, 0},
                          {"173 bytes", 173, false, 0},
                          {"one payload byte changed", 172, true, 0},
                          {"unchanged", 172, false, 1}};
    uint32_t echoed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A value no ratio can have, so a packet that left the ratio alone would be noticed. The
        // three rejected packets must write 0 / 4, the last one 1 / 4 = 0.25.
        session->setTestQualityRatio(-1);
        deliver(1, c.size, c.changed);
        echoed += c.echoed;
        EXPECT_EQ(echo->echoedCount(), echoed);
        EXPECT_DOUBLE_EQ(session->testQualityRatio(), echoed / 4.0);
    }
}

TEST_F(MediaEchoEngineTest, HangsUpOnceEnoughProbesCameBack) {
    struct Case {
        const char* name;
        uint32_t sent;
        uint32_t echoed;
        bool hangUp;
    };
    // Count and share both matter: 99 of 100 is a share of 0.99 but one echo short, 100 of 200 has
    // the count but only half came back, and 100 of 150, about 0.67, passes both.
    const Case cases[] = {{"99 echoed of 100", 100, 99, false},
                          {"100 echoed of 150", 150, 100, true},
                          {"100 echoed of 200", 200, 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<vz::MediaEchoEngine>();
        engine->setSession(session);
        echo = engine;
        echo->start(Endpoint());
        for (uint32_t i = 1; i < c.sent; ++i) advance(20);
        ASSERT_EQ(echo->sentCount(), c.sent);
        hangUps();
        deliver(c.echoed);
        EXPECT_EQ(hangUps() > 0, c.hangUp);
        if (c.hangUp) {
            advance(100);
            EXPECT_EQ(echo->sentCount(), c.sent) << "the probes end";
        }
        echo->stop();
    }
}

TEST_F(MediaEchoEngineTest, StopEndsProbesAndClosesTheTransport) {
    echo->start(bridgeEndpoint());
    ASSERT_TRUE(runUntil([&] { return echo->echoedCount() >= 1; }));
    vz::MTE::DualRTPTransport* transport = echo->rtpTransport();
    ASSERT_NE(transport, nullptr);
    // Holds a reference of its own, so the bridge transport can still be asked after stop has made
    // the engine let go of its transport.
    const RefObj::Ptr<vz::MTE::P2B::BridgeRTPTransport> bridgeTransport(transport->bridge(), true);
    echo->stop();
    EXPECT_EQ(echo->rtpTransport(), nullptr);
    EXPECT_TRUE(bridgeTransport->isClosed());
    const uint32_t sent = echo->sentCount();
    const uint32_t echoed = echo->echoedCount();
    advance(100);
    // The condition never holds, so this is a plain wait of 50 ms in real time, in which an echo
    // still under way could arrive; advance alone covers just the timer.
    runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(echo->sentCount(), sent);
    EXPECT_EQ(echo->echoedCount(), echoed) << "late echoes are not delivered";
}

TEST_F(MediaEchoEngineTest, SecondStartOnlyRepointsTheTransport) {
    cvn::testing::LoopbackMediaBridge other;
    echo->start(bridgeEndpoint());
    advance(20);
    vz::MTE::DualRTPTransport* transport = echo->rtpTransport();
    echo->start(Endpoint(boost::asio::ip::make_address("127.0.0.1"), other.port()));
    EXPECT_EQ(echo->rtpTransport(), transport);
    // One probe from the first start and one tick make 2; the second start sends none at once, and
    // the next tick goes to the new port.
    EXPECT_EQ(echo->sentCount(), 2u) << "counters are reset only by the first start";
    advance(20);
    ASSERT_TRUE(runUntil([&] { return other.mediaCount() >= 1; }));
}

}  // namespace
