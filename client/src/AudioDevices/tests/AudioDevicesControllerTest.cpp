/*
 * Drives an AudioDevicesController through its Environment, with a scripted sound monitor on one
 * side and a fake voice feature on the other, both noting calls as strings. A test fills prefs and
 * monitor->info first and then calls make, because start reads them; forget drops what start-up
 * produced, so that later checks see just the step under test. Monitor reports reach the state
 * before report returns, while voice notifications sent through events.voip need loop.runPending
 * to arrive. The merge test at the end needs none of this and calls the static function directly.
 */
#include "AudioDevices/AudioDevicesController.h"

#include "Meeting/Events/MeetingEvents.h"
#include "Preferences/Record/Preferences.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/FakeMeetingSdk.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace AudioDevicesControllerTest {

using Audio::AudioDevicesController;
using Info = Devices::DevicesMonitor::AudioDevicesInfo;
using Strings = std::vector<std::string>;

const std::string kSame = "Same as System";

// The sound server as the devices monitor would report it; volumes by "<name> in" / "<name> out".
class SoundMonitor final : public Devices::DevicesMonitor {
public:
    bool isAudioDevicesReady() const override { return ready; }
    AudioDevicesInfo getAudioDevices() const override { return info; }
    bool isAudioDeviceVolumeSettable(const std::string& name, bool) override { return !name.empty(); }
    unsigned getAudioDeviceVolume(const std::string& name, bool input) override {
        const auto it = volumes.find(key(name, input));
        return it == volumes.end() ? 0 : it->second;
    }
    // Notes the call and also stores the volume, so that a later read by the controller or the
    // test sees it. No change notification follows; a test that wants one calls
    // notifyAudioDeviceVolumeChanged itself.
    void setAudioDeviceVolume(const std::string& name, bool input, unsigned volume) override {
        calls.push_back("set " + key(name, input) + " " + std::to_string(volume));
        volumes[key(name, input)] = volume;
    }
    void enableVolumeNotifications(const std::string& name, bool input) override {
        calls.push_back("watch " + key(name, input));
    }
    // The new lists must be in place before the notification, since the controller reads them
    // while it is being notified. Ready is turned on too, so the first report after make(false) is
    // the one that counts.
    void report(Info now) {
        info = std::move(now);
        ready = true;
        notifyAudioDevicesChanged();
    }
    static std::string key(const std::string& name, bool input) { return name + (input ? " in" : " out"); }

    bool ready = false;
    Info info;
    std::map<std::string, unsigned> volumes;
    Strings calls;
};

// In the order playout names, default playout, record names, default record. The default heads its
// side here, so "Headset" and "USB Mic" are the choices that differ from the system's.
const Info kDesk{{"Speakers", "Headset"}, "Speakers", {"Built-in Mic", "USB Mic"}, "Built-in Mic"};

class AudioDevicesTest : public ::testing::Test {
protected:
    ~AudioDevicesTest() override {
        // Stops the controller while the fakes it calls are still alive, as members are destroyed
        // after this body. The pointer is null when make never ran.
        if (devices) devices->stop();
    }

    // Starts the controller over the stored preferences; the monitor reports first when ready.
    void make(bool ready = true) {
        monitor->ready = ready;
        // The four volumes differ, so the number found in the state tells which device it was read
        // from: 70 means Headset.
        monitor->volumes = {{"Speakers out", 60}, {"Headset out", 70}, {"Built-in Mic in", 40}, {"USB Mic in", 45}};
        AudioDevicesController::Environment env;
        // The lambda looks at withSession at the time of the call, so a test can end or begin the
        // session under a running controller.
        env.voip = [this]() -> rz::meeting::MeetingVoIPFeature* { return withSession ? &voip : nullptr; };
        env.monitor = [this] { return std::static_pointer_cast<Devices::DevicesMonitor>(monitor); };
        // Gives granted as the immediate answer and keeps the callback, which a test can call
        // later to play the system's delayed answer.
        env.checkPermission = [this](std::function<void(bool)> answer) {
            ++permissionChecks;
            laterAnswer = std::move(answer);
            return granted;
        };
        env.preferences = [this] { return &prefs; };
        env.audioCallInProgress = [this] { return inCall; };
        env.muted = [this] { return muted; };
        env.events = &events;
        env.uiEvent = [this](const std::string& name) { sent.push_back(name); };
        devices = std::make_shared<AudioDevicesController>(env);
        // Connected before start, so the change made by the first report is counted too. Assigning
        // to the scoped connection drops the one to an earlier controller when a test calls make
        // again.
        changes = devices->stateChanged.connect([this] { ++stateChanges; });
        devices->start();
    }

