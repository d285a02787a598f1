/*
 * Runs a ReceiveStream against a fake call to see what it asks of the media kit and how it turns
 * kit statistics into StreamStats. Starting creates and starts one kit stream from the Config, and
 * stopping destroys it. RxCall records the requested configurations and owns the streams it hands
 * out, so a test can look at both. An inactive stream and a refused one cover the paths without a
 * kit stream.
 */
#include "cvn_vie/ReceiveStream.h"

#include "cvn_platform_mediakit/Call.h"
#include "cvn_vie/Channel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using vz::ViE::ReceiveStream;
using vz::ViE::StreamSource;

class RxHost final : public vz::ViE::RenderHost {
public:
    uint32_t sessionId() const override { return 7; }
    bool selfMirroring() const override { return false; }
    vz::ViE::Renderer* renderer() override { return nullptr; }
    void announceRenderFramesAvailable() override {}
};

// Shows a test whether the stream was started. GetStats returns a copy of whatever the stats field
// holds at that moment, so a test can fill it in at any time before asking.
class RxKitStream final : public mediakit::VideoReceiveStream {
public:
    void Start() override { started = true; }
    void Stop() override { started = false; }
    Stats GetStats() override { return stats; }
    bool started = false;
    Stats stats;
};

// Makes kit receive streams, or refuses them; keeps every configuration and what is alive.
class RxCall final : public mediakit::Call {
public:
    mediakit::AudioSendStream* CreateAudioSendStream(const mediakit::AudioSendStream::Config&) override {
        return nullptr;
    }
    void DestroyAudioSendStream(mediakit::AudioSendStream*) override {}
    mediakit::AudioReceiveStream* CreateAudioReceiveStream(const mediakit::AudioReceiveStream::Config&) override {
        return nullptr;
    }
    void DestroyAudioReceiveStream(mediakit::AudioReceiveStream*) override {}
    mediakit::VideoSendStream* CreateVideoSendStream(mediakit::VideoSendStream::Config) override { return nullptr; }
    void DestroyVideoSendStream(mediakit::VideoSendStream*) override {}
    mediakit::VideoReceiveStream* CreateVideoReceiveStream(mediakit::VideoReceiveStream::Config config) override {
        // Recorded before the refusal check, so configs counts attempts, while alive holds just
        // the streams that were made and not yet destroyed.
        configs.push_back(config);
        if (refuse) return nullptr;
        alive.push_back(std::make_unique<RxKitStream>());
        return alive.back().get();
    }
    void DestroyVideoReceiveStream(mediakit::VideoReceiveStream* stream) override {
        // Erasing the owner frees the stream, so pointers and references taken from alive end
        // here. A pointer that is not in the list matches nothing and is ignored.
        std::erase_if(alive, [&](const auto& s) { return s.get() == stream; });
    }
    mediakit::PacketReceiver* Receiver() override { return nullptr; }

    bool refuse = false;
    std::vector<mediakit::VideoReceiveStream::Config> configs;
    std::vector<std::unique_ptr<RxKitStream>> alive;
};

class ReceiveStreamTest : public ::testing::Test {
protected:
    // The engine is there before a test makes its stream. That stream is a local of the test body,
    // so it is gone before the destructor below destroys the engine.
    ReceiveStreamTest() { vz::ViE::Engine::create(); }
    ~ReceiveStreamTest() override {
        vz::ViE::Engine::destroy();
        unsetenv("QX_P2P_CODEC");
    }
    ReceiveStream::Config config(bool inactive = false, bool p2p = false) {
        ReceiveStream::Config c;
        c.type = 2;
        // A plain pointer to the fixture's own call, which outlives a stream declared in the test
        // body.
        c.call = &call;
        c.localSsrc = 0x07000000;
        c.remoteSsrc = 0x02000105;
        c.inactive = inactive;
        c.p2p = p2p;
        return c;
    }
    RxHost host;
    RxCall call;
};

}  // namespace

