/*
 * Runs an AudioCheckChannel against scripted device modules and compares the reports its agent
 * collects with an exact list. Time moves in two separate places: poll advances the clock of the
 * VoIP io context and runs what became ready there, while advanceDevices lets a device module pass
 * audio inside the voice engine. A test therefore first moves the devices, which changes the
 * level, and then polls, which lets the check read it. The fixture swaps process-wide factories,
 * the io context and the resources path, and puts them back when it goes.
 */
#include "cvn_voip/AudioCheckChannel.h"

#include "TestAudioDeviceModule.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/Tone.h"
#include "cvn_voe/DeviceMonitor.h"
#include "cvn_voe/Engine.h"
#include "cvn_voe/VQEConfig.h"
#include "cvn_voip/VoIPService.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using cvn::testing::TestAudioDeviceModule;
using vz::AudioCheckChannel;
using vz::VoE::Engine;

// One agent callback as a value, so that a test compares the whole sequence, order and repeats
// included. The record callback has no end flag, so its reports carry finished as false.
struct Report {
    bool playout;
    int device;
    unsigned level;
    bool finished;

    bool operator==(const Report&) const = default;
};

// gtest prints a mismatch through this: a level 5 reading on playout device 1 before the end shows
// as "playout(1, 5, 0)".
std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << (r.playout ? "playout(" : "record(") << r.device << ", " << r.level << ", " << r.finished << ")";
}

class RecordingAgent : public vz::AudioEngine::Agent {
public:
    void onActiveSpeakerUpdated(unsigned int, unsigned int) override {}
    void onSpeechLevelsUpdated(unsigned int, unsigned int) override {}
    void onVolumeLevelsUpdated(int, int) override {}
    void onPlayoutDeviceChecked(int device, unsigned int level, bool finished) override {
        reports.push_back({true, device, level, finished});
    }
    void onRecordDeviceChecked(int device, unsigned int level) override {
        reports.push_back({false, device, level, false});
    }
    void onNoiseSuppressionFeedback(bool, bool) override {}

    std::vector<Report> reports;
};

// The VoIP io context and the voice engine, each on a manual clock; every device module made is a scripted one the
// test keeps. The welcome sound is 300 ms of a tone at level 5.
class AudioCheckChannelTest : public ::testing::Test {
protected:
    AudioCheckChannelTest() {
        vz::VoIPService::instance()->setIOServiceForTesting(&io);
        // An engine left from an earlier test goes first; the factories below have to be in place
        // before the new one is created.
        Engine::destroy();
        vz::VoE::DeviceMonitor::setSystemFactoryForTesting([] { return nullptr; });
        mediakit::AudioDeviceModule::SetFactoryForTesting([this] {
            auto adm = std::make_shared<TestAudioDeviceModule>(48000, 1, 2);
            adm->setPlayoutDevices({{"Speakers", "spk"}, {"Headset", "hs"}}, 0);
            adm->setRecordingDevices({{"Microphone", "mic"}, {"Headset", "hs"}}, 0);
            // The factory may be called from the engine's side while the test reads the list
            // through lastModule, hence the lock.
            std::lock_guard<std::mutex> guard(lock);
            modules.push_back(adm);
            return adm;
        });
        // Needed for the create call only and cleared right after it. The engine takes the queue,
        // and engineClock keeps a plain pointer that must not be used once the engine is gone.
        Engine::setTimerQueueForTesting([this](boost::asio::io_context& engineIo) {
            auto queue = std::make_unique<cvn::testing::ManualTimerQueue>(engineIo);
            engineClock = queue.get();
            return std::unique_ptr<ASIO::ITimerQueue>(std::move(queue));
        });
        Engine::create();
        Engine::setTimerQueueForTesting(nullptr);
        engine = Engine::instance();
        engine->setCodecsForTesting({{0, 8000, "PCMU", 1}});
        vz::VoE::VQEConfig plain;
        // With all processing off, the tone's amplitude alone decides the level, which lets the
        // tests expect exact readings.
        plain.ec_enabled = plain.ns_enabled = plain.agc_enabled = plain.high_pass_filter = false;
        engine->setVQEConfig(plain);
        resources = vz::VoIPService::instance()->resourcesManager().getResourcesPath();
        std::filesystem::create_directories(folder);
        vz::VoIPService::instance()->resourcesManager().init(folder.string());
        writeWelcome(300ms);
    }
    // The check goes first, and the drain runs what it left on the io context while the engine
    // still exists. The factories are cleared after the engine is destroyed, and the folder is
    // removed once nothing plays from it.
    ~AudioCheckChannelTest() override {
        check.reset();
        drain();
        Engine::destroy();
        engine.reset();
        mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
        vz::VoE::DeviceMonitor::setSystemFactoryForTesting(nullptr);
        vz::VoIPService::instance()->setIOServiceForTesting(nullptr);
        if (!resources.empty()) vz::VoIPService::instance()->resourcesManager().init(resources);
        std::filesystem::remove_all(folder);
    }

