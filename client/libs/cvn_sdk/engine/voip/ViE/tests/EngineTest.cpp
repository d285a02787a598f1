#include "cvn_vie/Engine.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_platform_mediakit/VideoCapture.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_vie/Channel.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using cvn::testing::eventually;
using mediakit::VideoCaptureCapability;
using vz::ViE::Device;
using vz::ViE::Engine;

struct EngineCamera {
    std::string id;
    std::string name;
    std::vector<VideoCaptureCapability> modes;
};

// Cameras as the platform would list them.
class EngineCameraInfo final : public mediakit::VideoCaptureDeviceInfo {
public:
    explicit EngineCameraInfo(std::vector<EngineCamera> cameras) : m_cameras(std::move(cameras)) {}

    uint32_t NumberOfDevices() override { return uint32_t(m_cameras.size()); }
    int32_t GetDeviceName(uint32_t index, char* name, uint32_t nameLength, char* uniqueId, uint32_t uniqueIdLength,
                          char*, uint32_t) override {
        if (index >= m_cameras.size()) return -1;
        std::strncpy(name, m_cameras[index].name.c_str(), nameLength);
        std::strncpy(uniqueId, m_cameras[index].id.c_str(), uniqueIdLength);
        return 0;
    }
    int32_t NumberOfCapabilities(const char* uniqueId) override {
        const EngineCamera* c = find(uniqueId);
        return c ? int32_t(c->modes.size()) : -1;
    }
    int32_t GetCapability(const char* uniqueId, uint32_t index, VideoCaptureCapability& capability) override {
        const EngineCamera* c = find(uniqueId);
        if (!c || index >= c->modes.size()) return -1;
        capability = c->modes[index];
        return 0;
    }
    int32_t GetOrientation(const char*, mediakit::VideoRotation& orientation) override {
        orientation = mediakit::kVideoRotation_0;
        return 0;
    }
    int32_t GetBestMatchedCapability(const char*, const VideoCaptureCapability&, VideoCaptureCapability&) override {
        return -1;
    }
    int32_t DisplayCaptureSettingsDialogBox(const char*, const char*, void*, uint32_t, uint32_t) override { return -1; }

private:
    const EngineCamera* find(const char* id) const {
        for (const EngineCamera& c : m_cameras)
            if (c.id == id) return &c;
        return nullptr;
    }
    std::vector<EngineCamera> m_cameras;
};

VideoCaptureCapability cameraMode(int w, int h, int fps) {
    VideoCaptureCapability c;
    c.width = w;
    c.height = h;
    c.maxFPS = fps;
    c.videoType = mediakit::VideoType::kI420;
    return c;
}

// Keeps the configurations it was asked for and makes no call.
class ConfigRecordingFactory final : public mediakit::CallFactory {
public:
    explicit ConfigRecordingFactory(std::vector<mediakit::CallConfig>* seen) : m_seen(seen) {}
    std::unique_ptr<mediakit::Call> CreateCall(const mediakit::CallConfig& config) override {
        m_seen->push_back(config);
        return nullptr;
    }

private:
    std::vector<mediakit::CallConfig>* m_seen;
};

std::string threadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

class ViEEngineTest : public ::testing::Test {
protected:
    ViEEngineTest() { cameras({{"usb-a", "Cam A", {cameraMode(640, 480, 30)}}}); }
    ~ViEEngineTest() override {
        Engine::destroy();
        Engine::setStartupWaitForTesting(0ms);
        Engine::setStartupWorkForTesting(nullptr);
        Engine::setCallFactoryForTesting(nullptr);
        Engine::setTimerQueueForTesting(nullptr);
        mediakit::VideoCaptureFactory::SetDeviceInfoMaker({});
        for (const char* name : {"QX_BITRATE_720P", "QX_BITRATE_360P", "QX_BITRATE_180P"}) unsetenv(name);
    }
    void cameras(std::vector<EngineCamera> list) {
        mediakit::VideoCaptureFactory::SetDeviceInfoMaker([list] { return std::make_unique<EngineCameraInfo>(list); });
    }
    static std::vector<std::string> names(const std::vector<Device>& devices) {
        std::vector<std::string> out;
        for (const auto& d : devices) out.push_back(d.name);
        return out;
    }
    // Runs work on the engine thread and waits for it.
    static void onEngine(Engine& engine, std::function<void()> work) {
        std::promise<void> done;
        boost::asio::post(engine.ioService(), [&] {
            work();
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
    }
    void manualClock() {
        Engine::setTimerQueueForTesting([this](boost::asio::io_context& io) -> std::unique_ptr<ASIO::ITimerQueue> {
            auto queue = std::make_unique<cvn::testing::ManualTimerQueue>(io);
            timers = queue.get();
            return queue;
        });
    }
    // Owned by the engine.
    cvn::testing::ManualTimerQueue* timers = nullptr;
};

}  // namespace

TEST_F(ViEEngineTest, SecondCreateAndStartChangeNothing) {
    cvn::testing::LogCapture log;
    Engine::create({"Cam B"});
    const auto engine = Engine::instance();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->isStarted());
    Engine::create({"Cam A"});
    EXPECT_EQ(Engine::instance(), engine);
    EXPECT_TRUE(Engine::isDeviceBlocked("Cam B"));
    EXPECT_FALSE(Engine::isDeviceBlocked("Cam A"));
    EXPECT_FALSE(Engine::isDeviceBlocked("cam b"));

