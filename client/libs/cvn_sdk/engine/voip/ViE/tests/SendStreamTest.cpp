#include "cvn_vie/SendStream.h"

#include "cvn_vie_testing/CameraTesting.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_platform_mediakit/VideoCapture.h"
#include "cvn_platform_mediakit/VideoCaptureImpl.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_vie/DeviceManager.h"
#include "cvn_vie/Engine.h"
#include "cvn_vie/Profile.h"
#include "cvn_voip_core/VoIPException.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace send_stream_test {

using namespace std::chrono_literals;
using vie_camera_testing::CameraScript;
using vz::ViE::DevCapability;
using vz::ViE::Device;
using vz::ViE::Engine;
using vz::ViE::RawFormat;
using vz::ViE::SendStream;
using vz::ViE::Size;

constexpr uint32_t kSessionId = 0x0123456;

// Waits for a condition of another thread's making; false once the bound has passed.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s) {
    return cvn::testing::eventually(condition, bound, 5ms);
}

void onEngine(const std::function<void()>& work) {
    std::promise<void> done;
    boost::asio::post(Engine::instance()->ioService(), [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

int linesWith(const cvn::testing::LogCapture& log, const std::string& text) {
    int n = 0;
    for (const auto& line : log.lines())
        if (line.text.find(text) != std::string::npos) ++n;
    return n;
}

class StreamHost final : public SendStream::Host {
public:
    uint32_t sessionId() const override { return kSessionId; }
    bool selfMirroring() const override { return false; }
    vz::ViE::Renderer* renderer() override { return nullptr; }
    void announceRenderFramesAvailable() override {}
    uint32_t id() const override { return 5; }
    void onSendQualityChanged(int32_t quality) override { qualities.push_back(quality); }
    void onStartSendStreamFailure(const Device& device, const DevCapability& capability, bool) override {
        failures.emplace_back(device, capability);
    }

    // Engine thread; read by the test after a hop there.
    std::vector<int32_t> qualities;
    std::vector<std::pair<Device, DevCapability>> failures;
};

// The channel's transport as the network sees it: every packet the stream lets out.
class WireTransport final : public mediakit::Transport {
public:
    bool SendRtp(const uint8_t* packet, size_t length, const mediakit::PacketOptions&) override {
        std::lock_guard lock(m_lock);
        m_rtp.emplace_back(packet, packet + length);
        return true;
    }
    bool SendRtcp(const uint8_t* packet, size_t length) override {
        std::lock_guard lock(m_lock);
        m_rtcp.emplace_back(packet, packet + length);
        return true;
    }
    std::vector<std::vector<uint8_t>> rtp() {
        std::lock_guard lock(m_lock);
        return m_rtp;
    }
    // The four SSRC bytes of every packet sent so far, as they are on the wire.
    std::set<std::vector<uint8_t>> ssrcBytes() {
        std::set<std::vector<uint8_t>> out;
        for (const auto& p : rtp())
            if (p.size() >= 12) out.insert({p[8], p[9], p[10], p[11]});
        return out;
    }
    size_t rtcpCount() {
        std::lock_guard lock(m_lock);
        return m_rtcp.size();
    }

private:
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_rtp;
    std::vector<std::vector<uint8_t>> m_rtcp;
};

// The kit's own call, with the send streams' configurations kept for the test.
class KitCall final : public mediakit::Call {
public:
    KitCall() {
        static const std::shared_ptr<mediakit::AudioProcessing> apm = mediakit::AudioProcessingBuilder().Create();
        mediakit::CallConfig config;
        config.audio_state = mediakit::AudioState::Create({std::make_shared<mediakit::AudioMixer>(), apm, nullptr});
        m_call = mediakit::Call::Create(config);
    }
    mediakit::AudioSendStream* CreateAudioSendStream(const mediakit::AudioSendStream::Config& c) override {
        return m_call->CreateAudioSendStream(c);
    }
    void DestroyAudioSendStream(mediakit::AudioSendStream* s) override { m_call->DestroyAudioSendStream(s); }
    mediakit::AudioReceiveStream* CreateAudioReceiveStream(const mediakit::AudioReceiveStream::Config& c) override {
        return m_call->CreateAudioReceiveStream(c);
    }
    void DestroyAudioReceiveStream(mediakit::AudioReceiveStream* s) override { m_call->DestroyAudioReceiveStream(s); }
    mediakit::VideoSendStream* CreateVideoSendStream(mediakit::VideoSendStream::Config config) override {
        {
            std::lock_guard lock(m_lock);
            m_configs.push_back(config);
        }
        return m_call->CreateVideoSendStream(std::move(config));
    }
    void DestroyVideoSendStream(mediakit::VideoSendStream* s) override { m_call->DestroyVideoSendStream(s); }
    mediakit::VideoReceiveStream* CreateVideoReceiveStream(mediakit::VideoReceiveStream::Config c) override {
        return m_call->CreateVideoReceiveStream(std::move(c));
    }
    void DestroyVideoReceiveStream(mediakit::VideoReceiveStream* s) override { m_call->DestroyVideoReceiveStream(s); }
    mediakit::PacketReceiver* Receiver() override { return m_call->Receiver(); }

    std::vector<mediakit::VideoSendStream::Config> configs() {
        std::lock_guard lock(m_lock);
        return m_configs;
    }

private:
    std::unique_ptr<mediakit::Call> m_call;
    std::mutex m_lock;
    std::vector<mediakit::VideoSendStream::Config> m_configs;
};

// One synthetic camera behind a started engine, the stream's channel side and its network.
class SendStreamTest : public ::testing::Test {
protected:
    SendStreamTest() {
        script->cameras.push_back({"cam-1", "Desk Cam"});
        vie_camera_testing::install(script);
        Engine::create();
        onEngine([this] { stream = std::make_shared<SendStream>(host); });
    }
    ~SendStreamTest() override {
        onEngine([this] {
            stream->stop();
            stream.reset();
        });
        Engine::destroy();
        vie_camera_testing::install(nullptr);
    }

    SendStream::Config cameraConfig(uint32_t width = 1280, uint32_t height = 720) {
        SendStream::Config c;
        c.device = Device("cam-1", "Desk Cam");
        c.captureCapability = DevCapability(Size(width, height), 30, RawFormat::YUY2);
        c.sessionId = kSessionId;
        c.call = &call;
        c.transport = &wire;
        return c;
    }
    void start(const SendStream::Config& c) {
        onEngine([&] { stream->start(c); });
    }
    void flows(int mask) {
        onEngine([&] { stream->configureFlows(mask); });
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) onEngine([&] { stream->onTimerEvent(); });
    }
    bool kitStream() {
        bool has = false;
        onEngine([&] { has = stream->hasKitStreamForTesting(); });
        return has;
    }

    std::shared_ptr<CameraScript> script = std::make_shared<CameraScript>();
    StreamHost host;
    WireTransport wire;
    KitCall call;
    std::shared_ptr<SendStream> stream;
};

TEST_F(SendStreamTest, EachEnabledFlowGoesOutUnderItsOwnSsrc) {
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* name;
        int mask;
        std::vector<Bytes> layerSsrcs;  // in the kit's layer order
    };
    const Case cases[] = {
        {"720p and 180p", 0b101, {{0x56, 0x34, 0x12, 0xC0}, {0x56, 0x34, 0x12, 0x30}}},
        {"all three", 0b111, {{0x56, 0x34, 0x12, 0xC0}, {0x56, 0x34, 0x12, 0x90}, {0x56, 0x34, 0x12, 0x30}}},
        {"none", 0, {}},
    };
    start(cameraConfig());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t configsBefore = call.configs().size();
        flows(c.mask);
        ASSERT_EQ(kitStream(), c.mask != 0);
        if (c.mask == 0) {
            EXPECT_EQ(call.configs().size(), configsBefore);
            continue;
        }
        const auto kit = call.configs().back();
        ASSERT_EQ(kit.layers.size(), c.layerSsrcs.size());
        std::set<Bytes> expected;
        for (size_t i = 0; i < kit.layers.size(); ++i) {
            const uint32_t s = kit.layers[i].ssrc;
            const Bytes wireBytes = {uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8), uint8_t(s)};
            EXPECT_EQ(wireBytes, c.layerSsrcs[i]);
            expected.insert(wireBytes);
        }
        EXPECT_EQ(kit.layers[kit.layers.size() - 1].width, 1280);
        EXPECT_EQ(kit.layers[kit.layers.size() - 1].height, 720);
        EXPECT_EQ(kit.layers[0].width, 320);  // the 180p layer
        EXPECT_TRUE(waitFor([&] {
            const auto seen = wire.ssrcBytes();
            return std::includes(seen.begin(), seen.end(), expected.begin(), expected.end());
        }));
    }
    EXPECT_TRUE(script->running);
}

