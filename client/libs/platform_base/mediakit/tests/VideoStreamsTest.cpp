#include "RtcpReader.h"
#include "Rtp.h"
#include "VideoLoopback.h"

#include "cvn_platform_mediakit/AudioCodecs.h"
#include "cvn_platform_mediakit/AudioReceiveStream.h"
#include "cvn_platform_mediakit/AudioSendStream.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/RtcpFeedback.h"
#include "cvn_testing/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace video_streams_test {

using mediakit::VideoReceiveStream;
using mediakit::VideoSendStream;
using mediakit::testing::NullVideoDecoder;
using mediakit::testing::NullVideoEncoder;
using mediakit::testing::VideoLoopback;
using namespace std::chrono_literals;

class CountingRenderer final : public mediakit::VideoSinkInterface<mediakit::VideoFrame> {
public:
    void OnFrame(const mediakit::VideoFrame& frame) override {
        std::lock_guard lock(m_lock);
        m_counters.push_back(NullVideoDecoder::ReadCounter(*frame.buffer->GetI420()));
        m_keys.push_back(NullVideoDecoder::ReadKey(*frame.buffer->GetI420()));
        m_width = frame.width();
    }
    std::vector<uint32_t> counters() {
        std::lock_guard lock(m_lock);
        return m_counters;
    }
    std::vector<bool> keys() {
        std::lock_guard lock(m_lock);
        return m_keys;
    }
    int width() {
        std::lock_guard lock(m_lock);
        return m_width;
    }

private:
    std::mutex m_lock;
    std::vector<uint32_t> m_counters;
    std::vector<bool> m_keys;
    int m_width = 0;
};

using cvn::testing::eventually;

mediakit::VideoFrame picture(int w, int h) {
    mediakit::VideoFrame frame;
    frame.buffer = mediakit::I420Buffer::Create(w, h);
    return frame;
}

// A send stream on side 0 and one receive stream per layer on side 1, over the null codec.
struct Pair {
    CountingRenderer renderers[3];  // outlive the streams, which the calls of net own
    VideoLoopback net;
    VideoSendStream* send = nullptr;
    std::vector<VideoReceiveStream*> receive;
    std::vector<mediakit::VideoStreamLayer> layers;

    explicit Pair(std::vector<mediakit::VideoStreamLayer> l, std::function<bool(uint32_t)> failing = {},
                  uint64_t remb = 0)
        : layers(std::move(l)) {
        VideoSendStream::Config config;
        config.send_transport = net.transport(0);
        config.layers = layers;
        config.encoder_factory = [](mediakit::VideoCodecType) { return std::make_unique<NullVideoEncoder>(); };
        send = net.call(0).CreateVideoSendStream(config);
        for (size_t i = 0; i < layers.size(); ++i) {
            VideoReceiveStream::Config rc;
            rc.remote_ssrc = layers[i].ssrc;
            rc.local_ssrc = 0x5000 + uint32_t(i);
            rc.rtcp_send_transport = net.transport(1);
            rc.renderer = &renderers[i];
            rc.remb_bps = remb;
            rc.decoder_factory = [failing](mediakit::VideoCodecType) {
                return std::make_unique<NullVideoDecoder>(failing);
            };
            receive.push_back(net.call(1).CreateVideoReceiveStream(rc));
            receive.back()->Start();
        }
        send->Start();
    }
    void frames(int n, int w = 1280, int h = 720) {
        for (int i = 0; i < n; ++i) {
            send->OnFrame(picture(w, h));
            ASSERT_TRUE(net.flush());
        }
    }
};

const std::vector<mediakit::VideoStreamLayer> kThreeLayers = {
    {0x1000, 1280, 720, 1500, 30}, {0x1090, 640, 360, 500, 30}, {0x10C0, 320, 180, 150, 30}};

// The number sequence 0..n-1.
std::vector<uint32_t> upTo(uint32_t n) {
    std::vector<uint32_t> out(n);
    for (uint32_t i = 0; i < n; ++i) out[i] = i;
    return out;
}

TEST(VideoStreamsTest, ThreeLayersThreeSsrcsEveryFrameRendered) {
    Pair pair(kThreeLayers);
    ASSERT_TRUE(pair.send);
    pair.frames(10);
    std::map<uint32_t, size_t> packets;
    for (const auto& p : pair.net.sent()) {
        if (p.from != 0) continue;
        EXPECT_LE(p.bytes.size(), 1200u);
        mediakit::rtp::RtpHeader h;
        ASSERT_TRUE(mediakit::rtp::ParseRtp(p.bytes.data(), p.bytes.size(), h));
        ++packets[h.ssrc];
    }
    EXPECT_EQ(packets.size(), 3u);
    const int widths[] = {1280, 640, 320};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(eventually([&] { return pair.renderers[i].counters().size() == 10; })) << i;
        EXPECT_EQ(pair.renderers[i].counters(), upTo(10)) << i;
        EXPECT_EQ(pair.renderers[i].width(), widths[i]);
    }
    const auto stats = pair.send->GetStats();
    ASSERT_EQ(stats.substreams.size(), 3u);
    EXPECT_EQ(stats.substreams.at(0x1000).key_frames, 1u);
    EXPECT_EQ(stats.substreams.at(0x1000).delta_frames, 9u);
    EXPECT_EQ(stats.substreams.at(0x1000).transmitted.packets, packets[0x1000]);
    EXPECT_EQ(stats.encode_frame_rate, 10);
    EXPECT_GT(stats.substreams.at(0x10C0).total_bitrate_bps, 0);
    const auto r = pair.receive[0]->GetStats();
    EXPECT_EQ(r.frames_decoded, 10u);
    EXPECT_EQ(r.packets_lost, 0);
    EXPECT_EQ(r.width, 1280);
}