    engine->start();
    EXPECT_TRUE(log.contains(Log::WRN, "[ViE] Already started"));
    std::string thread;
    onEngine(*engine, [&] { thread = threadName(); });
    EXPECT_EQ(thread, "  VIE  ");

    Engine::destroy();
    EXPECT_FALSE(Engine::instance());
    EXPECT_FALSE(engine->isStarted());
    EXPECT_TRUE(log.contains(Log::EVT, "[ViE] Stopped"));
}

TEST_F(ViEEngineTest, DevicesSkipBlockedOnesAndFollowDeviceChanges) {
    cameras({{"usb-a", "Cam A", {cameraMode(640, 480, 30), cameraMode(1280, 720, 30)}},
             {"usb-b", "Blocked Cam", {cameraMode(640, 480, 30)}}});
    Engine::create({"Blocked Cam"});
    const auto engine = Engine::instance();
    EXPECT_EQ(names(engine->devices()), std::vector<std::string>{"Cam A"});
    const auto capabilities = engine->devCapabilities(Device("usb-a", "Cam A"));
    ASSERT_EQ(capabilities.size(), 2u);
    EXPECT_EQ(capabilities[0].size.width, 1280u);
    for (const Device& invalid : {Device(), Device("usb-a", ""), Device("", "Cam A")})
        EXPECT_TRUE(engine->devCapabilities(invalid).empty());

    // The list is built once; a new camera shows only after the change is reported.
    cameras({{"usb-a", "Cam A", {cameraMode(640, 480, 30)}}, {"usb-c", "Cam C", {cameraMode(640, 480, 30)}}});
    EXPECT_EQ(names(engine->devices()), std::vector<std::string>{"Cam A"});
    cvn::testing::LogCapture log;
    engine->onNewDeviceFound();
    EXPECT_TRUE(log.contains(Log::EVT, "New video devices has been found"));
    EXPECT_EQ(names(engine->devices()), (std::vector<std::string>{"Cam A", "Cam C"}));
}

TEST_F(ViEEngineTest, WaitedRequestsOnAnEngineThreadAreRefused) {
    Engine::create();
    const auto engine = Engine::instance();
    std::vector<Device> inner{Device("x", "y")};
    cvn::testing::LogCapture log;
    onEngine(*engine, [&] {
        inner = engine->devices();
        engine->onNewDeviceFound();
    });
    EXPECT_TRUE(inner.empty());
    EXPECT_TRUE(log.contains(Log::FLT, "devices() refused: called on an engine thread"));
    EXPECT_TRUE(log.contains(Log::FLT, "onNewDeviceFound() refused: called on an engine thread"));
    EXPECT_EQ(names(engine->devices()), std::vector<std::string>{"Cam A"});
}

TEST_F(ViEEngineTest, ChannelIdsGrowAcrossFailuresAndChannelsLeaveTheRegistry) {
    Engine::create();
    const auto engine = Engine::instance();
    cvn::testing::LogCapture log;
    auto first = engine->createChannel();
    engine->failChannelsForTesting(true);
    EXPECT_FALSE(engine->createChannel());
    EXPECT_TRUE(log.contains(Log::FLT, "Failed to create a channel: video engine refused the channel"));
    engine->failChannelsForTesting(false);
    auto third = engine->createChannel();
    ASSERT_TRUE(first && third);
    EXPECT_EQ(first->id(), 1u);
    EXPECT_EQ(third->id(), 3u);

    first.reset();
    EXPECT_FALSE(log.contains(Log::FLT, "doesn't exist"));
    engine->destroyChannel(1);
    EXPECT_TRUE(log.contains(Log::FLT, "Channel with ID=1 doesn't exist"));
}

