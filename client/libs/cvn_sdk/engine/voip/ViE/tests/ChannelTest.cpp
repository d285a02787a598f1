#include "cvn_vie/Channel.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mediakit/Transport.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_vie/Engine.h"

#include "cvn_vie_testing/CameraTesting.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace channel_test {

using namespace std::chrono_literals;
using vz::ViE::Channel;
using vz::ViE::DevCapability;
using vz::ViE::Device;
using vz::ViE::Engine;
using vz::ViE::RawFormat;
using vz::ViE::Size;

void onEngine(const std::function<void()>& work) {
    std::promise<void> done;
    boost::asio::post(Engine::instance()->ioService(), [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

bool waitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A started engine whose one-second tick the test drives, over one scripted camera.
class ChannelTest : public ::testing::Test {
protected:
    ChannelTest() {
        script->cameras.push_back({"cam-1", "Desk Cam"});
        vie_camera_testing::install(script);
        Engine::setTimerQueueForTesting([this](boost::asio::io_context& io) -> std::unique_ptr<ASIO::ITimerQueue> {
            auto queue = std::make_unique<cvn::testing::ManualTimerQueue>(io);
            timers = queue.get();
            return queue;
        });
        Engine::create();
        channel = Engine::instance()->createChannel();
    }
    ~ChannelTest() override {
        channel.reset();
        Engine::destroy();
        Engine::setTimerQueueForTesting(nullptr);
        vie_camera_testing::install(nullptr);
    }
    static Channel::Config cameraConfig() {
        Channel::Config c;
        c.captureDevice = Device("cam-1", "Desk Cam");
        c.captureCapability = DevCapability(Size(1280, 720), 30, RawFormat::YUY2);
        c.sessionId = 0x0123456;
        return c;
    }
    void seconds(int n) {
        for (int i = 0; i < n; ++i) {
            timers->advance(1000);
            onEngine([] {});
        }
    }

    std::shared_ptr<vie_camera_testing::CameraScript> script = std::make_shared<vie_camera_testing::CameraScript>();
    cvn::testing::ManualTimerQueue* timers = nullptr;  // owned by the engine
    std::shared_ptr<Channel> channel;
};

TEST_F(ChannelTest, FirstSetupMakesTheCallOnlyLaterOnesApplyDifferences) {
    channel->setup(Channel::Config());
    EXPECT_TRUE(channel->hasCallForTesting());
    EXPECT_EQ(script->starts.load(), 0);

    cvn::testing::LogCapture log;
    channel->setup(Channel::Config());
    EXPECT_TRUE(log.lines().empty());

    channel->setup(cameraConfig());
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1) got sessionID=1193046"));
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1) updated send quality to 0"));
    EXPECT_EQ(script->starts.load(), 1);
    EXPECT_EQ(channel->sessionId(), 0x0123456u);
    // The self view shows the camera.
    EXPECT_TRUE(waitFor([&] { return channel->sendStreamForTesting().frame() != nullptr; }));

    Channel::Config noCamera = cameraConfig();
    noCamera.captureDevice = Device();
    channel->setup(noCamera);
    EXPECT_FALSE(script->running);
    EXPECT_EQ(channel->sendQualityForTesting(), -1);
}

TEST_F(ChannelTest, SilentCameraIsReportedThroughTheEngineTick) {
    std::promise<std::pair<Device, DevCapability>> reported;
    Channel::Notices notices;
    notices.startFailure = [&](const Device& device, const DevCapability& capability, bool) {
        reported.set_value({device, capability});
    };
    channel->setNotices(std::move(notices));
    script->stalled = true;
    channel->setup(cameraConfig());
    seconds(10);
    auto failure = reported.get_future();
    ASSERT_EQ(failure.wait_for(0s), std::future_status::ready);
    const auto [device, capability] = failure.get();
    EXPECT_EQ(device.id, "cam-1");
    EXPECT_EQ(capability, cameraConfig().captureCapability);
    EXPECT_FALSE(script->running);
    EXPECT_EQ(script->starts.load(), 2);  // opened, then again with another mode
}

TEST_F(ChannelTest, PictureNoticesCollapseUntilTheFramesAreTaken) {
    std::atomic<int> notices{0};
    Channel::Notices handlers;
    handlers.framesAvailable = [&] { ++notices; };
    channel->setNotices(std::move(handlers));
    channel->setup(cameraConfig());
    const auto pictureAndTick = [&] {
        const uint32_t before = script->delivered.load();
        EXPECT_TRUE(waitFor([&] { return script->delivered.load() > before + 1; }));
        seconds(1);
    };
    pictureAndTick();
    EXPECT_EQ(notices.load(), 1);

    // Taking the frames lets the next pictures announce again; until the taker says it is done they wait.
    std::map<uint32_t, std::shared_ptr<vz::ViE::Frame>> frames;
    unsigned mask = 0;
    channel->renderFrames(frames, mask);
    ASSERT_EQ(frames.count(256), 1u) << "the self view";
    EXPECT_EQ(frames[256]->buffer().width(), 1280u);
    pictureAndTick();
    pictureAndTick();
    EXPECT_EQ(notices.load(), 1) << "one notice outstanding at most";

    // The user interface holds the self view's picture while it draws it.
    const auto held = channel->lockRenderFrame(256);
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held->strideBuffer(vz::ViE::Frame::Y), nullptr);
    EXPECT_EQ(held->strideSize(vz::ViE::Frame::Y), 1280);
    channel->unlockRenderFrame(held);
    EXPECT_EQ(channel->lockRenderFrame(7), nullptr) << "no such tile";
    channel->onVideoFramesAnnounced();
    EXPECT_EQ(notices.load(), 2) << "the collapsed ones, once";
    channel->onVideoFramesAnnounced();
    EXPECT_EQ(notices.load(), 2);
}

