/*
 * Runs the engine over scripted device modules, a test source of system device events and recorded
 * pauses, so start-up, device changes and voice processing can be checked without hardware. A
 * device module copies the script when it is created; a test therefore changes the script first,
 * then raises an event, and the engine picks the change up through a new device manager. Engine
 * work runs on threads of its own, so tests wait for posted work before reading results, and
 * script data shared with the hooks is guarded by a lock. Several hooks and switches are static
 * and outlast an engine, so the fixture restores them after it has destroyed the engine.
 */
#include "cvn_voe/Engine.h"

#include "EchoRoom.h"
#include "TestAudioDeviceModule.h"
#include "TestPlayThroughDevices.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/AudioSystem.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_voe/Channel.h"
#include "cvn_voe/CustomAudioTransport.h"
#include "cvn_voe/DeviceManager.h"
#include "cvn_voe/DeviceMonitor.h"
#include "cvn_voe/VQEConfig.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
using cvn::testing::ScriptedAudioDevice;
using vz::VoE::Device;
using vz::VoE::Engine;

// A module whose microphones are renamed at every read (as while the system still sets a device up), so the
// device the engine ends on never equals the one the monitor asked for.
class RenamingModule : public cvn::testing::TestAudioDeviceModule {
public:
    int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) override {
        const int32_t result = TestAudioDeviceModule::RecordingDeviceName(index, name, guid);
        // Index 0 keeps its name, and a failed read is passed on with its buffers as they are.
        // With a fresh module, reading index 1 twice gives the same microphone the suffixes 1 and
        // then 2, so two reads never compare equal.
        if (result == 0 && index > 0) {
            // The name is copied into a string first, since snprintf is undefined when its source
            // and destination overlap.
            const std::string renamed = std::string(name) + " " + std::to_string(++m_reads);
            std::snprintf(name, kAdmMaxDeviceNameSize, "%s", renamed.c_str());
        }
        return result;
    }

private:
    int m_reads = 0;
};

// The engine over scripted devices: each new device module gets the current script; the system's device events
// come from a test system; the monitor's retry pauses are recorded instead of slept.
class EngineTest : public ::testing::Test {
protected:
    // Installs the hooks before a test can create the engine, which asks for its devices while
    // starting. The initial defaults are Speakers and Built-in mic, both at index 0.
    EngineTest() {
        script({{"Speakers", "spk"}, {"Headset", "hs"}, {"HDMI", "hdmi"}}, 0,
               {{"Built-in mic", "mic"}, {"Headset", "hs"}}, 0);
        mediakit::AudioDeviceModule::SetFactoryForTesting([this] {
            // The factory can run on an engine thread while the test thread rewrites the script.
            std::lock_guard<std::mutex> guard(lock);
            auto module =
                renaming ? std::make_shared<RenamingModule>() : std::make_shared<cvn::testing::TestAudioDeviceModule>();
            module->setPlayoutDevices(playout, playoutDefault);
            module->setRecordingDevices(record, recordDefault);
            return module;
        });
        vz::VoE::DeviceMonitor::setSystemFactoryForTesting([this] { return system; });
        // Recording the pauses keeps the retry test fast and lets it compare their exact number
        // and length.
        vz::VoE::DeviceMonitor::setSleepForTesting([this](std::chrono::milliseconds time) {
            std::lock_guard<std::mutex> guard(lock);
            sleeps.push_back(time);
        });
    }
    // The engine goes first because the hooks capture this fixture and its threads may still call
    // them. The remaining calls restore static state that would otherwise leak into the next test,
    // such as an engine left deactivated by a test that stopped halfway.
    ~EngineTest() override {
        Engine::destroy();
        Engine::setActivated(true);
        Engine::setStartupWaitForTesting(0ms);
        Engine::setStartupWorkForTesting(nullptr);
        Engine::setTimerQueueForTesting(nullptr);
        vz::VoE::DeviceMonitor::setSystemFactoryForTesting(nullptr);
        vz::VoE::DeviceMonitor::setSleepForTesting(nullptr);
        mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
    }