// Lost packets are asked for and sent again on the layer's own SSRC; every frame is rendered in order.
TEST(VideoStreamsTest, LossRepairedByNack) {
    Pair pair({kThreeLayers[0]});
    std::set<std::pair<uint32_t, uint16_t>> dropped;
    std::mutex lock;
    pair.net.setLoss([&](const VideoLoopback::Packet& p) {
        if (p.from != 0 || p.rtcp) return false;
        mediakit::rtp::RtpHeader h;
        mediakit::rtp::ParseRtp(p.bytes.data(), p.bytes.size(), h);
        std::lock_guard guard(lock);
        // Every fifth packet is lost the first time it is sent.
        if (h.sequence % 5 != 2 || dropped.count({h.ssrc, h.sequence})) return false;
        dropped.insert({h.ssrc, h.sequence});
        return true;
    });
    pair.frames(20);
    ASSERT_TRUE(eventually([&] { return pair.renderers[0].counters().size() == 20; }));
    EXPECT_EQ(pair.renderers[0].counters(), upTo(20));
    ASSERT_FALSE(dropped.empty());
    const auto s = pair.send->GetStats().substreams.at(0x1000);
    EXPECT_EQ(s.retransmitted.packets, dropped.size());
    EXPECT_EQ(s.unique_nack_requests, dropped.size());
    EXPECT_GT(s.nack_packets, 0u);
    const auto r = pair.receive[0]->GetStats();
    EXPECT_EQ(r.nack_requests_sent, dropped.size());
    EXPECT_EQ(r.packets_lost, 0);
    EXPECT_EQ(r.retransmitted.packets, dropped.size());
    EXPECT_EQ(r.received.packets, s.transmitted.packets);
    EXPECT_EQ(r.received.payload_bytes, s.transmitted.payload_bytes);
    EXPECT_EQ(r.received.header_bytes, 12 * r.received.packets);
    EXPECT_GT(r.total_bitrate_bps, 0);
    // A retransmission carries its first sending's sequence number and SSRC.
    size_t resent = 0;
    std::map<uint16_t, int> times;
    for (const auto& p : pair.net.sent()) {
        if (p.from != 0 || p.rtcp) continue;
        mediakit::rtp::RtpHeader h;
        mediakit::rtp::ParseRtp(p.bytes.data(), p.bytes.size(), h);
        EXPECT_EQ(h.ssrc, 0x1000u);
        if (++times[h.sequence] == 2) ++resent;
    }
    EXPECT_EQ(resent, dropped.size());
}

// Packets are kept for retransmission 5000 ms after they were sent, and no longer.
TEST(VideoStreamsTest, NackHistoryOfFiveSeconds) {
    std::atomic<int64_t> nowUs{1'000'000};
    VideoLoopback net([&nowUs] { return nowUs.load(); });
    VideoSendStream::Config config;
    config.send_transport = net.transport(0);
    config.layers = {kThreeLayers[0]};
    config.encoder_factory = [](mediakit::VideoCodecType) { return std::make_unique<NullVideoEncoder>(); };
    auto* send = net.call(0).CreateVideoSendStream(config);
    send->Start();
    send->OnFrame(picture(1280, 720));
    ASSERT_TRUE(net.flush());
    mediakit::rtp::RtpHeader first;
    const auto sent = net.sent();
    ASSERT_FALSE(sent.empty());
    ASSERT_TRUE(mediakit::rtp::ParseRtp(sent[0].bytes.data(), sent[0].bytes.size(), first));
    struct Case {
        int64_t afterUs;
        uint64_t retransmitted;
    };
    for (const Case c : {Case{4'999'000, 1}, Case{5'000'000, 2}, Case{5'001'000, 2}}) {
        nowUs = 1'000'000 + c.afterUs;
        uint8_t nack[mediakit::kMaxRtcpFeedback];
        const size_t n = mediakit::WriteRtcpNack(nack, 0x5000, 0x1000, {first.sequence});
        net.call(0).Receiver()->DeliverPacket(mediakit::MediaType::VIDEO, mediakit::CopyOnWriteBuffer(nack, n), -1);
        EXPECT_EQ(send->GetStats().substreams.at(0x1000).retransmitted.packets, c.retransmitted) << c.afterUs;
    }
}

// A camera stopped and started again is a new send stream on the same call with the same SSRCs: each layer's
// numbers go on from where they stopped, so that a receiver's replay check (SRTP's) takes them; a layer the call
// never sent starts on its own.
TEST(VideoStreamsTest, SendStreamMadeAgainGoesOnNumbering) {
    VideoLoopback net;
    const auto stream = [&](std::vector<mediakit::VideoStreamLayer> layers) {
        VideoSendStream::Config config;
        config.send_transport = net.transport(0);
        config.layers = std::move(layers);
        config.encoder_factory = [](mediakit::VideoCodecType) { return std::make_unique<NullVideoEncoder>(); };
        VideoSendStream* send = net.call(0).CreateVideoSendStream(config);
        send->Start();
        return send;
    };
    // Each SSRC's sequence numbers in the order they were sent, from packet `from` on.
    const auto numbers = [&](size_t from) {
        std::map<uint32_t, std::vector<uint16_t>> out;
        const auto sent = net.sent();
        for (size_t i = from; i < sent.size(); ++i) {
            mediakit::rtp::RtpHeader header;
            if (!sent[i].rtcp && mediakit::rtp::ParseRtp(sent[i].bytes.data(), sent[i].bytes.size(), header))
                out[header.ssrc].push_back(header.sequence);
        }
        return out;
    };
    VideoSendStream* first = stream({kThreeLayers[0], kThreeLayers[2]});
    for (int i = 0; i < 3; ++i) first->OnFrame(picture(1280, 720));
    ASSERT_TRUE(net.flush());
    const auto before = numbers(0);
    const size_t mark = net.sent().size();
    first->Stop();
    net.call(0).DestroyVideoSendStream(first);

    VideoSendStream* again = stream(kThreeLayers);
    for (int i = 0; i < 2; ++i) again->OnFrame(picture(1280, 720));
    ASSERT_TRUE(net.flush());
    const auto after = numbers(mark);
    for (const uint32_t ssrc : {kThreeLayers[0].ssrc, kThreeLayers[2].ssrc}) {
        ASSERT_FALSE(before.at(ssrc).empty());
        ASSERT_FALSE(after.at(ssrc).empty());
        EXPECT_EQ(after.at(ssrc).front(), uint16_t(before.at(ssrc).back() + 1)) << std::hex << ssrc;
    }
    ASSERT_FALSE(after.at(kThreeLayers[1].ssrc).empty());
    net.call(0).DestroyVideoSendStream(again);
}

