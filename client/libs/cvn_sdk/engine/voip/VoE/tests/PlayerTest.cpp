/*
 * Drives the player through a real engine whose devices and clock are under the test's control.
 * The fixture installs its factories before it creates the engine, so the channel a player opens
 * gets a scripted module that the test keeps and steps by hand. Two separate times are moved:
 * advanceDevices() makes the module play and record, advanceClock() fires the poll that closes the
 * channel of a finished file. Both go through the engine thread, as do the tests when they ask a
 * module whether it is playing or recording. Levels are compared through playerLevel(), which has
 * a test of its own.
 */
#include "cvn_voe/Player.h"

#include "TestAudioDeviceModule.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/Tone.h"
#include "cvn_voe/DeviceMonitor.h"
#include "cvn_voe/Engine.h"
#include "cvn_voe/VQEConfig.h"
#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using cvn::testing::TestAudioDeviceModule;
using vz::VoE::Engine;
using vz::VoE::Player;

// The voice engine on a manual clock; every device module made from now on is a scripted one the test keeps. The
// modules run on the engine thread, as the player's own work does.
class PlayerTest : public ::testing::Test {
protected:
    PlayerTest() {
        // An engine left from earlier in the process has to go first; the hooks below must be in
        // place when the new one is created.
        Engine::destroy();
        // The device monitor stays off the machine's sound server.
        vz::VoE::DeviceMonitor::setSystemFactoryForTesting([] { return nullptr; });
        mediakit::AudioDeviceModule::SetFactoryForTesting([this] {
            auto adm = std::make_shared<TestAudioDeviceModule>(48000, 1, 2);
            adm->setPlayoutDevices({{"Speakers", "spk"}, {"Headset", "hs"}}, 0);
            adm->setRecordingDevices({{"Microphone", "mic"}}, 0);
            adm->setInputTone(500, inputAmplitude);
            // Modules can be made on the engine thread while the test thread reads the list, so
            // both sides take the lock.
            std::lock_guard<std::mutex> guard(lock);
            modules.push_back(adm);
            return adm;
        });
        Engine::setTimerQueueForTesting([this](boost::asio::io_context& io) {
            auto queue = std::make_unique<cvn::testing::ManualTimerQueue>(io);
            clock = queue.get();
            return std::unique_ptr<ASIO::ITimerQueue>(std::move(queue));
        });
        Engine::create();
        // The hook captures this fixture and is meant for one engine, so it is cleared as soon as
        // that engine has its queue.
        Engine::setTimerQueueForTesting(nullptr);
        engine = Engine::instance();
        engine->setCodecsForTesting({{9, 16000, "G722", 1}, {0, 8000, "PCMU", 1}});
        // Processing left out so that the levels are those of the signal.
        vz::VoE::VQEConfig plain;
        plain.ec_enabled = plain.ns_enabled = plain.agc_enabled = plain.high_pass_filter = false;
        engine->setVQEConfig(plain);
        std::filesystem::create_directories(folder);
    }
    ~PlayerTest() override {
        // The engine goes before the hooks and the folder because its modules and timer queue came
        // from this fixture. Activation is switched back on since it is not tied to one engine and
        // a test here turns it off.
        Engine::destroy();
        engine.reset();
        Engine::setActivated(true);
        mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
        vz::VoE::DeviceMonitor::setSystemFactoryForTesting(nullptr);
        std::filesystem::remove_all(folder);
    }

    // Runs work on the engine thread and waits for it, so captures by reference stay valid and the
    // result can be returned. The result type must be default-constructible and not void, which is
    // why work with nothing to report returns 0.
    template <class Work>
    auto onEngine(Work work) {
        decltype(work()) result{};
        EXPECT_TRUE(engine->postAndWait("test", [&] { result = work(); }));
        return result;
    }
    // The module of the player's channel (the last one made).
    std::shared_ptr<TestAudioDeviceModule> lastModule() {
        std::lock_guard<std::mutex> guard(lock);
        return modules.empty() ? nullptr : modules.back();
    }
    size_t moduleCount() {
        std::lock_guard<std::mutex> guard(lock);
        return modules.size();
    }
    void advanceDevices(std::chrono::milliseconds time) {
        auto adm = lastModule();
        ASSERT_TRUE(adm);
        onEngine([&] {
            adm->advance(time);
            return 0;
        });
    }
    // The end-of-playback poll's clock; its expiries run on the engine thread.
    void advanceClock(uint32_t ms) {
        clock->advance(ms);
        // The empty task queues up behind the expiries, so the poll has run by the time this
        // returns.
        onEngine([] { return 0; });
    }
    std::string wav(const std::string& name, std::chrono::milliseconds length, double amplitude = 16000) {
        const std::filesystem::path path = folder / name;
        cvn::testing::writeToneWav(path, 16000, length, amplitude);
        return path.string();
    }