    // The default positions pd and rd index the given lists directly, without a default entry in
    // front. Modules that already exist keep their old devices; the new script shows up when the
    // engine next creates a module.
    void script(std::vector<ScriptedAudioDevice> p, size_t pd, std::vector<ScriptedAudioDevice> r, size_t rd) {
        std::lock_guard<std::mutex> guard(lock);
        playout = std::move(p);
        playoutDefault = pd;
        record = std::move(r);
        recordDefault = rd;
    }
    // The instance is returned even when start-up failed or timed out, so tests that need a
    // working engine check isStarted themselves.
    std::shared_ptr<Engine> start() {
        Engine::create();
        return Engine::instance();
    }
    // Everything posted to the engine before has run.
    static void sync(Engine& engine) {
        // A fatal assertion leaves this function only; the calling test would carry on after the
        // failure.
        ASSERT_TRUE(engine.postAndWait("sync", [] {}));
    }
    static std::vector<std::string> names(const std::vector<Device>& devices) {
        std::vector<std::string> out;
        for (const auto& d : devices) out.push_back(d.name);
        return out;
    }

    std::mutex lock;
    std::vector<ScriptedAudioDevice> playout;
    size_t playoutDefault = 0;
    std::vector<ScriptedAudioDevice> record;
    size_t recordDefault = 0;
    std::vector<std::chrono::milliseconds> sleeps;
    // Read by the factory under the lock, so a test sets it under the lock too.
    bool renaming = false;
    // Owned by the engine.
    cvn::testing::ManualTimerQueue* timers = nullptr;
    std::shared_ptr<cvn::testing::TestPlayThroughDevices> system =
        std::make_shared<cvn::testing::TestPlayThroughDevices>();
};

TEST_F(EngineTest, OffersTheKitsCodecsAndItsDevices) {
    auto engine = start();
    ASSERT_TRUE(engine->isStarted());
    const auto codecs = engine->codecs();
    ASSERT_EQ(codecs.size(), 4u);
    const std::pair<int, std::string> expected[] = {{120, "opus"}, {9, "G722"}, {0, "PCMU"}, {8, "PCMA"}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(codecs[i].payloadType, expected[i].first);
        EXPECT_EQ(codecs[i].name, expected[i].second);
    }
    EXPECT_EQ(codecs[0].clockRate, 48000);
    EXPECT_EQ(codecs[0].channels, 2);
    EXPECT_EQ(engine->findEncFormat(codecs[0]).name, "opus");
    // Codec names are matched with their exact case: the same codec spelled OPUS finds nothing,
    // and the answer is a format with an empty name rather than an error.
    vz::VoE::Codec upper = codecs[0];
    upper.name = "OPUS";
    EXPECT_TRUE(engine->findEncFormat(upper).name.empty());

    EXPECT_EQ(names(engine->playoutDevices()), (std::vector<std::string>{"Speakers", "Headset", "HDMI"}));
    EXPECT_EQ(names(engine->recordDevices()), (std::vector<std::string>{"Built-in mic", "Headset"}));
    EXPECT_EQ(engine->playoutDevice(), 0);
    EXPECT_EQ(engine->recordDevice(), 0);
    EXPECT_EQ(engine->defaultPlayoutDevice(), 0);
    EXPECT_EQ(engine->speakerVolume(), 255u);
}

TEST_F(EngineTest, VolumesAndTheSoundSharingDeviceReachTheDeviceManager) {
    auto engine = start();
    engine->setSpeakerVolume(128);
    engine->setMicVolume(51);
    EXPECT_EQ(engine->speakerVolume(), 128u);
    EXPECT_EQ(engine->micVolume(), 51u);

    // The virtual output is never taken as the default, though it stays listed.
    engine->setSoundSharingDeviceName("Speakers");
    // Waits for whatever the call above posted to the engine, so the list read below already
    // reflects the new name.
    sync(*engine);
    EXPECT_EQ(engine->getSoundSharingDeviceName(), "Speakers");
    // Speakers are the system default but are now passed over, so Headset moves to the front and
    // the others keep their kit order behind it.
    EXPECT_EQ(names(engine->playoutDevices()), (std::vector<std::string>{"Headset", "Speakers", "HDMI"}));
    // The name is static in DeviceManager and the fixture's destructor does not touch it, so it is
    // reset here for the tests that follow.
    vz::VoE::DeviceManager::setIgnoredPlayoutDeviceName("");
}