    Strings takeCalls() {
        // Voice calls come first and monitor calls after them with a "monitor " prefix, for
        // example "monitor watch Speakers out". Order is kept within each fake, but the list says
        // nothing about order between the two.
        Strings all = std::exchange(voip.calls, {});
        for (auto& c : std::exchange(monitor->calls, {})) all.push_back("monitor " + c);
        return all;
    }
    Strings takeSent() { return std::exchange(sent, {}); }
    int takeChanges() { return std::exchange(stateChanges, 0); }
    void forget() {
        takeCalls();
        takeSent();
        takeChanges();
    }
    const Audio::IAudioDevicesController::State& state() const { return devices->state(); }

    cvn::mainloop::TestMainLoop loop;
    Meeting::MeetingEvents events;
    cvn::testing::FakeVoIPFeature voip;
    bool withSession = true;
    bool inCall = false;
    bool muted = false;
    bool granted = true;
    int permissionChecks = 0;
    std::function<void(bool)> laterAnswer;
    Application::Preferences prefs;
    std::shared_ptr<SoundMonitor> monitor = std::make_shared<SoundMonitor>();
    std::shared_ptr<AudioDevicesController> devices;
    Strings sent;
    int stateChanges = 0;
    // Last member, hence the first destroyed: the signal is disconnected before the controller
    // goes.
    boost::signals2::scoped_connection changes;
};

TEST_F(AudioDevicesTest, FirstReportListsTheDevicesAppliesBothAndSavesTheChoice) {
    prefs.audio.mic = "USB Mic";
    prefs.audio.krisp_enabled = false;
    prefs.audio.auto_adjust_level = true;
    prefs.audio_method.audio_remember = true;
    monitor->info = kDesk;
    make();

    EXPECT_EQ((Strings{kSame, "Speakers", "Headset"}), state().playoutDevicesList);
    EXPECT_EQ((Strings{kSame, "Built-in Mic", "USB Mic"}), state().recordDevicesList);
    EXPECT_EQ(kSame, state().currentPlayoutDevice) << "an empty stored speaker reads as the system's";
    EXPECT_EQ("USB Mic", state().currentRecordDevice);
    // The two names are the device to use and the system's default: the speaker follows the
    // system, so both are Speakers, while the microphone is the stored USB Mic beside the default
    // Built-in Mic. The voice options follow with the stored values: gain control on, noise
    // suppression off.
    EXPECT_EQ((Strings{
                  "setPlayoutDeviceByName 'Speakers' 'Speakers'",
                  "setRecordDeviceByName 'USB Mic' 'Built-in Mic'",
                  "enableAutomaticGainControl 1 1",
                  "enableNoiseSuppression 0 4",
                  "monitor watch Speakers out",
                  "monitor watch USB Mic in",
              }),
              takeCalls());
    EXPECT_EQ(60u, state().playoutDeviceVolume);
    EXPECT_EQ(45u, state().recordDeviceVolume);
    EXPECT_TRUE(state().playoutDeviceVolumeSettable);
    EXPECT_TRUE(state().recordDeviceVolumeSettable);
    EXPECT_EQ((Strings{"krisp-enable-change", "audio-devices-change"}), takeSent());
    EXPECT_EQ(1, takeChanges()) << "the defaults changed from empty";
    EXPECT_EQ(kSame, prefs.audio.speakers);
    EXPECT_EQ("USB Mic", prefs.audio.mic);
    EXPECT_TRUE(prefs.audio_method.audio_remember) << "kept as read";
    EXPECT_EQ("Speakers", devices->getDefaultPlayoutDevice());

    monitor->report(kDesk);
    EXPECT_TRUE(takeCalls().empty()) << "the same report again applies nothing";
    EXPECT_EQ(0, takeChanges());
}