// A PLI or FIR for a layer makes that layer's next frame a key frame; a frame that cannot be decoded asks for one.
TEST(VideoStreamsTest, KeyFramesOnRequest) {
    struct Case {
        const char* what;
        bool fir;
    };
    for (const Case c : {Case{"pli", false}, Case{"fir", true}}) {
        Pair pair(kThreeLayers);
        pair.frames(3);
        uint8_t rtcp[mediakit::kMaxRtcpFeedback];
        size_t n = mediakit::rtp::WriteReport(rtcp, 0x5001, nullptr, nullptr);
        n += c.fir ? mediakit::WriteRtcpFir(rtcp + n, 0x5001, 0x1090, 1)
                   : mediakit::WriteRtcpPli(rtcp + n, 0x5001, 0x1090);
        EXPECT_EQ(pair.net.call(0).Receiver()->DeliverPacket(mediakit::MediaType::VIDEO,
                                                             mediakit::CopyOnWriteBuffer(rtcp, n), -1),
                  mediakit::PacketReceiver::DELIVERY_OK);
        pair.frames(1);
        const auto stats = pair.send->GetStats();
        EXPECT_EQ(stats.substreams.at(0x1090).key_frames, 2u) << c.what;
        EXPECT_EQ(stats.substreams.at(0x1000).key_frames, 1u) << c.what;
        EXPECT_EQ(c.fir ? stats.substreams.at(0x1090).fir_packets : stats.substreams.at(0x1090).pli_packets, 1u);
    }
    Pair pair({kThreeLayers[0]}, [](uint32_t counter) { return counter == 4; });
    pair.frames(8);
    ASSERT_TRUE(eventually([&] { return pair.receive[0]->GetStats().pli_packets_sent == 1; }));
    pair.frames(3);
    EXPECT_EQ(pair.send->GetStats().substreams.at(0x1000).key_frames, 2u);
    ASSERT_TRUE(eventually([&] { return pair.renderers[0].counters().back() == 10; }));
    const auto counters = pair.renderers[0].counters();
    const auto keys = pair.renderers[0].keys();
    // Rendering stops at the broken frame and resumes at the key frame it asked for, in order from there.
    ASSERT_GT(counters.size(), 5u);
    EXPECT_EQ(std::vector<uint32_t>(counters.begin(), counters.begin() + 4), upTo(4));
    EXPECT_GT(counters[4], 4u);
    EXPECT_TRUE(keys[4]);
    for (size_t i = 5; i < counters.size(); ++i) EXPECT_EQ(counters[i], counters[i - 1] + 1);
}

TEST(VideoStreamsTest, RembIsReportedOnly) {
    Pair pair({kThreeLayers[0]}, {}, 2'000'000);
    pair.frames(2);
    std::this_thread::sleep_for(1100ms);
    pair.frames(2);
    ASSERT_TRUE(eventually([&] { return pair.send->GetStats().remb_bps == 2'000'000; }));
    // The layer keeps its size and target.
    pair.frames(1);
    EXPECT_EQ(pair.send->GetStats().substreams.at(0x1000).width, 1280);
    // Every report is a compound that begins with a sender or a receiver report (the sender's come on their own
    // schedule, so a slow run sees them too).
    for (const auto& p : pair.net.sent())
        if (p.rtcp) {
            ASSERT_GE(p.bytes.size(), 8u);
            EXPECT_TRUE(p.bytes[1] == 200 || p.bytes[1] == 201) << int(p.bytes[1]);
        }
}