TEST_F(ViEEngineTest, TickReachesRegisteredChannelsAndKeepsArmingWithoutThem) {
    manualClock();
    Engine::create();
    const auto engine = Engine::instance();
    ASSERT_NE(timers, nullptr);
    const auto tick = [&] {
        timers->advance(1000);
        onEngine(*engine, [] {});
    };
    EXPECT_EQ(timers->pendingWaits(), 1u);
    tick();
    EXPECT_EQ(timers->pendingWaits(), 1u);

    auto a = engine->createChannel();
    auto b = engine->createChannel();
    tick();
    tick();
    EXPECT_EQ(a->timerEventsForTesting(), 2);
    EXPECT_EQ(b->timerEventsForTesting(), 2);
    timers->advance(999);
    onEngine(*engine, [] {});
    EXPECT_EQ(a->timerEventsForTesting(), 2);

    // A channel released on the engine thread inside a tick's turn leaves the registry without a deadlock.
    onEngine(*engine, [&] { b.reset(); });
    tick();
    EXPECT_EQ(a->timerEventsForTesting(), 3);
    EXPECT_EQ(timers->pendingWaits(), 1u);
}

TEST_F(ViEEngineTest, CallBitratesFollowTheThreeLayersMaxima) {
    struct Case {
        const char* name;
        const char* b720;
        const char* b360;
        const char* b180;
        int min;
        int startAndMax;
    };
    // Default maxima 700 + 400 + 240 kbit/s.
    const Case cases[] = {
        {"defaults", nullptr, nullptr, nullptr, 1474000, 1608000},
        {"overridden", "1500", "500", "200", 2420000, 2640000},
    };
    std::vector<mediakit::CallConfig> seen;
    Engine::setCallFactoryForTesting([&] { return std::make_unique<ConfigRecordingFactory>(&seen); });
    Engine::create();
    const auto engine = Engine::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::pair<const char*, const char*> vars[] = {
            {"QX_BITRATE_720P", c.b720}, {"QX_BITRATE_360P", c.b360}, {"QX_BITRATE_180P", c.b180}};
        for (const auto& [name, value] : vars)
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        seen.clear();
        onEngine(*engine, [&] { engine->createCall(); });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].bitrate_config.min_bitrate_bps, c.min);
        EXPECT_EQ(seen[0].bitrate_config.start_bitrate_bps, c.startAndMax);
        EXPECT_EQ(seen[0].bitrate_config.max_bitrate_bps, c.startAndMax);
        EXPECT_NE(seen[0].event_log, nullptr);
    }
}

TEST_F(ViEEngineTest, CallsOfTheKitItselfCarryVideo) {
    // Swallows what the stream sends.
    class Sink final : public mediakit::Transport {
    public:
        bool SendRtp(const uint8_t*, size_t, const mediakit::PacketOptions&) override { return true; }
        bool SendRtcp(const uint8_t*, size_t) override { return true; }
    } sink;
    Engine::create();
    const auto engine = Engine::instance();
    std::unique_ptr<mediakit::Call> call;
    onEngine(*engine, [&] { call = engine->createCall(); });
    ASSERT_NE(call, nullptr);
    mediakit::VideoSendStream::Config config;
    config.send_transport = &sink;
    config.layers.push_back({0x56341230, 320, 180, 100, 30});
    mediakit::VideoSendStream* stream = call->CreateVideoSendStream(config);
    EXPECT_NE(stream, nullptr);
    if (stream) call->DestroyVideoSendStream(stream);
}