TEST_F(AudioDevicesTest, ReportsWaitForTheMonitorToBeReady) {
    monitor->info = kDesk;
    make(false);
    EXPECT_TRUE(state().playoutDevicesList.empty());
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(0, takeChanges());
    monitor->report(kDesk);
    EXPECT_EQ(3u, state().playoutDevicesList.size());
    EXPECT_EQ(1, takeChanges());
}

TEST_F(AudioDevicesTest, AnUnpluggedHeadsetFallsBackToTheSystemsAndComesBackWhenPluggedIn) {
    monitor->info = kDesk;
    make();
    devices->setPlayoutDevice("Headset");
    EXPECT_EQ("Headset", prefs.audio.speakers);
    forget();

    // Headset leaves the list while the default stays Speakers. The speaker side falls back and is
    // applied with the default's name; the microphone side is unchanged, so no record call
    // appears.
    monitor->report({{"Speakers"}, "Speakers", kDesk.recordDevices, kDesk.defaultRecordDevice});
    EXPECT_EQ(kSame, state().currentPlayoutDevice);
    EXPECT_EQ((Strings{kSame, "Speakers"}), state().playoutDevicesList);
    EXPECT_EQ("Headset", prefs.audio.speakers) << "the choice stays for when it comes back";
    EXPECT_EQ((Strings{"setPlayoutDeviceByName 'Speakers' 'Speakers'", "monitor watch Speakers out"}), takeCalls());
    EXPECT_EQ(1, takeChanges());

    monitor->report(kDesk);
    EXPECT_EQ("Headset", state().currentPlayoutDevice);
    EXPECT_EQ((Strings{"setPlayoutDeviceByName 'Headset' 'Speakers'", "monitor watch Headset out"}), takeCalls());
    EXPECT_EQ(70u, state().playoutDeviceVolume);
    EXPECT_EQ(1, takeChanges());
}