    // The process id and the test name keep tests that run at the same time from sharing files.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("player-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::mutex lock;
    std::vector<std::shared_ptr<TestAudioDeviceModule>> modules;
    double inputAmplitude = 16000;
    // Owned by the engine.
    cvn::testing::ManualTimerQueue* clock = nullptr;
    std::shared_ptr<Engine> engine;
};

TEST(PlayerLevelTest, PeaksMapToTheNinePointScale) {
    struct Case {
        int level;
        unsigned expected;
    };
    // a = level / 32767 * 9 rounds down up to a fraction of 0.3 and up above it.
    const Case cases[] = {
        {0, 0},
        {-5, 0},
        {32767, 9},
        {int(std::ceil(4.0 * 32767 / 9)), 4},
        {int(std::floor(4.3 * 32767 / 9)), 4},
        {int(std::ceil(4.31 * 32767 / 9)), 5},
        {1, 0},
        {int(std::ceil(0.31 * 32767 / 9)), 1},
    };
    // Worked through: 4.3 * 32767 / 9 floors to 15655, which gives a = 4.2999 and level 4; 4.31
    // ends up at 15692, a = 4.3101 and level 5. Below zero the level is 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(vz::VoE::playerLevel(c.level), c.expected);
    }
}

TEST_F(PlayerTest, MissingFileRaisesAndLeavesNoChannel) {
    const size_t before = moduleCount();
    auto player = std::make_shared<Player>();
    player->setPlayoutDevice(0);
    const std::string path = (folder / "absent.wav").string();
    try {
        // The missing file is found before a channel is opened, so there is none to tear down when
        // the exception leaves.
        player->startPlayingFile(path, false, 1.0f);
        FAIL() << "no exception";
    } catch (const vz::VoIPException& e) {
        EXPECT_EQ(std::string(e.what()), "File(" + path + ") doesn't exist");
    }
    EXPECT_FALSE(player->isPlayingFile());
    EXPECT_EQ(moduleCount(), before) << "no channel was made";
}

TEST_F(PlayerTest, PlayoutIndexOutOfRangeReturnsWithNothingPlayed) {
    const std::string path = wav("tone.wav", 500ms);
    // Two playout devices are scripted, so 0 and 1 are valid and 2 is the first index past the
    // end.
    for (int index : {-1, 2, 7}) {
        SCOPED_TRACE(index);
        auto player = std::make_shared<Player>();
        player->setPlayoutDevice(index);
        EXPECT_NO_THROW(player->startPlayingFile(path, false, 1.0f));
        EXPECT_FALSE(player->isPlayingFile());
        auto adm = lastModule();
        EXPECT_FALSE(onEngine([&] { return adm->Playing(); }));
        EXPECT_TRUE(adm->played().empty());
        EXPECT_EQ(player->speechOutputLevel(), 0u);
    }
}

TEST_F(PlayerTest, PlaysTheFileOnTheChosenDeviceUntilItEnds) {
    cvn::testing::LogCapture log;
    auto player = std::make_shared<Player>();
    player->setPlayoutDevice(1);
    player->startPlayingFile(wav("tone.wav", 300ms), false, 0.5f);
    auto adm = lastModule();
    EXPECT_EQ(onEngine([&] { return adm->selectedPlayoutDevice(); }), 2)
        << "the headset, after the kit's default entry";
    EXPECT_TRUE(log.contains(Log::EVT, "volume_scaling=0.5"));

    advanceDevices(200ms);
    EXPECT_TRUE(player->isPlayingFile());
    EXPECT_GT(cvn::testing::toneShare(adm->played(), 440, 48000, 2), 0.8) << "the file's tone reaches the device";
    // 16000 / 32767 * 9 is 4.39, so level 5 is expected. Scaled by the volume of 0.5 the peak
    // would be 8000 and the level 2, so the level is that of the file before scaling.
    EXPECT_EQ(player->speechOutputLevel(), vz::VoE::playerLevel(16000));
    advanceClock(100);
    EXPECT_TRUE(onEngine([&] { return adm->Playing(); })) << "the poll finds the file still playing";

    // The last samples are read: the file has ended at once, its channel within one poll.
    advanceDevices(120ms);
    // 200 + 120 ms is past the 300 ms of the file. The player reports the end at once, but the
    // module plays on until the next poll, 100 ms later on the manual clock, closes the channel.
    EXPECT_FALSE(player->isPlayingFile());
    EXPECT_TRUE(onEngine([&] { return adm->Playing(); }));
    advanceClock(100);
    EXPECT_FALSE(onEngine([&] { return adm->Playing(); }));
    EXPECT_TRUE(log.contains(Log::EVT, "has stopped playing"));
    EXPECT_EQ(player->speechOutputLevel(), 0u);
}