TEST(VideoStreamsTest, StreamsRefuseWhatTheyCannotCarry) {
    VideoLoopback net;
    CountingRenderer renderer;
    struct Case {
        const char* what;
        bool transport;
        std::vector<mediakit::VideoStreamLayer> layers;
        mediakit::VideoCodecType codec;
        bool made;
    };
    const Case cases[] = {
        {"vp8", true, {kThreeLayers[0]}, mediakit::VideoCodecType::kVideoCodecVP8, true},
        {"h264", true, {kThreeLayers[0]}, mediakit::VideoCodecType::kVideoCodecH264, true},
        {"no transport", false, {kThreeLayers[0]}, mediakit::VideoCodecType::kVideoCodecVP8, false},
        {"no layers", true, {}, mediakit::VideoCodecType::kVideoCodecVP8, false},
        {"layer without a size", true, {{1, 0, 0, 100, 30}}, mediakit::VideoCodecType::kVideoCodecVP8, false},
        {"vp9", true, {kThreeLayers[0]}, mediakit::VideoCodecType::kVideoCodecVP9, true},
        {"generic: no codec", true, {kThreeLayers[0]}, mediakit::VideoCodecType::kVideoCodecGeneric, false},
    };
    for (const Case& c : cases) {
        VideoSendStream::Config config;
        config.send_transport = c.transport ? net.transport(0) : nullptr;
        config.layers = c.layers;
        config.codec = c.codec;
        EXPECT_EQ(net.call(0).CreateVideoSendStream(config) != nullptr, c.made) << c.what;
        VideoReceiveStream::Config rc;
        rc.remote_ssrc = 7;
        rc.renderer = c.transport ? &renderer : nullptr;
        rc.codec = c.codec;
        EXPECT_EQ(net.call(1).CreateVideoReceiveStream(rc) != nullptr,
                  c.transport && c.codec != mediakit::VideoCodecType::kVideoCodecGeneric)
            << c.what;
    }
}

TEST(VideoStreamsTest, DeliverPacketAnswers) {
    Pair pair({kThreeLayers[0]});
    pair.frames(1);
    std::vector<uint8_t> rtp;
    for (const auto& p : pair.net.sent())
        if (p.from == 0 && !p.rtcp) rtp = p.bytes;
    ASSERT_FALSE(rtp.empty());
    std::vector<uint8_t> unknown = rtp;
    unknown[11] ^= 0x55;
    uint8_t pli[16];
    const size_t pliSize = mediakit::WriteRtcpPli(pli, 1, 0x1000);
    std::vector<uint8_t> badRtcp(pli, pli + pliSize);
    badRtcp[3] = 9;  // longer than the packet
    using mediakit::MediaType;
    using mediakit::PacketReceiver;
    struct Case {
        const char* what;
        MediaType type;
        std::vector<uint8_t> bytes;
        int answer;
    };
    const Case cases[] = {
        {"video of a known ssrc", MediaType::VIDEO, rtp, PacketReceiver::DELIVERY_OK},
        {"any of a known ssrc", MediaType::ANY, rtp, PacketReceiver::DELIVERY_OK},
        {"unknown ssrc", MediaType::VIDEO, unknown, PacketReceiver::DELIVERY_UNKNOWN_SSRC},
        {"video ssrc as audio", MediaType::AUDIO, rtp, PacketReceiver::DELIVERY_UNKNOWN_SSRC},
        {"data", MediaType::DATA, rtp, PacketReceiver::DELIVERY_UNKNOWN_SSRC},
        {"feedback", MediaType::VIDEO, std::vector<uint8_t>(pli, pli + pliSize), PacketReceiver::DELIVERY_OK},
        {"malformed rtcp", MediaType::VIDEO, badRtcp, PacketReceiver::DELIVERY_PACKET_ERROR},
        {"no rtp", MediaType::VIDEO, {0x80, 0x60, 1}, PacketReceiver::DELIVERY_PACKET_ERROR},
        {"empty", MediaType::VIDEO, {}, PacketReceiver::DELIVERY_PACKET_ERROR},
    };
    EXPECT_EQ(int(PacketReceiver::DELIVERY_OK), 0);
    EXPECT_EQ(int(PacketReceiver::DELIVERY_UNKNOWN_SSRC), 1);
    EXPECT_EQ(int(PacketReceiver::DELIVERY_PACKET_ERROR), 2);
    for (const Case& c : cases) {
        mediakit::Call& receiver = c.what == std::string("feedback") || c.what == std::string("malformed rtcp")
                                       ? pair.net.call(0)
                                       : pair.net.call(1);
        EXPECT_EQ(int(receiver.Receiver()->DeliverPacket(
                      c.type, mediakit::CopyOnWriteBuffer(c.bytes.data(), c.bytes.size()), -1)),
                  c.answer)
            << c.what;
    }
    // The malformed compound asked for no key frame.
    pair.frames(1);
    EXPECT_EQ(pair.send->GetStats().substreams.at(0x1000).key_frames, 2u);  // the good "feedback" one did
}

}  // namespace video_streams_test

namespace video_call_test {

using mediakit::VideoReceiveStream;
using mediakit::VideoSendStream;
using mediakit::testing::NullVideoDecoder;
using mediakit::testing::NullVideoEncoder;
using mediakit::testing::ReadRtcp;
using mediakit::testing::RtcpReading;
using mediakit::testing::VideoLoopback;

constexpr int64_t kStepUs = 10'000;
constexpr int64_t kOneWayUs = 30'000;
constexpr int64_t kNtpEpochOffset = 2208988800LL;
// The calls' wall clock runs this far ahead of their steady clock: late 2026 against an uptime of seconds.
constexpr int64_t kWallOffsetUs = 1'798'000'000'000'000;

int64_t ntpMicros(uint32_t seconds, uint32_t fraction) {
    return (int64_t(seconds) - kNtpEpochOffset) * 1'000'000 + int64_t((uint64_t(fraction) * 1'000'000) >> 32);
}

uint32_t ssrcOf(const std::vector<uint8_t>& rtp) {
    return uint32_t(rtp[8]) << 24 | uint32_t(rtp[9]) << 16 | uint32_t(rtp[10]) << 8 | rtp[11];
}

class NullRenderer final : public mediakit::VideoSinkInterface<mediakit::VideoFrame> {
public:
    void OnFrame(const mediakit::VideoFrame&) override {}
};

// Voice and video both ways over a network of 30 ms each way, on the calls' virtual clock.
class VideoCallTest : public ::testing::Test {
protected:
    struct Source {
        int side;  // the sending side
        uint32_t ssrc;
        int clockRate;
        uint32_t reporter;  // the SSRC the other side's receive stream reports from
    };