// A new system default is applied only while the side follows the system; the pages hear of it either way. The
// speaker the ring tones use is the chosen one, the system's only while following it.
TEST_F(AudioDevicesTest, ANewSystemDefaultIsAppliedOnlyWhileFollowingTheSystem) {
    struct Case {
        std::string chosen;
        Strings calls;
        std::string speaker;
    };
    const std::vector<Case> cases = {
        {kSame, {"setPlayoutDeviceByName 'Headset' 'Headset'", "monitor watch Headset out"}, "Headset"},
        {"Speakers", {}, "Speakers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        // The second pass replaces the controller of the first, so that one is stopped here; prefs
        // is reset because the controller saves its choice there.
        if (devices) devices->stop();
        prefs = {};
        prefs.audio.speakers = c.chosen;
        monitor->info = kDesk;
        make();
        forget();
        Info moved = kDesk;
        moved.defaultPlayoutDevice = "Headset";
        monitor->report(moved);
        EXPECT_EQ(c.calls, takeCalls());
        EXPECT_EQ(1, takeChanges());
        EXPECT_EQ(c.speaker, devices->getDefaultPlayoutDevice());
    }
}

TEST_F(AudioDevicesTest, TheLastDeviceOfASideGoingEmptiesItsList) {
    monitor->info = kDesk;
    make();
    forget();
    monitor->report({kDesk.playoutDevices, kDesk.defaultPlayoutDevice, {}, ""});
    EXPECT_TRUE(state().recordDevicesList.empty());
    EXPECT_EQ(3u, state().playoutDevicesList.size());
    EXPECT_EQ(1, takeChanges());
    monitor->report(kDesk);
    EXPECT_EQ((Strings{kSame, "Built-in Mic", "USB Mic"}), state().recordDevicesList);
}

TEST_F(AudioDevicesTest, AChoiceOutsideTheListOrTheCurrentOneChangesNothing) {
    monitor->info = kDesk;
    prefs.audio.mic = "USB Mic";
    make();
    forget();
    for (const std::string name : {"Webcam Mic", "USB Mic", ""}) {
        SCOPED_TRACE(name);
        devices->setRecordDevice(name);
        // USB Mic is no speaker, so for that pass the speaker gets its own current choice, the
        // system's entry; the pass then tests a repeated choice on both sides.
        devices->setPlayoutDevice(name == "USB Mic" ? kSame : name);
        EXPECT_TRUE(takeCalls().empty());
        EXPECT_EQ(0, takeChanges());
        EXPECT_EQ("USB Mic", state().currentRecordDevice);
        EXPECT_EQ(kSame, state().currentPlayoutDevice);
    }
}

TEST_F(AudioDevicesTest, MicrophoneVolumesGoToTheTargetAndOnlyANamedDeviceKeepsACustomVolume) {
    monitor->info = kDesk;
    make();
    devices->enableAuxEvents(true);
    forget();

    // The microphone follows the system, so 33 goes to the default, Built-in Mic, which stood at
    // 40. No custom volume is kept, as no device was chosen by name.
    devices->setRecordDeviceVolume(33);
    EXPECT_EQ((Strings{"monitor set Built-in Mic in 33"}), takeCalls()) << "the system default's volume";
    EXPECT_EQ("", devices->customMicDeviceForTesting());
    EXPECT_EQ((Strings{"audio-volume-change"}), takeSent());
    devices->setRecordDeviceVolume(33);
    EXPECT_TRUE(takeCalls().empty());

    devices->setRecordDevice("USB Mic");
    devices->setRecordDeviceVolume(80);
    EXPECT_EQ("USB Mic", devices->customMicDeviceForTesting());
    EXPECT_EQ(80u, devices->customMicVolumeForTesting());
    EXPECT_EQ(80u, monitor->volumes["USB Mic in"]);

    devices->setRecordDevice("Built-in Mic");
    EXPECT_EQ("", devices->customMicDeviceForTesting()) << "a new device forgets the custom volume";
    EXPECT_EQ(0u, devices->customMicVolumeForTesting());
    EXPECT_EQ("", prefs.audio.custom_mic);

    devices->setPlayoutDeviceVolume(25);
    EXPECT_EQ(25u, monitor->volumes["Speakers out"]);
}

// Switching the level checks on brings the custom microphone volume back, unless a call already has the
// microphone; switching them off always does.
TEST_F(AudioDevicesTest, TheCustomVolumeReturnsWithTheChecksUnlessACallRuns) {
    struct Case {
        bool inCall;
        bool on;
        unsigned volume;
    };
    const std::vector<Case> cases = {{false, true, 90}, {true, true, 45}, {true, false, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inCall) + std::to_string(c.on));
        if (devices) devices->stop();
        prefs = {};
        prefs.audio.mic = "USB Mic";
        prefs.audio.custom_mic = "USB Mic";
        prefs.audio.custom_mic_volume = 90;
        monitor->info = kDesk;
        make();
        // Switching off needs the events on first; otherwise the call below would be no switch and
        // would restore nothing.
        if (!c.on) devices->enableAuxEvents(true);
        monitor->volumes["USB Mic in"] = 45;
        // Writing the table does not reach the state. Unplugging and replugging USB Mic makes the
        // controller apply it anew and read 45, so a result of 90 comes from the restore.
        monitor->report({{"Speakers"}, "Speakers", {"Built-in Mic"}, "Built-in Mic"});
        monitor->report(kDesk);  // reads the device's volume again
        inCall = c.inCall;
        devices->enableAuxEvents(c.on);
        EXPECT_EQ(c.volume, state().recordDeviceVolume);
        EXPECT_EQ(c.volume, monitor->volumes["USB Mic in"]);
    }
}