TEST_F(SendStreamTest, StatisticsAreFiledByTheLayersImageCode) {
    flows(0b111);
    start(cameraConfig());
    std::array<vz::ViE::StreamStats, 3> layers{};
    vz::ViE::CaptureStats capture;
    ASSERT_TRUE(waitFor([&] {
        onEngine([&] { stream->getStats(layers, capture); });
        return layers[0].txPackets > 0 && layers[1].txPackets > 0 && layers[2].txPackets > 0;
    }));
    const int widths[] = {1280, 640, 320};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layers[i].width, widths[i]);
        EXPECT_GT(layers[i].keyFrames, 0u);
        EXPECT_GT(layers[i].txBytes, layers[i].txPackets * 12);
    }
    EXPECT_EQ(capture.srcFrame, Size(1280, 720));
}

TEST_F(SendStreamTest, PeerToPeerPicksTheCodecAndCameraModeOfTheSetting) {
    struct Case {
        const char* setting;
        Size active;
        bool warning;
        mediakit::VideoCodecType codec;
        uint8_t payloadType;
    };
    const Case cases[] = {
        {"H264_720p", Size(1280, 720), false, mediakit::VideoCodecType::kVideoCodecH264, 122},
        {"VP8_1080p", Size(1280, 720), true, mediakit::VideoCodecType::kVideoCodecVP8, 120},
        {"VP9_480p", Size(640, 480), false, mediakit::VideoCodecType::kVideoCodecVP9, 121},
    };
    flows(0b001);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        setenv("QX_P2P_CODEC", c.setting, 1);
        cvn::testing::LogCapture log;
        SendStream::Config config = cameraConfig();
        config.p2p = true;
        const size_t before = call.configs().size();
        DevCapability active;
        onEngine([&] {
            stream->start(config);
            active = stream->activeCapabilityForTesting();
        });
        EXPECT_EQ(active.size, c.active);
        EXPECT_EQ(log.contains(Log::WRN, "Can't find exact capability("), c.warning);
        ASSERT_EQ(call.configs().size(), before + 1);
        EXPECT_EQ(call.configs().back().codec, c.codec);
        EXPECT_EQ(call.configs().back().payload_type, c.payloadType);
        const size_t sent = wire.rtp().size();
        EXPECT_TRUE(waitFor([&] { return wire.rtp().size() > sent + 3; }));
        onEngine([&] { stream->stop(); });
    }
    unsetenv("QX_P2P_CODEC");
}