TEST_F(ViEEngineTest, ConfirmedCaptureSettingsAreKeptOnceStarted) {
    Engine engine;  // never started
    engine.setConfirmedCaptureSettings(0, vz::ViE::RawFormat::I420);
    EXPECT_FALSE(engine.hasConfirmedCaptureSettings());

    Engine::create();
    const auto started = Engine::instance();
    cvn::testing::LogCapture log;
    started->setConfirmedCaptureSettings(0, vz::ViE::RawFormat::Unknown);
    onEngine(*started, [] {});
    EXPECT_FALSE(started->hasConfirmedCaptureSettings());
    started->setConfirmedCaptureSettings(0, vz::ViE::RawFormat::I420);
    onEngine(*started, [] {});
    EXPECT_TRUE(started->hasConfirmedCaptureSettings());
    started->setConfirmedCaptureSettings(0, vz::ViE::RawFormat::I420);
    onEngine(*started, [] {});
    int updates = 0;
    for (const auto& line : log.lines())
        if (line.text.find("Updating confimed capture settings") == 0) ++updates;
    EXPECT_EQ(updates, 2);
    EXPECT_TRUE(log.contains(Log::EVT, "Updating confimed capture settings: (0,Unknown) => (0,I420)"));
}

TEST_F(ViEEngineTest, FailedStartUpReturnsAtOnceAndKeepsServingPostedWork) {
    Engine::setStartupWorkForTesting([] { throw std::runtime_error("kit refused"); });
    cvn::testing::LogCapture log;
    Engine::create();
    const auto engine = Engine::instance();
    EXPECT_FALSE(log.contains(Log::WRN, "[ViE] Starting timeout"));
    EXPECT_TRUE(log.contains(Log::FLT, "kit refused"));
    EXPECT_FALSE(engine->isStarted());
    EXPECT_TRUE(engine->devices().empty());
    bool ran = false;
    onEngine(*engine, [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(ViEEngineTest, StalledStartUpIsServedByTheBackupThreadUntilThePrimaryRuns) {
    manualClock();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Engine::setStartupWaitForTesting(20ms);
    Engine::setStartupWorkForTesting([released] { released.wait_for(30s); });
    cvn::testing::LogCapture log;

    Engine::create();
    const auto engine = Engine::instance();
    EXPECT_TRUE(log.contains(Log::WRN, "[ViE] Starting timeout"));
    EXPECT_FALSE(engine->isStarted());
    EXPECT_TRUE(engine->devices().empty());  // answered at once while starting
    std::string thread;
    onEngine(*engine, [&] { thread = threadName(); });
    EXPECT_EQ(thread, " VIE#2 ");

    release.set_value();
    ASSERT_TRUE(eventually([&] { return log.contains(Log::EVT, "Backup thread terminated"); }));
    EXPECT_TRUE(engine->isStarted());
    EXPECT_EQ(names(engine->devices()), std::vector<std::string>{"Cam A"});
    EXPECT_EQ(log.firstMissingInOrder({"Started backup thread", "Interrupting backup thread...",
                                       "Backup thread is interrupted", "Interrupted backup thread",
                                       "Terminating backup thread...", "Backup thread terminated"}),
              "");
    EXPECT_TRUE(eventually([&] { return log.contains(Log::EVT, "Backup thread is stopped"); }));
    onEngine(*engine, [&] { thread = threadName(); });
    EXPECT_EQ(thread, "  VIE  ");
    EXPECT_EQ(timers->pendingWaits(), 1u);
}

TEST_F(ViEEngineTest, StopOnAnEngineThreadIsRefusedAndTheOwnersStopEndsTheEngine) {
    Engine::create();
    const auto engine = Engine::instance();
    cvn::testing::LogCapture log;
    onEngine(*engine, [&] { engine->stop(); });
    EXPECT_TRUE(log.contains(Log::FLT, "[ViE] stop() refused: called on an engine thread"));
    EXPECT_TRUE(engine->isStarted());
    EXPECT_EQ(names(engine->devices()), std::vector<std::string>{"Cam A"});
    Engine::destroy();
    EXPECT_FALSE(Engine::instance());
    EXPECT_FALSE(engine->isStarted());
    EXPECT_TRUE(engine->devices().empty());
}

TEST_F(ViEEngineTest, StopDuringAStalledStartUpLeavesThePrimaryThreadBehind) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Engine::setStartupWaitForTesting(20ms);
    Engine::setStartupWorkForTesting([released] { released.wait_for(30s); });
    Engine::create();
    const auto engine = Engine::instance();
    const auto before = std::chrono::steady_clock::now();
    Engine::destroy();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_FALSE(engine->isStarted());
    release.set_value();
    // The primary thread ends by itself once its start-up returns and never marks the stopped engine started.
    ASSERT_TRUE(eventually([&] { return engine.use_count() == 1; }));
    EXPECT_FALSE(engine->isStarted());
}