TEST_F(ChannelTest, UnknownSourceIsAskedForAKeyFrameOnceASecond) {
    // What the channel sends towards the server.
    class Wire final : public mediakit::Transport {
    public:
        bool SendRtp(const uint8_t*, size_t, const mediakit::PacketOptions&) override { return true; }
        bool SendRtcp(const uint8_t* packet, size_t length) override {
            // A receiver report, then the picture-loss indication for the source.
            if (length >= 20 && packet[9] == 206 && packet[16] == 0x00 && packet[17] == 0x34) ++requests;
            return true;
        }
        std::atomic<int> requests{0};
    } wire;
    Channel::Config c;
    c.sessionId = 0x0123456;
    c.videoActive = true;
    channel->setup(c);
    onEngine([&] { channel->setTransport(&wire, false); });
    // A delta frame of slot 0 under our tag from presenter 1234.
    const uint8_t delta[] = {0x81, 0x78, 0,    1,    0,    0,    0,    1,    0x00, 0x34, 0x01, 0x05,
                             0,    0,    0x04, 0xD2, 0x10, 0x01, 0x00, 0x00, 0,    0,    0};
    const auto deltas = [&](int n) {
        onEngine([&] {
            for (int i = 0; i < n; ++i) channel->onIncomingRTP(delta, int(sizeof(delta)));
        });
    };
    struct Step {
        int packets;
        int ticks;
        int requests;
    };
    // Each row: packets, then ticks; the requests sent by then.
    const Step steps[] = {{5, 0, 1}, {5, 1, 1}, {5, 0, 2}, {0, 1, 2}, {0, 1, 2}, {1, 0, 3}};
    for (const Step& step : steps) {
        deltas(step.packets);
        seconds(step.ticks);
        EXPECT_EQ(wire.requests.load(), step.requests);
    }
    EXPECT_EQ(channel->receiveStreamForTesting(0), nullptr);
    onEngine([&] { channel->setTransport(nullptr, false); });
}

TEST_F(ChannelTest, VideoTurnedOffLeavesABlackPlaceholderInThePresentersSlot) {
    Channel::Config c;
    c.sessionId = 0x0123456;
    c.videoActive = true;
    channel->setup(c);
    // The start of a key frame of slot 0 under our tag from presenter 1234.
    const uint8_t key[] = {0x81, 0x78, 0,    1,    0,    0,    0,    1,    0x00, 0x34, 0x01, 0x05, 0,    0,
                           0x04, 0xD2, 0x10, 0x00, 0x00, 0x00, 0x9D, 0x01, 0x2A, 0x40, 0x01, 0xB4, 0x00, 0x00};
    onEngine([&] { channel->onIncomingRTP(key, int(sizeof(key))); });
    const auto live = channel->receiveStreamForTesting(0);
    ASSERT_NE(live, nullptr);
    EXPECT_FALSE(live->source().bss);
    EXPECT_EQ(live->source().owner, 1234u);

    c.videoActive = false;
    channel->setup(c);
    const auto placeholder = channel->receiveStreamForTesting(0);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_NE(placeholder, live);
    EXPECT_TRUE(placeholder->source().bss);
    EXPECT_EQ(placeholder->source().owner, 1234u);
    EXPECT_EQ(placeholder->source().ssrc, 0x00D20400u) << "byte-swapped owner x 256 + slot";
    EXPECT_FALSE(live->isStarted());
    const auto view = placeholder->frame();
    ASSERT_NE(view, nullptr) << "the empty picture";
    EXPECT_TRUE(view->isBSFrame());

    channel->stop();
    EXPECT_EQ(channel->receiveStreamForTesting(0), nullptr) << "a stopped channel opens no placeholder";
}

TEST_F(ChannelTest, ApplicationPicturesPassOnlyInExternalMode) {
    const uint32_t width = 320;
    const uint32_t height = 180;
    std::vector<uint8_t> pixels(width * height * 3 / 2, 0x80);
    channel->setup(cameraConfig());
    EXPECT_FALSE(channel->onExternalCaptureFrame(pixels.data(), pixels.size(), RawFormat::I420, width, height));

    Channel::Config external;
    external.externalCapture = true;
    external.externalCapability = DevCapability(Size(width, height), 30, RawFormat::I420);
    channel->setup(external);
    EXPECT_FALSE(script->running);
    EXPECT_TRUE(channel->onExternalCaptureFrame(pixels.data(), pixels.size(), RawFormat::I420, width, height));

    channel->stop();
    EXPECT_FALSE(channel->onExternalCaptureFrame(pixels.data(), pixels.size(), RawFormat::I420, width, height));
}

TEST_F(ChannelTest, StoppedChannelRefusesSetupAndLeavesTheCameraClosed) {
    channel->setup(cameraConfig());
    ASSERT_TRUE(script->running);
    channel->stop();
    EXPECT_FALSE(script->running);
    EXPECT_FALSE(channel->hasCallForTesting());

    cvn::testing::LogCapture log;
    Channel::Config again = cameraConfig();
    again.sessionId = 7;
    channel->setup(again);
    EXPECT_TRUE(log.contains(Log::WRN, "Channel(id=1) can't be configured: already stopped"));
    EXPECT_FALSE(script->running);
}

TEST_F(ChannelTest, ChannelLetGoOfWithoutStopClosesItsCamera) {
    channel->setup(cameraConfig());
    ASSERT_TRUE(script->running);
    channel.reset();
    EXPECT_FALSE(script->running);
}

}  // namespace channel_test