TEST_F(AudioDevicesTest, LevelChecksRunWhileTheAuxEventsAreOnAndTheSpeakerCheckPausesTheMicrophones) {
    monitor->info = kDesk;
    make();
    forget();
    devices->checkRecordDevice(true);
    devices->checkPlayoutDevice(true);
    EXPECT_TRUE(takeCalls().empty()) << "no checks before the pages ask for events";

    devices->enableAuxEvents(true);
    // A check is given the current entry, "Same as System", beside the default's name, whereas
    // applying a device passes the resolved name first.
    EXPECT_EQ((Strings{"checkRecordDeviceByName 'Same as System' 'Built-in Mic'"}), takeCalls());
    EXPECT_TRUE(state().recordDeviceCheckInProgress);
    forget();

    // Voice levels are multiplied by ten for the state. The first 3 gives 30 and sends one event;
    // the second changes nothing and stays silent.
    events.voip.voipRecordDeviceChecked(0, 3);
    events.voip.voipRecordDeviceChecked(0, 3);
    loop.runPending();
    EXPECT_EQ(30u, state().recordDeviceLevel);
    EXPECT_EQ((Strings{"audio-level-change"}), takeSent());

    devices->checkPlayoutDevice(true);
    EXPECT_EQ((Strings{"checkPlayoutDeviceByName 'Same as System' 'Speakers'"}), takeCalls());
    EXPECT_EQ((Strings{"audio-devices-change"}), takeSent());
    // The check's 5 gives a speaker level of 50. The speech levels that follow are 7 for the
    // microphone and 9 for the speaker: the 7 is taken as 70, while the 9 is ignored because the
    // speaker check owns that level until it finishes.
    events.voip.voipPlayoutDeviceChecked(0, 5, false);
    events.voip.voipSpeechLevelsUpdated(7, 9);
    loop.runPending();
    EXPECT_EQ(50u, state().playoutDeviceLevel) << "the speaker check's level, not the speech level";
    EXPECT_EQ(70u, state().recordDeviceLevel);
    EXPECT_EQ((Strings{"audio-level-change"}), takeSent()) << "the speech levels send nothing during the check";
    forget();

    events.voip.voipPlayoutDeviceChecked(0, 0, true);
    loop.runPending();
    EXPECT_FALSE(state().playoutDeviceCheckInProgress);
    EXPECT_EQ(0u, state().playoutDeviceLevel);
    EXPECT_EQ((Strings{"stopRecordDevicesCheck", "checkRecordDeviceByName 'Same as System' 'Built-in Mic'"}),
              takeCalls())
        << "the microphone check starts again";
    EXPECT_EQ(1, takeChanges());

    muted = true;
    // Muted, so the 2 for the microphone is dropped and 70 stays; the speaker check is over, so
    // the 4 counts and gives 40.
    events.voip.voipSpeechLevelsUpdated(2, 4);
    loop.runPending();
    EXPECT_EQ(70u, state().recordDeviceLevel) << "muted: the microphone level stays";
    EXPECT_EQ(40u, state().playoutDeviceLevel);

    devices->enableAuxEvents(false);
    EXPECT_EQ((Strings{"stopRecordDevicesCheck"}), takeCalls());
    events.voip.voipRecordDeviceChecked(0, 8);
    loop.runPending();
    EXPECT_EQ(70u, state().recordDeviceLevel) << "no check, no level";
}

TEST_F(AudioDevicesTest, SwitchingTheEventsOffTwiceOnlyChecksThePermissionAgain) {
    monitor->info = kDesk;
    make();
    forget();
    granted = false;
    // The events are off from the start, so neither call switches anything, but both ask for the
    // permission. The refusal enters the state without a state-changed signal.
    devices->enableAuxEvents(false);
    devices->enableAuxEvents(false);
    EXPECT_EQ(2, permissionChecks);
    EXPECT_FALSE(state().permissionsGranted);
    EXPECT_EQ(0, takeChanges());
    EXPECT_TRUE(takeCalls().empty());

    // The system's later answer comes on a thread of its own and reaches the state on the main thread.
    std::thread([answer = laterAnswer] { answer(true); }).join();
    // After the join the answer has been given, yet the state changes only when the main loop runs
    // the posted work, and this time the signal is raised.
    EXPECT_FALSE(state().permissionsGranted);
    loop.runPending();
    EXPECT_TRUE(state().permissionsGranted);
    EXPECT_EQ(1, takeChanges());
}