TEST_F(EngineTest, DeactivatedEngineAnswersNotAvailableAndChannelIdsAreNeverReused) {
    auto engine = start();
    // The returned handle is dropped at the end of this statement, yet the next channel gets 2
    // instead of taking 1 again.
    EXPECT_EQ(engine->createChannel()->id(), 1u);
    auto second = engine->createChannel();
    EXPECT_EQ(second->id(), 2u);

    cvn::testing::LogCapture log;
    Engine::setActivated(false);
    EXPECT_TRUE(log.contains(Log::EVT, "Engine was deactivated"));
    EXPECT_TRUE(log.contains(Log::EVT, "[VoE] Stopping..."));
    // Deactivation is separate from start-up: the engine still counts as started, and the refusals
    // below come from the activation switch. Unavailable answers are null for objects, -1 for
    // device indexes, 0 for volumes and empty lists.
    ASSERT_TRUE(engine->isStarted());
    EXPECT_EQ(engine->createChannel(), nullptr);
    EXPECT_TRUE(engine->codecs().empty());
    EXPECT_EQ(engine->playoutDevice(), -1);
    EXPECT_EQ(engine->defaultRecordDevice(), -1);
    EXPECT_EQ(engine->micVolume(), 0u);
    EXPECT_EQ(engine->speakerVolume(), 0u);
    EXPECT_TRUE(engine->playoutDevices().empty());
    EXPECT_TRUE(engine->recordDevices().empty());
    EXPECT_EQ(engine->deviceManager(), nullptr);

    const size_t before = log.lines().size();
    Engine::setActivated(false);
    // Setting the state it already has is no change and must not log a second stop.
    EXPECT_EQ(log.lines().size(), before);

    Engine::setActivated(true);
    EXPECT_TRUE(log.contains(Log::EVT, "Engine was activated"));
    // Numbering continues from 2 across the deactivation, so an id held from before can't name a
    // newer channel.
    EXPECT_EQ(engine->createChannel()->id(), 3u);
    EXPECT_EQ(engine->codecs().size(), 4u);
    EXPECT_EQ(engine->playoutDevice(), 0);

    second.reset();
    // An unknown id is reported in the log and otherwise ignored.
    engine->destroyChannel(99);
    EXPECT_TRUE(log.contains(Log::FLT, "Channel with ID=99 doesn't exist"));
}

