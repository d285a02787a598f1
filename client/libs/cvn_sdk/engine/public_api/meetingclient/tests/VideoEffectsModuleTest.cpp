#include "VideoProcessingProxy.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_meetingclient/rz/capture/VideoEffects.h"
#include "cvn_platform_effects/AddonServer.h"
#include "cvn_platform_effects_exchange/Exchange.h"
#include "cvn_platform_effects_exchange/Segment.h"
#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_videoprocessing/rz/VideoProcessing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rz::video_effects_module_test {

using Handler = CaptureHandler<VideoProcessing::I420FrameBuffer>;

// The process has one add-on client: every case serves this name.
const std::string& endpointName() {
    static const std::string name = "cvn-effects-module-" + std::to_string(::getpid());
    return name;
}

class RecordingListener final : public VideoNotificationsNullDelegate {
public:
    void videoEffectsStarted() override { add("started"); }
    void videoEffectsStopped() override { add("stopped"); }
    void videoEffectsStartFailed(int code) override { add("failed(" + std::to_string(code) + ")"); }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::exchange(m_calls, {});
    }

private:
    void add(std::string call) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(std::move(call));
    }
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// The stand-in add-on in this process, serving on a thread of its own once asked.
class InProcessAddon {
public:
    InProcessAddon() : m_server(endpointName(), {}, {}) {
        std::string error;
        EXPECT_TRUE(m_server.open(error)) << error;
    }
    ~InProcessAddon() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    void serve() {
        m_thread = std::thread([this] { m_server.run(m_stop); });
    }

private:
    cvn::effects::AddonServer m_server;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A camera picture: grey with a mid-level Y of 100.
std::shared_ptr<mediakit::I420Buffer> cameraFrame() {
    auto frame = mediakit::I420Buffer::Create(320, 240);
    std::fill_n(frame->MutableDataY(), 320 * 240, 100);
    std::fill_n(frame->MutableDataU(), 160 * 120, 128);
    std::fill_n(frame->MutableDataV(), 160 * 120, 128);
    return frame;
}

class VideoEffectsModuleTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Back to no effect and no dump, as the next case expects.
        m_module->setState({0, "", 0});
        Handler::instance()->stopDump();
        Handler::instance()->enableVideoProcessing(false);
    }
    void SetUp() override { m_listener.take(); }
    void configure() { ASSERT_TRUE(m_module->configure({endpointName(), &m_listener, false})); }

    // The module keeps the listener it was configured with beyond a case.
    static RecordingListener& listener() {
        static RecordingListener recording;
        return recording;
    }
    RecordingListener& m_listener = listener();
    boost::shared_ptr<VideoProcessing::FrameProcessor> m_module = VideoProcessing::getVideoEffects();
};

// Runs first: nothing in this process has made the add-on client yet.
TEST_F(VideoEffectsModuleTest, EffectsBeforeConfigureAreRefused) {
    cvn::testing::LogCapture log;
    EXPECT_FALSE(m_module->isInitialized());
    EXPECT_FALSE(m_module->setState({2, "", 0}));
    EXPECT_TRUE(log.contains(Log::FLT, "[effects] VideoEffects client not initialized, use Configure method first"));
    EXPECT_FALSE(m_module->isIdle(0));
    EXPECT_EQ(m_module->getError(), 0);
    EXPECT_TRUE(m_listener.take().empty());
}

TEST_F(VideoEffectsModuleTest, TheModuleIsOneNamedComponent) {
    EXPECT_EQ(VideoProcessing::getVideoEffects(), m_module);
    EXPECT_STREQ(dynamic_cast<SdkModule&>(*m_module).moduleName(), "video_effect");
    EXPECT_FALSE(m_module->process({}, {}, vz::ViE::RawFormat::I420, vz::ViE::CaptureRotation::R0));
}