TEST_F(AudioDevicesTest, WithoutASessionNothingIsAppliedAndTheOptionsStay) {
    withSession = false;
    monitor->info = kDesk;
    make();
    EXPECT_TRUE(takeCalls().empty()) << "nothing applied, not even the volumes read";
    EXPECT_EQ(3u, state().playoutDevicesList.size());

    devices->setAutoAdjustLevel(true);
    devices->setKrispEnabled(false);
    EXPECT_FALSE(state().autoAdjustLevel);
    EXPECT_TRUE(devices->getKrispEnabled());
    EXPECT_EQ((Strings{"audio-devices-change"}), takeSent()) << "only the first report's";

    devices->enableAuxEvents(true);
    devices->checkPlayoutDevice(true);
    EXPECT_TRUE(state().recordDeviceCheckInProgress) << "the flag stays until the check is stopped";
    EXPECT_TRUE(state().playoutDeviceCheckInProgress);
    withSession = true;
    devices->setKrispEnabled(false);
    devices->setAutoAdjustLevel(true);
    EXPECT_FALSE(devices->getKrispEnabled());
    EXPECT_TRUE(state().autoAdjustLevel);
    EXPECT_EQ((Strings{"enableNoiseSuppression 0 4", "enableAutomaticGainControl 1 1"}), takeCalls());
}

TEST_F(AudioDevicesTest, PushToTalkIsSavedAndExternalVolumeChangesReachTheState) {
    monitor->info = kDesk;
    make();
    forget();
    devices->enablePtt(true);
    EXPECT_EQ(0, takeChanges()) << "already on";
    devices->enablePtt(false);
    EXPECT_FALSE(prefs.audio.temp_unmute_enabled);
    EXPECT_EQ(1, takeChanges());

    // Writing the table alone is not noticed; the notification makes the controller read the
    // volume again. The second notification finds 15 already in the state and raises no signal.
    monitor->volumes["Speakers out"] = 15;
    monitor->notifyAudioDeviceVolumeChanged("Speakers", false);
    EXPECT_EQ(15u, state().playoutDeviceVolume);
    EXPECT_EQ(1, takeChanges());
    monitor->notifyAudioDeviceVolumeChanged("Speakers", false);
    EXPECT_EQ(0, takeChanges());
}

TEST(AudioDevicesMergeTest, ListsKeepTheSystemsEntryFirstOrStayEmpty) {
    struct Case {
        Strings list;
        Strings devices;
        Strings after;
        bool changed;
    };
    // The list given, the devices, the list expected and whether it changed. With {Same as System,
    // A, B} and devices {B, A} the result is {Same as System, B, A} and true, so order counts as
    // well as content; with no devices the system's entry goes too, giving an empty list.
    const std::vector<Case> cases = {
        {{}, {}, {}, false},
        {{}, {"A"}, {kSame, "A"}, true},
        {{kSame}, {"A", "B"}, {kSame, "A", "B"}, true},
        {{kSame, "A"}, {}, {}, true},
        {{kSame, "A", "B"}, {"A", "B"}, {kSame, "A", "B"}, false},
        {{kSame, "A", "B"}, {"B", "A"}, {kSame, "B", "A"}, true},
        {{kSame, "A", "B"}, {"A"}, {kSame, "A"}, true},
    };
    for (const auto& c : cases) {
        Strings list = c.list;
        EXPECT_EQ(c.changed, AudioDevicesController::mergeDeviceList(list, c.devices));
        EXPECT_EQ(c.after, list);
    }
}

}  // namespace AudioDevicesControllerTest