TEST_F(ReceiveStreamTest, KitStreamFollowsTheConfiguration) {
    struct Case {
        const char* name;
        const char* p2pCodec;
        bool p2p;
        uint8_t payloadType;
        mediakit::VideoCodecType codec;
    };
    // The codec setting matters only for p2p: the bridge row has H264_720p set and still gets VP8
    // with payload type 120. Without a setting p2p falls back to the same pair, and the H264 and
    // VP9 values select 122 and 121.
    const Case cases[] = {
        {"bridge", "H264_720p", false, 120, mediakit::VideoCodecType::kVideoCodecVP8},
        {"p2p without a setting", nullptr, true, 120, mediakit::VideoCodecType::kVideoCodecVP8},
        {"p2p H.264", "H264_720p", true, 122, mediakit::VideoCodecType::kVideoCodecH264},
        {"p2p VP9", "VP9_HD", true, 121, mediakit::VideoCodecType::kVideoCodecVP9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.p2pCodec)
            setenv("QX_P2P_CODEC", c.p2pCodec, 1);
        else
            unsetenv("QX_P2P_CODEC");
        // The rows share one call, so earlier configurations have to go for the count below to be
        // 1.
        call.configs.clear();
        ReceiveStream stream(host, 3, StreamSource(0x02000105, 0x105, 0, -1));
        stream.start(config(false, c.p2p));
        ASSERT_EQ(call.configs.size(), 1u);
        const auto& kit = call.configs[0];
        EXPECT_EQ(kit.remote_ssrc, 0x02000105u);
        EXPECT_EQ(kit.local_ssrc, 0x07000000u);
        EXPECT_EQ(kit.payload_type, c.payloadType);
        EXPECT_EQ(kit.codec, c.codec);
        // The stream itself is the sink for decoded frames. The cast gives the address of its sink
        // base, which can differ from the address of the whole object.
        EXPECT_EQ(kit.renderer, static_cast<mediakit::VideoSinkInterface<mediakit::VideoFrame>*>(&stream));
        ASSERT_EQ(call.alive.size(), 1u);
        EXPECT_TRUE(call.alive[0]->started);
        stream.stop();
        // Stopping has to give the kit stream back to the call, not merely stop it.
        EXPECT_TRUE(call.alive.empty());
    }
}

TEST_F(ReceiveStreamTest, InactiveStreamShowsTheEmptyPictureAndReportsNothing) {
    ReceiveStream stream(host, 3, StreamSource(0x02000105, 0x105, 0, -1));
    stream.start(config(true));
    EXPECT_TRUE(stream.isStarted());
    EXPECT_TRUE(call.configs.empty());
    EXPECT_TRUE(stream.frame() != nullptr);  // the empty picture is pending
    vz::ViE::StreamStats stats;
    // Marker values that would change if getStats wrote anything, even zeros. Without a kit stream
    // the caller's struct is left alone.
    stats.bitrate = 77;
    stats.keyFrames = 5;
    stream.getStats(stats);
    EXPECT_EQ(stats.bitrate, 77u);
    EXPECT_EQ(stats.keyFrames, 5u);
    stream.stop();
}

TEST_F(ReceiveStreamTest, RefusedKitStreamStopsTheStream) {
    call.refuse = true;
    ReceiveStream stream(host, 3, StreamSource(0x02000105, 0x105, 0, -1));
    // A null stream from the call makes start throw, and the stream must not stay marked as
    // started.
    EXPECT_THROW(stream.start(config()), std::exception);
    EXPECT_FALSE(stream.isStarted());
}

TEST_F(ReceiveStreamTest, StatisticsFromTheKitStream) {
    ReceiveStream stream(host, 3, StreamSource(0x02000105, 0x105, 0, -1));
    stream.start(config());
    // Refers to the fake's own field, so values set after the start are still seen by getStats.
    // The reference ends when stop destroys the kit stream.
    auto& kit = call.alive.at(0)->stats;
    kit.total_bitrate_bps = 300000;
    // The first number is packets and the other three are byte counts that get added up: 1200 +
    // 90000 + 30 = 91230. The retransmitted line likewise gives 24 + 2000 + 0 = 2024. The received
    // totals land in txBytes and txPackets.
    kit.received = {100, 1200, 90000, 30};
    kit.retransmitted = {2, 24, 2000, 0};
    kit.key_frames = 1;
    kit.delta_frames = 40;
    kit.fraction_lost = 12;
    kit.packets_lost = 3;
    kit.jitter = 90;
    // The two counts differ, so packets and requests swapped in the mapping would show.
    kit.nack_packets_sent = 2;
    kit.nack_requests_sent = 4;
    vz::ViE::StreamStats stats;
    stream.getStats(stats);
    EXPECT_EQ(stats.bitrate, 300000u);
    EXPECT_EQ(stats.txBytes, 91230u);
    EXPECT_EQ(stats.txPackets, 100u);
    EXPECT_EQ(stats.rtxBytes, 2024u);
    EXPECT_EQ(stats.rtxPackets, 2u);
    EXPECT_EQ(stats.keyFrames, 1u);
    EXPECT_EQ(stats.deltaFrames, 40u);
    EXPECT_EQ(stats.fractionLost, 12u);
    EXPECT_EQ(stats.cumulativeLost, 3u);
    EXPECT_EQ(stats.jitter, 90);
    EXPECT_EQ(stats.nackPackets, 2u);
    EXPECT_EQ(stats.nackRequests, 4u);
    EXPECT_FALSE(stats.blackStream);
    stream.stop();
}