TEST_F(SendStreamTest, TransportLetsOutOnlyItsOwnSources) {
    struct Case {
        const char* name;
        std::vector<uint8_t> packet;
        bool forwarded;
        const char* line;
    };
    const auto rtp = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
        return std::vector<uint8_t>{0x80, 0x78, 0, 1, 0, 0, 0, 0, a, b, c, d, 0x10};
    };
    const Case cases[] = {
        {"own 720p", rtp(0x56, 0x34, 0x12, 0x30), true, nullptr},
        {"own 180p", rtp(0x56, 0x34, 0x12, 0xC0), true, nullptr},
        {"foreign", rtp(0x57, 0x34, 0x12, 0x30), false, "Drop video packet(ssrc=0x57341230) - unknown SSRC"},
        {"too short", {0x80, 0x78, 0, 1}, false, "Drop video packet"},
    };
    SendStream::Config c = cameraConfig();
    c.device = Device();
    c.captureCapability = DevCapability();
    start(c);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        cvn::testing::LogCapture log;
        const size_t before = wire.rtp().size();
        EXPECT_TRUE(stream->SendRtp(k.packet.data(), k.packet.size(), {}));
        EXPECT_EQ(wire.rtp().size(), before + (k.forwarded ? 1 : 0));
        if (k.line) {
            EXPECT_TRUE(log.contains(Log::FLT, k.line));
        }
    }
    const uint8_t rtcp[] = {0x81, 0xC9, 0, 1, 0, 0, 0, 1};
    EXPECT_TRUE(stream->SendRtcp(rtcp, sizeof(rtcp)));
    EXPECT_EQ(wire.rtcpCount(), 1u);

    // Stopped: no transport, every packet swallowed.
    onEngine([&] { stream->stop(); });
    const auto own = rtp(0x56, 0x34, 0x12, 0x30);
    const size_t before = wire.rtp().size();
    EXPECT_TRUE(stream->SendRtp(own.data(), own.size(), {}));
    EXPECT_TRUE(stream->SendRtcp(rtcp, sizeof(rtcp)));
    EXPECT_EQ(wire.rtp().size(), before);
    EXPECT_EQ(wire.rtcpCount(), 1u);
}

