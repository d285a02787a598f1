/*
 * Runs the controller over the program's own devices monitor against a private PulseAudio daemon,
 * with a fake for the voice feature. A change made on the daemon reaches the monitor, is posted to
 * the main thread and enters the state once waitFor pumps the loop, so a test waits for a
 * condition before it checks the state. The daemon gets its first devices and defaults before the
 * monitor starts, and the monitor starts before the controller.
 */
#include "AudioDevices/AudioDevicesController.h"

#include "Meeting/Events/MeetingEvents.h"
#include "Preferences/Record/Preferences.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/PulseAudioDaemon.h"
#include "cvn_testing/PumpUntil.h"
#include "cvn_testing/app/FakeMeetingSdk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace AudioDevicesPulseTest {

using Audio::AudioDevicesController;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

const std::string kSame = "Same as System";

// The controller over the program's own devices monitor on a private sound server: two speakers and a microphone.
class AudioDevicesPulse : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Pairs of server name and display name: calls to the daemon use "spk" and "desk", while
        // the controller and the preferences use "Speakers" and "Desk Phone".
        ASSERT_TRUE(daemon.start("spk:Speakers,desk:Desk Phone", &error)) << error;
        ASSERT_TRUE(daemon.setDefaultSink("spk"));
        ASSERT_GE(daemon.addNullSource("mic", "Built-in Mic"), 0);
        ASSERT_TRUE(daemon.setDefaultSource("mic"));
        monitor = Devices::createDevicesMonitor();
        monitor->start();
    }

    void TearDown() override {
        // The controller is stopped before the monitor it listens to. Either may be null, as this
        // also runs when SetUp ends early at a failed assertion.
        if (devices) devices->stop();
        if (monitor) monitor->stop();
    }

    void make() {
        // The permission and meeting members stay empty, which stands for a granted permission and
        // no meeting.
        AudioDevicesController::Environment env;
        env.voip = [this]() -> rz::meeting::MeetingVoIPFeature* { return &voip; };
        env.monitor = [this] { return monitor; };
        env.preferences = [this] { return &prefs; };
        env.events = &events;
        env.uiEvent = [this](const std::string& name) { sent.push_back(name); };
        devices = std::make_shared<AudioDevicesController>(env);
        devices->start();
    }

    // Waits (bounded) for the condition, delivering what the monitor posted to the main thread meanwhile.
    template <class F>
    bool waitFor(F condition) {
        return cvn::testing::pumpUntil(loop, condition, 20s);
    }

    Strings takeCalls() {
        // Swaps the list out under the fake's own lock. It holds voice calls only, as the monitor
        // here notes none, so the expected lists have no "watch" entries.
        std::lock_guard<std::mutex> guard(voip.lock);
        return std::exchange(voip.calls, {});
    }
    const Audio::IAudioDevicesController::State& state() const { return devices->state(); }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::PulseAudioDaemon daemon;
    std::shared_ptr<Devices::DevicesMonitor> monitor;
    Meeting::MeetingEvents events;
    cvn::testing::FakeVoIPFeature voip;
    Application::Preferences prefs;
    std::shared_ptr<AudioDevicesController> devices;
    Strings sent;
};

TEST_F(AudioDevicesPulse, TheServersDevicesAreListedUnderTheSystemsEntryAndApplied) {
    prefs.audio.speakers = "Desk Phone";
    make();
    ASSERT_TRUE(waitFor([&] { return !state().playoutDevicesList.empty(); }));
    EXPECT_EQ((Strings{kSame, "Speakers", "Desk Phone"}), state().playoutDevicesList);
    EXPECT_EQ((Strings{kSame, "Built-in Mic"}), state().recordDevicesList) << "the speakers' monitors are not listed";
    EXPECT_EQ("Desk Phone", state().currentPlayoutDevice);
    EXPECT_EQ("Desk Phone", devices->getDefaultPlayoutDevice()) << "the chosen speaker, not the server's default";
    const Strings calls = takeCalls();
    // Guards the two indexes below. Calls for the voice options can follow those for the devices,
    // so the whole list is not compared.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ("setPlayoutDeviceByName 'Desk Phone' 'Speakers'", calls[0]);
    EXPECT_EQ("setRecordDeviceByName 'Built-in Mic' 'Built-in Mic'", calls[1]);
    EXPECT_TRUE(state().playoutDeviceVolumeSettable);
    EXPECT_TRUE(state().recordDeviceVolumeSettable);
}