TEST_F(VideoEffectsModuleTest, FramesPassOrDropByState) {
    const auto dumpDir = std::filesystem::temp_directory_path() / ("cvn-effects-dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dumpDir);
    Handler* handler = Handler::instance();
    std::unique_ptr<InProcessAddon> addon;

    struct Case {
        const char* name;
        std::function<void()> setup;
        bool sent;
        bool changed;
        bool available;  // dumping or processing
    };
    const Case cases[] = {
        {"nothing on", [] {}, true, false, false},
        {"dump only",
         [&] {
             handler->configureVideoDump({dumpDir.string(), "fx_"});
             ASSERT_TRUE(handler->writeDump());
         },
         true, false, true},
        {"configured, not started", [&] { configure(); }, false, false, true},
        {"started, add-on silent",
         [&] {
             addon = std::make_unique<InProcessAddon>();
             ASSERT_TRUE(m_module->setState({4, "", 0}));
         },
         false, false, true},
        {"started, add-on serving",
         [&] {
             // The frame left unanswered is either taken back or answered late; either way a processed picture
             // goes out.
             addon->serve();
         },
         true, true, true},
        {"effect off again",
         [&] {
             ASSERT_TRUE(m_module->setState({0, "", 0}));
         },
         true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        const auto frame = cameraFrame();
        EXPECT_EQ(handler->onCapturedVideoFrame(frame.get(), 42), c.sent);
        // The person mask replaces the grey picture in place.
        EXPECT_EQ(frame->DataY()[0] != 100, c.changed);
        EXPECT_EQ(handler->isAvailable(), c.available);
    }
    handler->stopDump();
    EXPECT_FALSE(handler->isAvailable());
    // The dump holds every frame that reached the handler while it ran: the header and five pictures.
    size_t bytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dumpDir)) bytes += entry.file_size();
    EXPECT_EQ(bytes, 140u + 5u * 320u * 240u * 3u / 2u);
    std::filesystem::remove_all(dumpDir);
}

TEST_F(VideoEffectsModuleTest, StartAndStopNotifyTheListener) {
    configure();
    {
        // No add-on: its segments are missing.
        EXPECT_FALSE(m_module->setState({2, "", 0}));
        EXPECT_EQ(m_listener.take(), std::vector<std::string>{"failed(3)"});
        EXPECT_EQ(m_module->getError(), 3);
    }
    InProcessAddon addon;
    addon.serve();
    cvn::testing::LogCapture log;
    EXPECT_TRUE(m_module->setState({2, "", 0}));
    EXPECT_TRUE(log.contains(Log::INF, "[effects] use internal processing by VoIP client capture callback"));
    // Another effect while started: written, no restart and no second notice.
    EXPECT_TRUE(m_module->setState({3, "/backgrounds/beach.jpg", 0}));
    EXPECT_EQ(m_listener.take(), std::vector<std::string>{"started"});
    EXPECT_TRUE(m_module->setState({0, "", 0}));
    EXPECT_TRUE(m_module->setState({0, "", 0}));
    EXPECT_EQ(m_listener.take(), (std::vector<std::string>{"stopped", "stopped"}));
    EXPECT_FALSE(m_module->isIdle(3600));
}

TEST_F(VideoEffectsModuleTest, InternalCapturingChoosesWhoFeedsTheFrames) {
    configure();
    Handler* handler = Handler::instance();
    EXPECT_EQ(m_module->enableInternalCapturing(false), nullptr);
    EXPECT_TRUE(handler->useExternalProcessing());
    handler->enableVideoProcessing(false);
    EXPECT_FALSE(handler->useExternalProcessing()) << "only while processing is on";
    EXPECT_EQ(m_module->enableInternalCapturing(true), handler);
    handler->enableVideoProcessing(true);
    EXPECT_FALSE(handler->useExternalProcessing());
}

TEST(VideoEffectsModuleDetachTest, ADestroyedModuleLeavesNoProcessorBehind) {
    auto proxy = std::make_unique<VideoProcessingProxy>();
    proxy->configure({endpointName(), nullptr, false});
    proxy.reset();
    Handler::instance()->enableVideoProcessing(true);
    // Processing on without a processor: the frame is dropped, nothing is reached through a dangling pointer.
    const auto frame = cameraFrame();
    EXPECT_FALSE(Handler::instance()->onCapturedVideoFrame(frame.get(), 1));
    Handler::instance()->enableVideoProcessing(false);
    // The module of the process routes its frames again.
    VideoProcessing::getVideoEffects()->configure({endpointName(), nullptr, false});
    Handler::instance()->enableVideoProcessing(false);
}

}  // namespace rz::video_effects_module_test