TEST_F(PlayerTest, LoopingFilePlaysUntilStopped) {
    auto player = std::make_shared<Player>();
    player->setPlayoutDevice(0);
    player->startPlayingFile(wav("loop.wav", 100ms), true, 1.0f);
    auto adm = lastModule();
    // Five rounds of 100 ms run through the 100 ms file again and again, with a poll in each that
    // must not take the loop point for an end.
    for (int i = 0; i < 5; ++i) {
        advanceDevices(100ms);
        advanceClock(100);
    }
    EXPECT_TRUE(player->isPlayingFile());
    EXPECT_TRUE(onEngine([&] { return adm->Playing(); }));
    player->stopPlayingFile();
    EXPECT_FALSE(player->isPlayingFile());
    EXPECT_FALSE(onEngine([&] { return adm->Playing(); }));
    // The pending poll finds no channel and only logs.
    cvn::testing::LogCapture log;
    advanceClock(100);
    EXPECT_TRUE(log.contains(Log::EVT, "has stopped playing"));
}

TEST_F(PlayerTest, RecordingReportsTheInputLevelUntilEitherStop) {
    // stopPlayingFile() ends a recording too, even when no file was started, so it is not a stop
    // for the file alone.
    const std::function<void(Player&)> stops[] = {[](Player& p) { p.stopRecording(); },
                                                  [](Player& p) { p.stopPlayingFile(); }};
    for (const auto& stop : stops) {
        auto player = std::make_shared<Player>();
        player->setRecordDevice(0);
        player->startRecording();
        auto adm = lastModule();
        EXPECT_TRUE(onEngine([&] { return adm->Recording(); }));
        advanceDevices(200ms);
        EXPECT_EQ(player->speechInputLevel(), vz::VoE::playerLevel(16000));
        stop(*player);
        EXPECT_FALSE(onEngine([&] { return adm->Recording(); }));
        EXPECT_EQ(player->speechInputLevel(), 0u);
    }
}

TEST_F(PlayerTest, RecordDeviceOutOfRangeIsLoggedAndNothingRecords) {
    cvn::testing::LogCapture log;
    auto player = std::make_shared<Player>();
    // One microphone is scripted, so 0 is the sole valid index. The error goes to the log and not
    // to the caller.
    player->setRecordDevice(3);
    EXPECT_NO_THROW(player->startRecording());
    EXPECT_TRUE(log.contains(Log::WRN, "can't start recording: device(3) is out of range"));
    EXPECT_FALSE(onEngine([&] { return lastModule()->Recording(); }));
}

TEST_F(PlayerTest, WithoutPcmuRecordingHasNoSendStream) {
    engine->setCodecsForTesting({{9, 16000, "G722", 1}, {8, 8000, "PCMA", 1}});
    cvn::testing::LogCapture log;
    auto player = std::make_shared<Player>();
    player->setRecordDevice(0);
    EXPECT_NO_THROW(player->startRecording());
    advanceDevices(200ms);
    // The level is 0 despite the scripted input tone of 16000: without PCMU there is no send
    // stream to take it from.
    EXPECT_EQ(player->speechInputLevel(), 0u);
    EXPECT_TRUE(log.contains(Log::FLT, "no PCMU codec"));
}

TEST_F(PlayerTest, WithoutDeviceModuleNothingStarts) {
    const std::string path = wav("tone.wav", 300ms);
    // The engine already exists, so this affects the modules asked for from here on. The wav file
    // is there, which rules out the missing-file exception.
    mediakit::AudioDeviceModule::SetFactoryForTesting([] { return nullptr; });
    cvn::testing::LogCapture log;
    auto player = std::make_shared<Player>();
    player->setPlayoutDevice(0);
    player->setRecordDevice(0);
    EXPECT_NO_THROW(player->startPlayingFile(path, false, 1.0f));
    EXPECT_NO_THROW(player->startRecording());
    EXPECT_TRUE(log.contains(Log::WRN, "can't create call object: ADM is null"));
    EXPECT_TRUE(log.contains(Log::WRN, "failed to start playing file: call isn't created"));
    EXPECT_TRUE(log.contains(Log::WRN, "failed to start recording: call isn't created"));
    EXPECT_FALSE(player->isPlayingFile());
    EXPECT_EQ(player->speechInputLevel(), 0u);
}

TEST_F(PlayerTest, DeactivatedEngineDoesNothing) {
    Engine::setActivated(false);
    auto player = std::make_shared<Player>();
    player->setPlayoutDevice(0);
    // The same missing file raises when the engine is active; here activation decides first, so
    // the absent path does not matter.
    EXPECT_NO_THROW(player->startPlayingFile((folder / "absent.wav").string(), false, 1.0f));
    EXPECT_NO_THROW(player->startRecording());
    EXPECT_FALSE(player->isPlayingFile());
    EXPECT_EQ(player->speechInputLevel(), 0u);
}

}  // namespace