    void writeWelcome(std::chrono::milliseconds length) {
        cvn::testing::writeToneWav(folder / "welcome.wav", 16000, length, kLevel5);
    }

    // poll leaves an io context without work stopped, so each drain restarts it first. Returns the
    // number of handlers run.
    size_t drain() {
        io.restart();
        return io.poll();
    }
    // One poll of the check.
    void poll() {
        clock.advance(100);
        drain();
    }
    std::shared_ptr<TestAudioDeviceModule> lastModule() {
        std::lock_guard<std::mutex> guard(lock);
        return modules.back();
    }
    // Blocks until the engine has run the work, so the work may capture locals by reference. The
    // result type must be default constructible and assignable, which is why callers with nothing
    // to return give back 0.
    template <class Work>
    auto onEngine(Work work) {
        decltype(work()) result{};
        EXPECT_TRUE(engine->postAndWait("test", [&] { result = work(); }));
        return result;
    }
    void advanceDevices(std::chrono::milliseconds time) {
        auto adm = lastModule();
        onEngine([&] {
            adm->advance(time);
            return 0;
        });
    }
    void setInput(double amplitude) {
        auto adm = lastModule();
        onEngine([&] {
            adm->setInputTone(500, amplitude);
            return 0;
        });
    }
    // The check is held by a shared pointer because starting one that is not throws
    // std::bad_weak_ptr, as the last test shows.
    std::shared_ptr<AudioCheckChannel> makeCheck() {
        check = std::make_shared<AudioCheckChannel>();
        check->setAgent(&agent);
        return check;
    }