// The exception from the start-up work ends the wait in create at once, which the absent timeout
// warning shows. The engine's thread survives it and goes on running posted work, while device and
// settings queries give their unavailable or default answers.
TEST_F(EngineTest, FailedStartUpReturnsAtOnceAndKeepsServingPostedWork) {
    Engine::setStartupWorkForTesting([] { throw std::runtime_error("kit refused"); });
    cvn::testing::LogCapture log;
    auto engine = start();
    EXPECT_FALSE(log.contains(Log::WRN, "[VoE] Starting timeout"));
    EXPECT_TRUE(log.contains(Log::FLT, "kit refused"));
    EXPECT_FALSE(engine->isStarted());
    EXPECT_EQ(engine->playoutDevice(), -1);
    EXPECT_EQ(engine->getVQEConfig(), vz::VoE::VQEConfig());
    bool ran = false;
    EXPECT_TRUE(engine->postAndWait("work", [&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST_F(EngineTest, SlowStartUpHandsTheIoContextToTheBackupThread) {
    // The engine owns the queue and the fixture keeps a plain pointer to it, valid only as long as
    // the engine holds the queue.
    Engine::setTimerQueueForTesting([&](boost::asio::io_context& io) -> std::unique_ptr<ASIO::ITimerQueue> {
        auto queue = std::make_unique<cvn::testing::ManualTimerQueue>(io);
        timers = queue.get();
        return queue;
    });
    std::promise<void> release;
    // A shared future is used because the start-up hook has to be copyable, as std::function
    // requires. The 30 second limit keeps a broken test from blocking forever.
    std::shared_future<void> released = release.get_future().share();
    // Start-up work blocked until the release below can't finish within 20 ms, so create is
    // certain to take the timeout path.
    Engine::setStartupWaitForTesting(20ms);
    Engine::setStartupWorkForTesting([released] { released.wait_for(30s); });
    cvn::testing::LogCapture log;

    auto engine = start();
    EXPECT_TRUE(log.contains(Log::WRN, "[VoE] Starting timeout"));
    EXPECT_FALSE(engine->isStarted());
    EXPECT_EQ(engine->playoutDevice(), -1);  // refused at once while starting
    EXPECT_TRUE(engine->playoutDevices().empty());

    std::string thread;
    // The primary thread is still stuck in the start-up work, so this call can complete only if
    // another thread runs the io context. The thread's name shows which one did.
    ASSERT_TRUE(engine->postAndWait("name", [&] {
        // Linux limits a thread name to 16 bytes including the terminator.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        thread = name;
    }));
    EXPECT_EQ(thread, " VOE#2 ");

    release.set_value();
    // The handover happens on the engine's threads after the release, so the test waits for its
    // last log line before it looks at the state.
    ASSERT_TRUE(eventually([&] { return log.contains(Log::EVT, "Backup thread terminated"); }));
    EXPECT_TRUE(engine->isStarted());
    EXPECT_EQ(engine->playoutDevice(), 0);

    // Matched as a sequence: the backup thread has to be interrupted before it terminates, so the
    // same lines in another order fail.
    EXPECT_EQ(log.firstMissingInOrder({"Started backup thread", "Interrupting backup thread...",
                                       "Backup thread is interrupted", "Interrupted backup thread",
                                       "Terminating backup thread...", "Backup thread terminated"}),
              "");
    ASSERT_TRUE(engine->postAndWait("name", [&] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        thread = name;
    }));
    EXPECT_EQ(thread, "  VOE  ");

    // Both timers are armed and keep re-arming on the primary thread.
    EXPECT_EQ(timers->pendingWaits(), 2u);
    timers->advance(1000);
    // Expired timers do their work on the engine's thread; waiting for it gives them time to arm
    // again. A timer that did not would lower the count below 2.
    sync(*engine);
    EXPECT_EQ(timers->pendingWaits(), 2u);
}

// An engine thread that waited for work posted to itself would never get to run it, so waited
// calls made there are refused instead of blocking. The refusal gives the same empty answers as an
// unavailable engine.
TEST_F(EngineTest, WaitedCallOnAnEngineThreadIsRefused) {
    auto engine = start();
    // Both variables start with values a refusal never returns, so the checks below prove they
    // were overwritten.
    std::vector<Device> inner{Device("x", "y")};
    int index = 7;
    cvn::testing::LogCapture log;
    ASSERT_TRUE(engine->postAndWait("probe", [&] {
        inner = engine->playoutDevices();
        index = engine->recordDevice();
        EXPECT_FALSE(engine->postAndWait("nested", [] {}));
    }));
    EXPECT_TRUE(inner.empty());
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(log.contains(Log::FLT, "playoutDevices() refused: called on an engine thread"));
    EXPECT_TRUE(log.contains(Log::FLT, "nested refused: called on an engine thread"));
}

TEST_F(EngineTest, OutOfRangeDeviceIsRefusedAndTheSelectionStays) {
    auto engine = start();
    engine->setPlayoutDevice(1, true, false);
    cvn::testing::LogCapture log;
    engine->setPlayoutDevice(5, true, false);
    sync(*engine);
    bool found = false;
    // Compares level and whole text, where a search for a fragment could be satisfied by a longer
    // message.
    for (const auto& line : log.lines())
        found = found || (line.level == Log::FLT &&
                          line.text == "Failed to set playout device: playout device(id=5) is out of range");
    EXPECT_TRUE(found);
    EXPECT_EQ(engine->playoutDevice(), 1);
    EXPECT_TRUE(log.lines().size() > 0);
}

// The environment is applied while the settings are stored: the adjusted version is what
// getVQEConfig returns, even after the variable is gone. The second half follows which noise
// suppressor is switched on or off when the settings are applied.
TEST_F(EngineTest, SettingsFollowTheEnvironmentAndKrispReplacesTheKitsNoiseSuppression) {
    auto engine = start();
    auto channel = engine->createChannel();
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(Engine::krispEnabled());

    vz::VoE::VQEConfig wanted;
    wanted.ns_enabled = true;
    wanted.ns_level = vz::VoE::VQEConfig::NsKrisp;
    {
        ::setenv("QX_VOE_AGC_DISABLE", "", 1);
        cvn::testing::LogCapture log;
        engine->setVQEConfig(wanted);
        ::unsetenv("QX_VOE_AGC_DISABLE");
        vz::VoE::VQEConfig changed = wanted;
        changed.agc_enabled = false;
        EXPECT_TRUE(
            log.contains(Log::EVT, "Had to change VQE config: " + wanted.toString() + " -> " + changed.toString()));
        EXPECT_EQ(engine->getVQEConfig(), changed);
        // Takes over the adjusted settings so that the next call stores exactly what is already
        // there, which must log nothing.
        wanted = changed;
    }
    {
        cvn::testing::LogCapture log;
        engine->setVQEConfig(wanted);
        EXPECT_FALSE(log.contains(Log::EVT, "VQE config"));
    }

    // Applies the current settings to a new processing object on the engine's thread and returns,
    // in order, the log lines about noise suppression. The filter drops the lines about other
    // processing.
    const auto apply = [&] {
        cvn::testing::LogCapture log;
        EXPECT_TRUE(engine->postAndWait("apply", [&] {
            auto apm = mediakit::AudioProcessingBuilder().Create();
            ASSERT_NE(apm, nullptr);
            engine->applyVQEConfig(channel.get(), *apm);
        }));
        std::vector<std::string> steps;
        for (const auto& line : log.lines())
            if (line.text.find(" NS") != std::string::npos || line.text.find("krisp processing") != std::string::npos)
                steps.push_back(line.text);
        return steps;
    };
    const std::string skipped = "Channel(id=" + std::to_string(channel->id()) + ") krisp processing is skipped";
    // The suppressor being left is disabled before its replacement is enabled, in this direction
    // and in the way back below, so the two don't overlap.
    EXPECT_EQ(apply(), (std::vector<std::string>{"Disabling WebRTC NS", "Enabling Krisp NS", skipped}));

    wanted.ns_level = vz::VoE::VQEConfig::NsHigh;
    engine->setVQEConfig(wanted);
    EXPECT_EQ(apply(), (std::vector<std::string>{"Disabling Krisp NS", skipped, "Enabling WebRTC NS"}));
}

// A call's kit objects as a channel makes them (the device callbacks reach the audio state through the channel's
// transport) with the engine's own processing settings, on a speaker and a microphone of their own formats. Answers the
// echo that reaches the senders, with the engine's echo canceller or none.
double echoInACall(Engine& engine, const cvn::testing::EchoRoom& room, bool echoCanceller) {
    auto mixer = std::make_shared<mediakit::AudioMixer>();
    auto apm = std::shared_ptr<mediakit::AudioProcessing>(mediakit::AudioProcessingBuilder().Create());
    // Failures return -1, below any real echo level, and the caller's checks reject it.
    if (!apm) return -1;
    vz::VoE::VQEConfig vqe = engine.getVQEConfig();
    vqe.ec_enabled = echoCanceller;
    engine.setVQEConfig(vqe);
    // The settings must be stored before they are applied here, since applying reads what the
    // engine holds.
    if (!engine.postAndWait("apply", [&] { engine.applyVQEConfig(nullptr, *apm); })) return -1;
    // The state and the transport share one mixer and one processing object; the canceller has to
    // see the played sound in the same object that handles the microphone.
    auto state = mediakit::AudioState::Create({mixer, apm, nullptr});
    // Built on the state's own transport, so it is declared after the state and is destroyed
    // before it.
    vz::VoE::CustomAudioTransport transport(mixer, apm, state->audio_transport());
    return cvn::testing::echoReachingSenders(room, *mixer, transport, *state->audio_transport());
}

class EngineEchoTest : public EngineTest, public ::testing::WithParamInterface<cvn::testing::EchoRoom> {};

TEST_P(EngineEchoTest, EchoCancellerHearsThePlayedSideAtTheSpeakersRate) {
    auto engine = start();
    ASSERT_NE(engine, nullptr);
    const double without = echoInACall(*engine, GetParam(), false);
    const double with = echoInACall(*engine, GetParam(), true);
    // Without an audible echo to begin with, the comparison below would mean nothing. The check
    // for 0 or more on the other value matters as well, because a failure's -1 would pass as a
    // very small echo. An echo of 500 without the canceller has to drop below 50 with it.
    EXPECT_GT(without, 0);
    EXPECT_GE(with, 0);
    EXPECT_LT(with, without / 10);
}

// The rooms change one thing at a time: the second lowers the first rate from 48000 to 16000, and
// the third keeps that and raises the last value from 0 to 30. The lambda turns the room's name
// into the test's suffix, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Devices, EngineEchoTest,
                         ::testing::Values(cvn::testing::EchoRoom{"SameRates", 48000, 1, 48000, 2, 0},
                                           cvn::testing::EchoRoom{"HeadsetMicrophone", 16000, 1, 48000, 2, 0},
                                           cvn::testing::EchoRoom{"SpeakerStartsFirst", 16000, 1, 48000, 2, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts lines whose level and whole text are equal to those given, so a test can tell one report
// from a repeated one.
size_t count(const cvn::testing::LogCapture& log, uint32_t level, const std::string& text) {
    size_t n = 0;
    for (const auto& line : log.lines()) n += line.level == level && line.text == text ? 1 : 0;
    return n;
}

TEST_F(EngineTest, UnpluggedChosenDeviceFallsBackToTheDefault) {
    auto engine = start();
    engine->setRecordDevice(1, true, false);  // the user's headset
    sync(*engine);
    ASSERT_EQ(engine->deviceMonitor()->currentRecordDevice().guid, "hs");

    cvn::testing::LogCapture log;
    // The headset disappears from the microphones only, and the default moves to USB mic. The
    // outputs stay as they were, so no playout change may be logged.
    script({{"Speakers", "spk"}, {"Headset", "hs"}, {"HDMI", "hdmi"}}, 0, {{"Built-in mic", "mic"}, {"USB mic", "usb"}},
           1);
    // The formats stay default-constructed: the call serves to raise the event, while the devices
    // the engine sees come from the script.
    mediakit::StreamFormat format;
    system->addDevice(7, format, format, "USB mic");  // the system's device-list event
    sync(*engine);
    EXPECT_EQ(count(log, Log::EVT, "DeviceMonitor got device list changed event"), 1u);
    EXPECT_EQ(count(log, Log::EVT, "Changed current record device to USB mic:usb DEFAULT"), 1u);
    EXPECT_FALSE(log.contains(Log::EVT, "Changed current playout device"));
    // The default is listed first, so USB mic is index 0 although the script has it second.
    EXPECT_EQ(engine->recordDevice(), 0);

    // From now on the recording direction follows the default.
    script({{"Speakers", "spk"}}, 0, {{"Built-in mic", "mic"}, {"USB mic", "usb"}}, 0);
    const mediakit::SystemProperty defaultInput = mediakit::SystemProperty::DefaultInputDevice;
    // Calls the listener directly, as the system would, with one changed property.
    vz::VoE::DeviceMonitor::audioHardwareChangedCallback(&defaultInput, 1, nullptr);
    sync(*engine);
    EXPECT_EQ(count(log, Log::EVT, "Changed current record device to Built-in mic:mic DEFAULT"), 1u);
}

// A chosen device is followed by what it is and not by where it stands. HDMI moves from list index
// 2 to 1, since Speakers remain the default and lead the list. The engine selects it again at the
// new index but reports no change of device.
TEST_F(EngineTest, DeviceAtANewIndexIsReselectedSilently) {
    auto engine = start();
    engine->setPlayoutDevice(2, true, false);  // HDMI, chosen by the user
    sync(*engine);
    ASSERT_EQ(engine->playoutDevice(), 2);

    cvn::testing::LogCapture log;
    // The 1 marks Speakers as the default in the new order, giving the list Speakers, HDMI,
    // Headset.
    script({{"HDMI", "hdmi"}, {"Speakers", "spk"}, {"Headset", "hs"}}, 1, {{"Built-in mic", "mic"}}, 0);
    const mediakit::SystemProperty devices = mediakit::SystemProperty::Devices;
    vz::VoE::DeviceMonitor::audioHardwareChangedCallback(&devices, 1, nullptr);
    sync(*engine);
    EXPECT_EQ(engine->playoutDevice(), 1);  // Speakers, HDMI, Headset
    EXPECT_TRUE(log.contains(Log::EVT, "Set playout device to [HDMI]: guid=hdmi"));
    EXPECT_FALSE(log.contains(Log::EVT, "Changed current "));
}

// One callback carrying two properties is handled twice, and afterwards the engine holds a
// different device manager than before.
TEST_F(EngineTest, EachSelectorOfAnEventIsOneHandlingOnAFreshDeviceManager) {
    auto engine = start();
    const auto before = engine->deviceManager();
    cvn::testing::LogCapture log;
    const mediakit::SystemProperty both[] = {mediakit::SystemProperty::Devices,
                                             mediakit::SystemProperty::DefaultOutputDevice};
    vz::VoE::DeviceMonitor::audioHardwareChangedCallback(both, 2, nullptr);
    sync(*engine);
    EXPECT_EQ(count(log, Log::EVT, "DeviceMonitor got device list changed event"), 2u);
    EXPECT_NE(engine->deviceManager(), before);
}

// Every attempt reads the chosen microphone under yet another name, so what was selected doesn't
// match what was asked for and the monitor gives up after three tries.
TEST_F(EngineTest, ThreeFailedAttemptsGiveThreeWarnings) {
    auto engine = start();
    engine->setRecordDevice(1, true, false);
    sync(*engine);
    {
        std::lock_guard<std::mutex> guard(lock);
        // Affects modules created from here on; the one in use keeps its stable names, so the
        // headset was selected normally above.
        renaming = true;
    }
    cvn::testing::LogCapture log;
    const mediakit::SystemProperty devices = mediakit::SystemProperty::Devices;
    vz::VoE::DeviceMonitor::audioHardwareChangedCallback(&devices, 1, nullptr);
    sync(*engine);
    EXPECT_EQ(count(log, Log::WRN, "Failed to update devices"), 3u);
    {
        std::lock_guard<std::mutex> guard(lock);
        // Three attempts have two pauses between them: none follows the last failure.
        EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{50ms, 50ms}));
    }
    // The monitor keeps the device it had; the engine keeps what the last attempt selected.
    EXPECT_EQ(engine->deviceMonitor()->currentRecordDevice().guid, "hs");
    EXPECT_FALSE(log.contains(Log::EVT, "Changed current "));
}

}  // namespace