TEST_F(AudioDevicesPulse, UnpluggingTheChosenSpeakerFallsBackAndReplugginItSelectsItAgain) {
    make();
    ASSERT_TRUE(waitFor([&] { return !state().playoutDevicesList.empty(); }));
    int headset = daemon.addNullSink("head", "Headset");
    ASSERT_GE(headset, 0);
    // Four entries: the system's, Speakers, Desk Phone and Headset. The wait is needed because
    // setPlayoutDevice ignores a name that is not in the list yet.
    ASSERT_TRUE(waitFor([&] { return state().playoutDevicesList.size() == 4; }));
    devices->setPlayoutDevice("Headset");
    ASSERT_EQ("Headset", state().currentPlayoutDevice);
    EXPECT_EQ("Headset", devices->getDefaultPlayoutDevice());
    takeCalls();

    ASSERT_TRUE(daemon.removeModule(headset));
    ASSERT_TRUE(waitFor([&] { return state().playoutDevicesList.size() == 3; }));
    EXPECT_EQ(kSame, state().currentPlayoutDevice);
    EXPECT_EQ("Speakers", devices->getDefaultPlayoutDevice()) << "the chosen speaker is gone";
    EXPECT_EQ("Headset", prefs.audio.speakers);
    EXPECT_EQ((Strings{"setPlayoutDeviceByName 'Speakers' 'Speakers'"}), takeCalls());

    headset = daemon.addNullSink("head", "Headset");
    ASSERT_GE(headset, 0);
    // No new choice is made: the stored name alone brings Headset back once the server lists it
    // again.
    ASSERT_TRUE(waitFor([&] { return state().currentPlayoutDevice == "Headset"; }));
    EXPECT_EQ((Strings{"setPlayoutDeviceByName 'Headset' 'Speakers'"}), takeCalls());
    daemon.removeModule(headset);
}

TEST_F(AudioDevicesPulse, ANewDefaultSpeakerIsFollowedAndItsVolumeSetThroughTheSystemsEntry) {
    make();
    ASSERT_TRUE(waitFor([&] { return !state().playoutDevicesList.empty(); }));
    takeCalls();
    ASSERT_TRUE(daemon.setDefaultSink("desk"));
    // The list does not change here, so the wait is on the default's name; the choice itself stays
    // on the system's entry.
    ASSERT_TRUE(waitFor([&] { return devices->getDefaultPlayoutDevice() == "Desk Phone"; }));
    EXPECT_EQ(kSame, state().currentPlayoutDevice);
    EXPECT_EQ((Strings{"setPlayoutDeviceByName 'Desk Phone' 'Desk Phone'"}), takeCalls());

    devices->setPlayoutDeviceVolume(30);
    // A volume of 30 is 0.30 on the server; the other speaker keeps its full volume, so the
    // setting went to the default alone.
    EXPECT_NEAR(0.30, daemon.sinkVolume("desk"), 0.01) << "the default device's volume";
    EXPECT_NEAR(1.0, daemon.sinkVolume("spk"), 0.01);

    // A change made outside reaches the state through the watch the apply set up.
    ASSERT_TRUE(daemon.setSinkVolume("desk", 0.55));
    ASSERT_TRUE(waitFor([&] { return state().playoutDeviceVolume == 55; }));
}

TEST_F(AudioDevicesPulse, LevelsDuringACheckComeFromTheVoiceNotifications) {
    make();
    ASSERT_TRUE(waitFor([&] { return !state().recordDevicesList.empty(); }));
    devices->enableAuxEvents(true);
    devices->checkPlayoutDevice(true);
    takeCalls();
    // Drops the events of switching on and starting the check, so the wait below counts just the
    // two level events.
    sent.clear();
    // The voice engine reports from its own thread; the adaptors bring it to the main thread.
    std::thread([this] {
        events.voip.voipPlayoutDeviceChecked(0, 6, false);
        events.voip.voipRecordDeviceChecked(0, 2);
    }).join();
    // One event for each level: 6 becomes 60 for the speaker and 2 becomes 20 for the microphone.
    ASSERT_TRUE(waitFor([&] { return sent.size() == 2; }));
    EXPECT_EQ(60u, state().playoutDeviceLevel);
    EXPECT_EQ(20u, state().recordDeviceLevel);
    std::thread([this] { events.voip.voipPlayoutDeviceChecked(0, 0, true); }).join();
    ASSERT_TRUE(waitFor([&] { return !state().playoutDeviceCheckInProgress; }));
    EXPECT_EQ((Strings{"stopRecordDevicesCheck", "checkRecordDeviceByName 'Same as System' 'Built-in Mic'"}),
              takeCalls());
}

}  // namespace AudioDevicesPulseTest