    // Peaks that the 0-9 scale reads as 3 and 5.
    static constexpr double kLevel3 = 3.0 * 32767 / 9;
    // 5 * 32767 / 9 is about 18204, and kLevel3 is about 10922.
    static constexpr double kLevel5 = 5.0 * 32767 / 9;

    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue clock{io};
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folder.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("audio-check-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string resources;
    std::mutex lock;
    std::vector<std::shared_ptr<TestAudioDeviceModule>> modules;
    // Owned by the engine.
    cvn::testing::ManualTimerQueue* engineClock = nullptr;
    std::shared_ptr<Engine> engine;
    RecordingAgent agent;
    std::shared_ptr<AudioCheckChannel> check;
};

// The sound lasts 300 ms. The polls read it after 0, 100, 200 and 350 ms of playback: level 0,
// level 5, level 5 again and so not reported, then level 0 with the end flag. The two polls after
// that must add nothing.
TEST_F(AudioCheckChannelTest, PlayoutCheckReportsLevelChangesAndTheEndOnce) {
    makeCheck()->checkPlayoutDevice(1);
    EXPECT_EQ(onEngine([&] { return lastModule()->selectedPlayoutDevice(); }), 2) << "the headset";
    poll();  // nothing played yet: level 0, reported as the first reading
    advanceDevices(100ms);
    poll();
    advanceDevices(100ms);
    poll();  // the same level again
    advanceDevices(150ms);
    poll();  // the sound has ended
    poll();
    poll();
    const std::vector<Report> expected = {{true, 1, 0, false}, {true, 1, 5, false}, {true, 1, 0, true}};
    EXPECT_EQ(agent.reports, expected);
    EXPECT_EQ(clock.pendingWaits(), 0u) << "the ended check polls no more";
}

TEST_F(AudioCheckChannelTest, RecordCheckReportsOnlyChangedLevels) {
    makeCheck()->checkRecordDevice(0);
    poll();
    // Level 3 is set twice: the second reading equals the first and leaves no report, so four
    // polls give three reports.
    for (double amplitude : {kLevel3, kLevel3, kLevel5}) {
        setInput(amplitude);
        advanceDevices(200ms);
        poll();
    }
    const std::vector<Report> expected = {{false, 0, 0, false}, {false, 0, 3, false}, {false, 0, 5, false}};
    EXPECT_EQ(agent.reports, expected);
}

TEST_F(AudioCheckChannelTest, PauseAndResumeOnlyTouchARecordCheck) {
    struct Case {
        bool record;
        bool pauses;
    };
    // A playout check must ignore both calls, playing on without a log line, while a record check
    // stops on pause and starts again on resume.
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.record ? "record check" : "playout check");
        c.record ? makeCheck()->checkRecordDevice(0) : makeCheck()->checkPlayoutDevice(0);
        auto adm = lastModule();
        // Looks at the module from before the pause, even after resume has made the record check
        // another one.
        const auto running = [&] { return onEngine([&] { return c.record ? adm->Recording() : adm->Playing(); }); };
        ASSERT_TRUE(running());
        cvn::testing::LogCapture log;
        check->pause();
        EXPECT_EQ(!running(), c.pauses);
        EXPECT_EQ(log.contains(Log::EVT, "Recording device's check is paused"), c.pauses);
        check->resume();
        EXPECT_EQ(log.contains(Log::EVT, "Recording device's check is resumed"), c.pauses);
        if (c.record) {
            // The recording runs again on a new channel of the player.
            EXPECT_NE(lastModule(), adm);
            EXPECT_TRUE(onEngine([&] { return lastModule()->Recording(); }));
        } else {
            EXPECT_TRUE(running());
        }
        check->stop();
    }
}

TEST_F(AudioCheckChannelTest, RecordCheckAfterPlayoutCheckStopsThePlayback) {
    makeCheck()->checkPlayoutDevice(0);
    auto playout = lastModule();
    poll();
    // The same check object changes kind here. No poll falls between this call and the tone, so
    // the first record reading is already 5, and the second poll reads 5 again and reports
    // nothing.
    check->checkRecordDevice(1);
    EXPECT_FALSE(onEngine([&] { return playout->Playing(); }));
    setInput(kLevel5);
    advanceDevices(200ms);
    poll();
    poll();
    const std::vector<Report> expected = {{true, 0, 0, false}, {false, 1, 5, false}};
    EXPECT_EQ(agent.reports, expected);
}

TEST_F(AudioCheckChannelTest, StopEndsTheCheckOnceAndSilencesTheAgent) {
    makeCheck()->checkRecordDevice(0);
    auto adm = lastModule();
    check->stop();
    EXPECT_FALSE(onEngine([&] { return adm->Recording(); }));
    cvn::testing::LogCapture log;
    check->stop();
    EXPECT_TRUE(log.lines().empty());
    // A wait that survived stop would come due here and reach the agent.
    poll();
    EXPECT_TRUE(agent.reports.empty());
}

TEST_F(AudioCheckChannelTest, PlayoutCheckWithoutWelcomeSoundIsLoggedAndStops) {
    // The fixture has already written the file. Its absence must end in a log line, not an
    // exception, with no wait left on the clock.
    std::filesystem::remove(folder / "welcome.wav");
    cvn::testing::LogCapture log;
    makeCheck()->checkPlayoutDevice(0);
    EXPECT_TRUE(log.contains(Log::FLT, "Failed to check playout device: File("));
    EXPECT_TRUE(log.contains(Log::FLT, "welcome.wav) doesn't exist"));
    poll();
    EXPECT_TRUE(agent.reports.empty());
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

TEST_F(AudioCheckChannelTest, ChannelNotHeldBySharedPointerCannotPoll) {
    // An object on the stack has no owning shared pointer, so the check cannot get one to itself
    // for its polls.
    AudioCheckChannel loose;
    EXPECT_THROW(loose.checkRecordDevice(0), std::bad_weak_ptr);
}

}  // namespace