TEST_F(SendStreamTest, ScaledCaptureReconfiguresTheEncoderOnce) {
    struct Case {
        float factor;
        const char* mismatch;
        int width;
        int height;
    };
    // At the smallest factor the capturer works at half size and the frame is halved again for the encoder.
    const Case cases[] = {
        {0.5f, "Found capturing mismatch: got(640,360) instead of (1280,720)", 640, 360},
        {0.25f, "Found capturing mismatch: got(320,180) instead of (1280,720)", 320, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        cvn::testing::LogCapture log;
        onEngine([&] { stream->stop(); });
        onEngine([&] { stream = std::make_shared<SendStream>(host); });
        flows(0b001);
        SendStream::Config config = cameraConfig();
        config.captureScaleFactor = c.factor;
        const size_t configsBefore = call.configs().size();
        start(config);
        ASSERT_TRUE(waitFor([&] { return call.configs().size() == configsBefore + 2; }));
        const auto kit = call.configs().back();
        ASSERT_EQ(kit.layers.size(), 1u);
        EXPECT_EQ(kit.layers[0].width, c.width);
        EXPECT_EQ(kit.layers[0].height, c.height);
        // Frames keep coming at the new size without another reconfiguration.
        const size_t sent = wire.rtp().size();
        ASSERT_TRUE(waitFor([&] { return wire.rtp().size() > sent + 10; }));
        EXPECT_EQ(linesWith(log, c.mismatch), 1);
        EXPECT_EQ(linesWith(log, "Found capturing mismatch"), 1);
        EXPECT_EQ(linesWith(log, "Reconfiguring encoder with resolution("), 1);
        std::array<vz::ViE::StreamStats, 3> layers{};
        vz::ViE::CaptureStats capture;
        onEngine([&] { stream->getStats(layers, capture); });
        EXPECT_EQ(capture.srcFrame, Size(1280, 720));
        EXPECT_EQ(capture.scaledFrame, Size(uint32_t(c.width), uint32_t(c.height)));
        EXPECT_EQ(layers[0].width, c.width);
        EXPECT_LE(capture.postRate, capture.preRate);
        EXPECT_LE(capture.preRate, capture.srcRate);
    }
}

TEST_F(SendStreamTest, ReconfigurationAfterStopIsSkipped) {
    cvn::testing::LogCapture log;
    flows(0b001);
    SendStream::Config config = cameraConfig();
    config.captureScaleFactor = 0.5f;
    // The mismatching frame posts its reconfiguration behind this handler, which stops the stream first.
    onEngine([&] {
        stream->start(config);
        EXPECT_TRUE(waitFor([&] { return log.contains(Log::FLT, "Found capturing mismatch"); }));
        stream->stop();
    });
    onEngine([] {});
    EXPECT_TRUE(log.contains(Log::WRN, "Skipping encoder reconfigure"));
    EXPECT_FALSE(log.contains(Log::EVT, "Reconfiguring encoder"));
    EXPECT_FALSE(kitStream());
}

TEST_F(SendStreamTest, ConfigurationChangesOpenOnlyWhatTheyNeed) {
    flows(0b001);
    SendStream::Config config = cameraConfig();
    start(config);
    ASSERT_TRUE(kitStream());
    EXPECT_EQ(script->starts.load(), 1);

    // The same configuration again neither stops nor starts anything. The camera's and the transport's threads may
    // log meanwhile (a late frame under load), so only the stream's own start and stop lines count.
    cvn::testing::LogCapture log;
    start(config);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.text.find("Starting"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("Stopping"), std::string::npos) << line.text;
    }
    EXPECT_EQ(script->starts.load(), 1);

    struct Step {
        const char* name;
        std::function<void(SendStream::Config&)> change;
        int starts;
        bool kit;
    };
    const Step steps[] = {
        {"view layout and self view only",
         [](SendStream::Config& c) {
             c.viewLayout = vz::ViE::Gallery;
             c.selfView = false;
         },
         1, true},
        {"no camera", [](SendStream::Config& c) { c.device = Device(); }, 1, false},
        {"camera with a default capability",
         [&](SendStream::Config& c) {
             c = cameraConfig();
             c.captureCapability = DevCapability();
         },
         1, false},
        {"camera again", [&](SendStream::Config& c) { c = cameraConfig(); }, 2, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change(config);
        start(config);
        EXPECT_EQ(script->starts.load(), s.starts);
        EXPECT_EQ(kitStream(), s.kit);
        onEngine([&] { EXPECT_EQ(stream->config(), config); });
    }
    std::vector<int32_t> qualities;
    onEngine([&] { qualities = host.qualities; });
    EXPECT_EQ(qualities, (std::vector<int32_t>{0, -1, 0}));
}

TEST_F(SendStreamTest, EncoderSettingsFollowCameraAndMode) {
    struct Case {
        const char* name;
        bool external;
        Size capability;
        const char* deviceName;
        uint32_t width;
        uint32_t height;
        bool ndiRates;
    };
    const Case cases[] = {
        {"above 720p is encoded as 720p", true, Size(1920, 1080), "Desk Cam", 1280, 720, false},
        {"NDI camera", false, Size(1280, 720), "NDI Desk Cam", 1280, 720, true},
        {"NDI name in external mode", true, Size(1280, 720), "NDI Desk Cam", 1280, 720, false},
    };
    {
        std::lock_guard lock(script->lock);
        script->cameras.push_back({"cam-ndi", "NDI Desk Cam"});
    }
    onEngine([] { Engine::instance()->resetDeviceManager(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendStream::Config config = cameraConfig();
        config.device = Device(c.deviceName[0] == 'N' ? "cam-ndi" : "cam-1", c.deviceName);
        if (c.external) {
            config.externalCapture = true;
            config.externalCapability = DevCapability(c.capability, 30, RawFormat::I420);
        }
        vz::ViE::Codec codec;
        onEngine([&] {
            stream->start(config);
            codec = stream->codecForTesting();
            stream->stop();
        });
        EXPECT_EQ(codec.width, c.width);
        EXPECT_EQ(codec.height, c.height);
        const auto profile = vz::ViE::Profile::find(1280, 720, 30, vz::ViE::FlowQuality::Q720p, false);
        EXPECT_EQ(codec.minBitrate, c.ndiRates ? 1200 : int32_t(profile.minBitrate()));
        EXPECT_EQ(codec.maxBitrate, c.ndiRates ? 1500 : int32_t(profile.maxBitrate()));
    }
}

TEST_F(SendStreamTest, FailedCameraOpeningStopsTheStream) {
    struct Case {
        const char* name;
        Device device;
        bool refuseOpen;
        bool refuseStart;
        const char* error;
    };
    const Case cases[] = {
        {"unknown camera", Device("ghost", "Ghost"), false, false,
         "Video device (Ghost) has no capability(w=1280, h=720, fps=30, fmt=YUY2, rot=0)"},
        {"camera refuses to open", Device("cam-1", "Desk Cam"), true, false,
         "Failed to create capture module for device [Desk Cam,cam-1]"},
        {"camera refuses to start", Device("cam-1", "Desk Cam"), false, true,
         "Failed to start capture module for device [Desk Cam,cam-1]"},
    };
    flows(0b001);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(script->lock);
            script->refuseOpen = c.refuseOpen;
        }
        script->refuseStart = c.refuseStart;
        SendStream::Config config = cameraConfig();
        config.device = c.device;
        std::string error;
        onEngine([&] {
            try {
                stream->start(config);
            } catch (const vz::VoIPException& e) {
                error = e.what();
            }
        });
        EXPECT_EQ(error, c.error);
        onEngine([&] {
            EXPECT_EQ(stream->config(), SendStream::Config());
            EXPECT_FALSE(stream->hasCaptureModuleForTesting());
        });
        EXPECT_FALSE(kitStream());
    }
}

TEST_F(SendStreamTest, WatchdogFallsBackThenGivesUp) {
    struct Case {
        const char* name;
        bool confirmedSettings;
        std::vector<const char*> secondRound;
    };
    const Case cases[] = {
        {"no confirmed settings: the engine step",
         false,
         {"Trying to find alternative capture engine to check", "Alternative capture engine wasn't found"}},
        {"confirmed settings: nothing left", true, {"All capture failbacks have been done"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onEngine([&] {
            stream->stop();
            stream = std::make_shared<SendStream>(host);
            host.failures.clear();
        });
        if (c.confirmedSettings) {
            Engine::instance()->setConfirmedCaptureSettings(0, RawFormat::YUY2);
            onEngine([] {});
        }
        script->stalled = true;
        cvn::testing::LogCapture log;
        start(cameraConfig());
        ticks(4);
        EXPECT_EQ(linesWith(log, "No picture alarm"), 0);
        ticks(1);
        EXPECT_TRUE(
            log.contains(Log::FLT, "No picture alarm for channel(id=5) with device(Desk Cam) captured=0, skipped=0"));
        EXPECT_TRUE(log.contains(Log::EVT, "Trying to find alternative capability to check"));
        EXPECT_EQ(linesWith(log, "Starting capture module with native capability"), 2);
        onEngine([&] { EXPECT_TRUE(stream->hasCaptureModuleForTesting()); });

        ticks(5);
        for (const char* line : c.secondRound) {
            EXPECT_TRUE(log.contains(Log::EVT, line)) << line;
        }
        EXPECT_TRUE(log.contains(Log::EVT, "Capture device(Desk Cam) capabilities("));
        EXPECT_TRUE(log.contains(Log::EVT, "capability#0: capability(w=1280, h=720"));
        onEngine([&] {
            EXPECT_FALSE(stream->hasCaptureModuleForTesting());
            ASSERT_EQ(host.failures.size(), 1u);
            EXPECT_EQ(host.failures[0].first.id, "cam-1");
            EXPECT_EQ(host.failures[0].second, cameraConfig().captureCapability);
        });
        script->stalled = false;
    }
}

// A camera that fails while the watchdog re-opens it ends the stream's capture the same way as one that never shows
// a picture: the channel hears of it and the failure goes no further.
TEST_F(SendStreamTest, CameraFailingInTheFallBackIsReportedToTheChannel) {
    script->stalled = true;
    cvn::testing::LogCapture log;
    start(cameraConfig());
    script->refuseStart = true;
    ticks(5);
    EXPECT_TRUE(
        log.contains(Log::FLT, "Capture failback failure: Failed to start capture module for device [Desk Cam,cam-1]"));
    EXPECT_TRUE(log.contains(Log::EVT, "Capture device(Desk Cam) capabilities(2):"));
    onEngine([&] {
        EXPECT_FALSE(stream->hasCaptureModuleForTesting());
        ASSERT_EQ(host.failures.size(), 1u);
        EXPECT_EQ(host.failures[0].first.id, "cam-1");
        EXPECT_EQ(host.failures[0].second, cameraConfig().captureCapability);
    });
    // The camera stays closed: later ticks try nothing more.
    ticks(5);
    EXPECT_EQ(linesWith(log, "Trying to find alternative"), 1);
    EXPECT_EQ(script->starts.load(), 1);
}

TEST_F(SendStreamTest, CameraThatShowsPicturesRaisesNoAlarm) {
    cvn::testing::LogCapture log;
    start(cameraConfig());
    ASSERT_TRUE(waitFor([&] { return script->delivered.load() > 5; }));
    ticks(10);
    EXPECT_FALSE(log.contains(Log::FLT, "No picture alarm"));
    EXPECT_EQ(script->starts.load(), 1);
}

TEST_F(SendStreamTest, ExternalStillFrameGoesOutOncePerTick) {
    cvn::testing::LogCapture log;
    const uint32_t width = 640;
    const uint32_t height = 360;
    auto pixels = std::make_shared<std::vector<uint8_t>>(width * height * 3 / 2, 0x80);
    SendStream::Config config = cameraConfig();
    config.device = Device();
    config.captureCapability = DevCapability();
    config.externalCapture = true;
    config.externalCapability = DevCapability(Size(width, height), 30, RawFormat::I420);
    config.externalFrame = vz::ViE::FrameBuffer(pixels, RawFormat::I420, width, height);
    flows(0b001);
    start(config);
    ASSERT_TRUE(kitStream());
    const auto encoded = [&] {
        std::array<vz::ViE::StreamStats, 3> layers{};
        vz::ViE::CaptureStats capture;
        onEngine([&] { stream->getStats(layers, capture); });
        return layers[0].keyFrames + layers[0].deltaFrames;
    };
    // The still frame pushed at opening meets a capturer that is not running yet.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(encoded(), 0u);
    for (uint32_t tick = 1; tick <= 6; ++tick) {
        // The ticks stand for the watchdog's second: the capture module stamps frames in milliseconds and the
        // capturer drops one no newer than the last, so two ticks must not fall in the same millisecond.
        std::this_thread::sleep_for(2ms);
        ticks(1);
        ASSERT_TRUE(waitFor([&] { return encoded() == tick; })) << tick << ": " << encoded() << " encoded";
    }
    EXPECT_FALSE(log.contains(Log::FLT, "No picture alarm"));
    EXPECT_FALSE(log.contains(Log::FLT, "Found capturing mismatch"));

    // Application frames take the same way; without an external module they are refused.
    EXPECT_TRUE(stream->onExternalCaptureFrame(pixels->data(), pixels->size(), RawFormat::I420, width, height));
    onEngine([&] { stream->stop(); });
    EXPECT_FALSE(stream->onExternalCaptureFrame(pixels->data(), pixels->size(), RawFormat::I420, width, height));
}

}  // namespace send_stream_test