    void SetUp() override {
        net.setDelay(kOneWayUs);
        const std::vector<mediakit::VideoStreamLayer> layers[2] = {
            {{0x1000, 320, 180, 100, 30}, {0x1090, 160, 90, 50, 30}}, {{0x2000, 320, 180, 100, 30}}};
        for (int side = 0; side < 2; ++side) {
            VideoSendStream::Config config;
            config.send_transport = net.transport(side);
            config.layers = layers[side];
            config.encoder_factory = [](mediakit::VideoCodecType) { return std::make_unique<NullVideoEncoder>(); };
            video[side] = net.call(side).CreateVideoSendStream(config);
            ASSERT_TRUE(video[side]);
            uint32_t reporter = 0x5000 + 0x1000 * uint32_t(side);
            for (const auto& layer : layers[side]) {
                sources.push_back({side, layer.ssrc, 90000, reporter});
                VideoReceiveStream::Config rc;
                rc.remote_ssrc = layer.ssrc;
                rc.local_ssrc = reporter++;
                rc.rtcp_send_transport = net.transport(1 - side);
                rc.renderer = &renderer;
                rc.remb_bps = 500'000;
                // One broken frame makes the receiver ask for a key frame by PLI.
                rc.decoder_factory = [](mediakit::VideoCodecType) {
                    return std::make_unique<NullVideoDecoder>([](uint32_t counter) { return counter == 100; });
                };
                videoReceive[layer.ssrc] = net.call(1 - side).CreateVideoReceiveStream(rc);
                videoReceive[layer.ssrc]->Start();
            }
            video[side]->Start();

            const uint32_t voice = 0xA000 + uint32_t(side);
            sources.push_back({side, voice, 8000, 0xB000 + uint32_t(side)});
            mediakit::AudioSendStream::Config send(net.transport(side));
            send.rtp.ssrc = voice;
            send.encoder_factory = mediakit::CreateBuiltinAudioEncoderFactory();
            send.send_codec_spec.emplace(0, mediakit::SdpAudioFormat{"PCMU", 8000, 1, {}});
            audio[side] = net.call(side).CreateAudioSendStream(send);
            audio[side]->Start();
            mediakit::AudioReceiveStream::Config receive;
            receive.rtp.remote_ssrc = voice;
            receive.rtp.local_ssrc = 0xB000 + uint32_t(side);
            receive.rtcp_send_transport = net.transport(1 - side);
            receive.decoder_factory = mediakit::CreateBuiltinAudioDecoderFactory();
            receive.decoder_map = {{0, {"PCMU", 8000, 1, {}}}};
            audioReceive[voice] = net.call(1 - side).CreateAudioReceiveStream(receive);
            audioReceive[voice]->Start();
        }
        // One video packet is lost once, so that a NACK goes out.
        net.setLoss([lost = false](const VideoLoopback::Packet& p) mutable {
            if (lost || p.rtcp || p.from != 0 || ssrcOf(p.bytes) != 0x1000 || (p.bytes[3] & 0x3f) != 7) return false;
            lost = true;
            return true;
        });
    }

    // Every 10 ms each side records audio; every 30 ms each side captures a picture.
    void run(int64_t us) {
        const std::vector<int16_t> silence(480);
        for (int64_t t = 0; t < us; t += kStepUs) {
            nowUs += kStepUs;
            for (int side = 0; side < 2; ++side) {
                uint32_t level = 0;
                net.audioState(side).audio_transport()->RecordedDataIsAvailable(silence.data(), 480, 2, 1, 48000, 0, 0,
                                                                                0, false, level);
                if (step % 3 == 0) video[side]->OnFrame(video_streams_test::picture(320, 180));
            }
            ++step;
            ASSERT_TRUE(net.flush());
        }
    }

    // Time goes on with nothing new sent, until what is on its way, and the answers to it, have arrived.
    void drain() {
        for (int64_t t = 0; t < 2 * kOneWayUs; t += kStepUs) {
            nowUs += kStepUs;
            ASSERT_TRUE(net.flush());
        }
    }

    std::atomic<int64_t> nowUs{10'000'000};
    NullRenderer renderer;  // outlives the streams, which the calls of net own
    VideoLoopback net{[this] { return nowUs.load(); }, [this] { return nowUs.load() + kWallOffsetUs; }};
    int step = 0;
    VideoSendStream* video[2] = {};
    mediakit::AudioSendStream* audio[2] = {};
    std::map<uint32_t, VideoReceiveStream*> videoReceive;
    std::map<uint32_t, mediakit::AudioReceiveStream*> audioReceive;
    std::vector<Source> sources;
};

TEST_F(VideoCallTest, SenderReportsMapTimeAndMeasureRoundTripsWithOneCnamePerCall) {
    run(kStepUs);
    EXPECT_EQ(video[0]->GetStats().substreams.at(0x1000).rtt_ms, -1);
    EXPECT_FALSE(videoReceive.at(0x1000)->GetStats().ntp_mapping);
    const int64_t startUs = nowUs;
    run(12'000'000);
    drain();

    // Everything on the wire, read as a peer would.
    std::map<uint32_t, std::vector<RtcpReading::Report>> senderReports;
    std::map<uint32_t, uint64_t> rtpPackets;
    std::map<uint32_t, uint64_t> rtpOctets;
    std::string cname[2];
    std::set<uint8_t> types;
    for (const auto& p : net.sent()) {
        if (!p.rtcp) {
            ASSERT_GE(p.bytes.size(), 12u);
            ASSERT_EQ(p.bytes[0] & 0x3f, 0) << "no padding, extension or contributing sources";
            ++rtpPackets[ssrcOf(p.bytes)];
            rtpOctets[ssrcOf(p.bytes)] += p.bytes.size() - 12;
            continue;
        }
        const RtcpReading r = ReadRtcp(p.bytes.data(), p.bytes.size());
        ASSERT_EQ(r.error, "");
        SCOPED_TRACE(::testing::Message() << "compound from side " << p.from << " of " << r.reports[0].sender);
        // One report, then its source's CNAME, then any feedback.
        ASSERT_EQ(r.reports.size(), 1u);
        ASSERT_GE(r.types.size(), 2u);
        EXPECT_EQ(r.types[1], 202);
        ASSERT_EQ(r.cnames.count(r.reports[0].sender), 1u);
        const std::string& name = r.cnames.at(r.reports[0].sender);
        if (cname[p.from].empty()) cname[p.from] = name;
        EXPECT_EQ(name, cname[p.from]);
        types.insert(r.types.begin(), r.types.end());
        if (r.types[0] == 200) {
            const auto& report = r.reports[0];
            // The counts cover every RTP packet of the source sent before the report.
            EXPECT_EQ(report.packetCount, rtpPackets[report.sender]);
            EXPECT_EQ(report.octetCount, rtpOctets[report.sender]);
            senderReports[report.sender].push_back(report);
        }
    }
    EXPECT_EQ(cname[0].size(), 16u);
    EXPECT_EQ(cname[1].size(), 16u);
    EXPECT_NE(cname[0], cname[1]);
    // Reports, SDES, NACK and PLI or REMB all went out.
    EXPECT_EQ(types, (std::set<uint8_t>{200, 201, 202, 205, 206}));
    for (const auto answer : net.answers()) EXPECT_EQ(answer, mediakit::PacketReceiver::DELIVERY_OK);

    std::set<int64_t> intervals;
    for (const Source& s : sources) {
        SCOPED_TRACE(::testing::Message() << "source " << std::hex << s.ssrc);
        const auto& reports = senderReports[s.ssrc];
        // The first comes 1.03 to 3.08 s after the first packet, each next one 2.05 to 6.16 s after the one before.
        ASSERT_GE(reports.size(), 2u);
        int64_t last = startUs;
        for (size_t i = 0; i < reports.size(); ++i) {
            const int64_t at = ntpMicros(reports[i].ntpSeconds, reports[i].ntpFraction) - kWallOffsetUs;
            const int64_t gap = at - last;
            EXPECT_GE(gap, (i == 0 ? 1'026'000 : 2'052'000) - 30'000) << i;
            EXPECT_LE(gap, (i == 0 ? 3'078'000 : 6'156'000) + 30'000) << i;
            if (i > 0) {
                intervals.insert(gap);
                // The RTP time stamp moves with the NTP time at the source's clock rate.
                const int64_t ticks = int32_t(reports[i].rtpTimestamp - reports[i - 1].rtpTimestamp);
                EXPECT_NEAR(double(ticks), double(gap) * s.clockRate / 1e6, s.clockRate * 0.02);
            }
            last = at;
        }
        // The receiving side holds the last report's mapping, stamped on arrival 30 ms later.
        const auto& lastReport = reports.back();
        std::optional<mediakit::RtpNtpMapping> mapping;
        int64_t received = 0;
        if (s.clockRate == 90000) {
            const auto stats = videoReceive.at(s.ssrc)->GetStats();
            mapping = stats.ntp_mapping;
            received = stats.sender_reports_rcvd;
        } else {
            const auto stats = audioReceive.at(s.ssrc)->GetStats();
            mapping = stats.ntp_mapping;
            received = stats.sender_reports_rcvd;
        }
        EXPECT_EQ(received, int64_t(reports.size()));
        ASSERT_TRUE(mapping);
        EXPECT_EQ(mapping->ntp_seconds, lastReport.ntpSeconds);
        EXPECT_EQ(mapping->ntp_fraction, lastReport.ntpFraction);
        EXPECT_EQ(mapping->rtp_timestamp, lastReport.rtpTimestamp);
        EXPECT_NEAR(
            double(mapping->received_us + kWallOffsetUs - ntpMicros(lastReport.ntpSeconds, lastReport.ntpFraction)),
            double(kOneWayUs), 1.0);
        // The sender measured the round trip of 60 ms from the receiver's answer.
        const int64_t rtt = s.clockRate == 90000 ? video[s.side]->GetStats().substreams.at(s.ssrc).rtt_ms
                                                 : audio[s.side]->GetStats().rtt_ms;
        EXPECT_NEAR(double(rtt), 2.0 * kOneWayUs / 1000, 1.0);
    }
    // The intervals are drawn at random, not fixed.
    EXPECT_GT(intervals.size(), 1u);
}

// The NullVideoEncoder, taking encodeUs of the calls' clock over each picture; after the first picture it may drop
// every one, as a rate controller does.
class SlowEncoder final : public mediakit::VideoEncoder {
public:
    SlowEncoder(std::atomic<int64_t>& nowUs, int64_t encodeUs, bool dropAfterFirst)
        : m_nowUs(nowUs), m_encodeUs(encodeUs), m_dropAfterFirst(dropAfterFirst) {}
    bool InitEncode(const mediakit::VideoEncoderSettings& settings) override { return m_inner.InitEncode(settings); }
    std::optional<mediakit::EncodedImage> Encode(const mediakit::VideoFrame& frame, bool forceKeyFrame) override {
        m_nowUs += m_encodeUs;
        if (m_dropAfterFirst && m_encoded++ > 0) return std::nullopt;
        return m_inner.Encode(frame, forceKeyFrame);
    }
    void SetRates(int targetKbps, int framerate) override { m_inner.SetRates(targetKbps, framerate); }

private:
    std::atomic<int64_t>& m_nowUs;
    const int64_t m_encodeUs;
    const bool m_dropAfterFirst;
    int m_encoded = 0;
    NullVideoEncoder m_inner;
};

// One call's sender reports read off the wire, with the steady and the wall clock in the test's hands. Nothing
// answers them but the test.
class SenderReportTimeTest : public ::testing::Test {
protected:
    static constexpr uint32_t kVideoSsrc = 0x1000;
    static constexpr uint32_t kVoiceSsrc = 0xA000;
    static constexpr int64_t kFrameUs = 33'000;

    VideoSendStream* makeVideo(int64_t encodeUs, bool dropAfterFirst) {
        VideoSendStream::Config config;
        config.send_transport = net.transport(0);
        config.layers = {{kVideoSsrc, 320, 180, 100, 30}};
        config.encoder_factory = [this, encodeUs, dropAfterFirst](mediakit::VideoCodecType) {
            return std::make_unique<SlowEncoder>(nowUs, encodeUs, dropAfterFirst);
        };
        VideoSendStream* stream = net.call(0).CreateVideoSendStream(config);
        if (stream) stream->Start();
        return stream;
    }
    mediakit::AudioSendStream* makeVoice() {
        mediakit::AudioSendStream::Config send(net.transport(0));
        send.rtp.ssrc = kVoiceSsrc;
        send.encoder_factory = mediakit::CreateBuiltinAudioEncoderFactory();
        send.send_codec_spec.emplace(0, mediakit::SdpAudioFormat{"PCMU", 8000, 1, {}});
        mediakit::AudioSendStream* stream = net.call(0).CreateAudioSendStream(send);
        stream->Start();
        return stream;
    }
    // Pictures every 33 ms, or 10 ms blocks of recorded audio, until the source's first sender report leaves (at
    // most 12 s). The steady clock when the last input came in goes to inputUs.
    std::optional<RtcpReading::Report> untilReport(uint32_t ssrc, VideoSendStream* video, int64_t& inputUs,
                                                   uint32_t frameTimestamp = 0) {
        const std::vector<int16_t> silence(480);
        for (int64_t t = 0; t < 12'000'000; t += video ? kFrameUs : 10'000) {
            const size_t before = net.sent().size();
            inputUs = nowUs;
            if (video) {
                mediakit::VideoFrame frame = video_streams_test::picture(320, 180);
                frame.rtp_timestamp = frameTimestamp;
                frameTimestamp += 2970;
                video->OnFrame(frame);
            } else {
                uint32_t level = 0;
                net.audioState(0).audio_transport()->RecordedDataIsAvailable(silence.data(), 480, 2, 1, 48000, 0, 0, 0,
                                                                             false, level);
            }
            const auto sent = net.sent();
            for (size_t i = before; i < sent.size(); ++i) {
                if (!sent[i].rtcp) continue;
                const RtcpReading r = ReadRtcp(sent[i].bytes.data(), sent[i].bytes.size());
                EXPECT_EQ(r.error, "");
                if (!r.reports.empty() && r.reports[0].type == 200 && r.reports[0].sender == ssrc) return r.reports[0];
            }
            nowUs = inputUs + (video ? kFrameUs : 10'000);
        }
        return std::nullopt;
    }
    // The receiver's answer to a report, arriving delaySinceLastSr (in 1/65536 s) plus the round trip after it left.
    void answer(uint32_t ssrc, const RtcpReading::Report& report, uint32_t delaySinceLastSr) {
        mediakit::rtp::ReportBlock block;
        block.ssrc = ssrc;
        block.lastSr = mediakit::rtp::CompactNtp(report.ntpSeconds, report.ntpFraction);
        block.delaySinceLastSr = delaySinceLastSr;
        uint8_t packet[mediakit::rtp::kMaxPacket];
        const size_t size = mediakit::rtp::WriteReport(packet, 0x5000, nullptr, &block);
        EXPECT_EQ(net.call(0).Receiver()->DeliverPacket(mediakit::MediaType::ANY,
                                                        mediakit::CopyOnWriteBuffer(packet, size), -1),
                  mediakit::PacketReceiver::DELIVERY_OK);
    }
    int64_t wallNow() const { return nowUs + kWallOffsetUs + wallStepUs; }

    std::atomic<int64_t> nowUs{7'000'000};
    std::atomic<int64_t> wallStepUs{0};
    VideoLoopback net{[this] { return nowUs.load(); }, [this] { return wallNow(); }};
};

// A video report's NTP time is the wall clock when it is built, after the encode, and its RTP time stamp is that of
// the same instant: the last picture's carried forward by the steady time since it came in.
TEST_F(SenderReportTimeTest, VideoReportIsTheWallClockAtItsBuilding) {
    struct Case {
        const char* what;
        int64_t encodeUs;
        bool dropAfterFirst;
        int64_t wallStepUs;  // applied once the first picture is in
    };
    const Case cases[] = {
        {"right after a picture", 0, false, 0},
        {"after a slow encode", 17'000, false, 0},
        {"seconds after the last picture sent", 4'000, true, 0},
        {"after the wall clock stepped back", 0, true, -2'500'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wallStepUs = 0;
        VideoSendStream* video = makeVideo(c.encodeUs, c.dropAfterFirst);
        ASSERT_TRUE(video);
        const int64_t firstUs = nowUs;
        constexpr uint32_t kFirstTimestamp = 0xFFFF0000;  // wraps on the way
        mediakit::VideoFrame first = video_streams_test::picture(320, 180);
        first.rtp_timestamp = kFirstTimestamp;
        video->OnFrame(first);
        nowUs = firstUs + kFrameUs;
        wallStepUs = c.wallStepUs;
        int64_t inputUs = 0;
        const auto report = untilReport(kVideoSsrc, video, inputUs, kFirstTimestamp + 2970);
        ASSERT_TRUE(report);
        const int64_t builtUs = inputUs + c.encodeUs;
        EXPECT_NEAR(double(ntpMicros(report->ntpSeconds, report->ntpFraction)),
                    double(builtUs + kWallOffsetUs + c.wallStepUs), 1.0);
        const int64_t sinceUs = c.dropAfterFirst ? builtUs - firstUs : c.encodeUs;
        const uint32_t lastTimestamp =
            c.dropAfterFirst ? kFirstTimestamp : kFirstTimestamp + uint32_t((inputUs - firstUs) / kFrameUs * 2970);
        EXPECT_EQ(report->rtpTimestamp, lastTimestamp + uint32_t(sinceUs * 90 / 1000));
        net.call(0).DestroyVideoSendStream(video);
    }
}

// A voice report is built right after the block that completed a packet came in: the wall clock then, and the RTP
// time stamp of that block's end.
TEST_F(SenderReportTimeTest, VoiceReportIsTheWallClockAtItsBuilding) {
    makeVoice();
    int64_t inputUs = 0;
    const auto report = untilReport(kVoiceSsrc, nullptr, inputUs);
    ASSERT_TRUE(report);
    EXPECT_NEAR(double(ntpMicros(report->ntpSeconds, report->ntpFraction)), double(inputUs + kWallOffsetUs), 1.0);
    std::vector<uint32_t> timestamps;
    for (const auto& p : net.sent())
        if (!p.rtcp && ssrcOf(p.bytes) == kVoiceSsrc)
            timestamps.push_back(uint32_t(p.bytes[4]) << 24 | uint32_t(p.bytes[5]) << 16 | uint32_t(p.bytes[6]) << 8 |
                                 p.bytes[7]);
    ASSERT_GE(timestamps.size(), 2u);
    const uint32_t packetTicks = timestamps.back() - timestamps[timestamps.size() - 2];
    EXPECT_EQ(report->rtpTimestamp, timestamps.back() + packetTicks);
}

// The round trip runs from when the report left, after the encode, to the answer, less the receiver's delay; a step
// of the wall clock in between changes nothing.
TEST_F(SenderReportTimeTest, RoundTripFromTheReportsLeaving) {
    struct Case {
        const char* what;
        bool voice;
        int64_t encodeUs;
        int64_t wallStepUs;  // between the report and its answer
        int64_t roundTripUs;
    };
    const Case cases[] = {
        {"video", false, 0, 0, 48'000},
        {"video after a slow encode", false, 27'000, 0, 48'000},
        {"video over a longer way", false, 11'000, 0, 130'000},
        {"video with the wall clock stepped back", false, 11'000, -3'000'000, 48'000},
        {"voice with the wall clock stepped forward", true, 0, 3'000'000, 48'000},
    };
    // The receiver held the report a quarter second, in 1/65536 s.
    constexpr int64_t kHeldUs = 250'000;
    constexpr uint32_t kHeld = 65536 / 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wallStepUs = 0;
        VideoSendStream* video = c.voice ? nullptr : makeVideo(c.encodeUs, false);
        mediakit::AudioSendStream* voice = c.voice ? makeVoice() : nullptr;
        ASSERT_TRUE(video || voice);
        const uint32_t ssrc = c.voice ? kVoiceSsrc : kVideoSsrc;
        int64_t inputUs = 0;
        const auto report = untilReport(ssrc, video, inputUs);
        ASSERT_TRUE(report);
        wallStepUs = c.wallStepUs;
        // The report left once the encode was done.
        nowUs = inputUs + c.encodeUs + kHeldUs + c.roundTripUs;
        answer(ssrc, *report, kHeld);
        const int64_t rtt = c.voice ? voice->GetStats().rtt_ms : video->GetStats().substreams.at(ssrc).rtt_ms;
        EXPECT_EQ(rtt, c.roundTripUs / 1000);
        if (video) net.call(0).DestroyVideoSendStream(video);
        if (voice) net.call(0).DestroyAudioSendStream(voice);
    }
}

// A receiver report with a CNAME of each length around the padding boundaries reads back whole, its chunk ending in
// at least one null octet; a name longer than an item can hold is cut to 255 bytes.
TEST(RtcpSdesTest, CnameOfEachLengthReadsBack) {
    for (const size_t length :
         {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(16), size_t(254), size_t(255), size_t(300)}) {
        SCOPED_TRACE(length);
        std::string name;
        for (size_t i = 0; i < length; ++i) name += char('a' + i % 26);
        uint8_t packet[mediakit::rtp::kMaxPacket];
        size_t n = mediakit::rtp::WriteReport(packet, 0x77, nullptr, nullptr);
        const size_t sdes = mediakit::rtp::WriteSdesCname(packet + n, 0x77, name);
        n += sdes;
        EXPECT_EQ(sdes % 4, 0u);
        const RtcpReading r = ReadRtcp(packet, n);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.types, (std::vector<uint8_t>{201, 202}));
        ASSERT_EQ(r.cnames.count(0x77), 1u);
        EXPECT_EQ(r.cnames.at(0x77), name.substr(0, 255));
    }
}

}  // namespace video_call_test
