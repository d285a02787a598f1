// The program's microphones and speakers through the composition root: the controller the application starts and
// stops, and its environment member by member from the struct's own list.
#include "Composition/AudioDevicesWiring.h"

#include "Composition/Composition.h"
#include "OM/ScriptOM.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Preferences/IPreferencesController.h"

#include "RecordingPermissions.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/ProgramWiring.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using cvn::testing::controllersOnly;
using cvn::testing::installEmptyPreferences;

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

CVN_MEMBER_NAMES(audio_devices_members, Audio::AudioDevicesController::Environment,
                 CVN_AUDIO_DEVICES_ENVIRONMENT_MEMBERS)

// The program's microphones and speakers: the pages' object and the meeting's accessor reach the started
// controller, which reads the stored choice and writes it back when it stops.
TEST(AudioDevicesWiringTest, TheStartedControllerIsTheProcesssAndKeepsTheStoredChoice) {
    Application::ProgramParts parts = controllersOnly();
    auto& app = Application::compose(std::move(parts));
    app.controllers().setup(app);
    const auto prefs = installEmptyPreferences();
    Application::prefs().audio.mic = "USB Mic";
    Application::prefs().audio.temp_unmute_enabled = false;

    EXPECT_FALSE(ScriptOM::audioDevicesController());
    app.environment().startAudioDevices();
    const auto devices = Audio::getAudioDevicesController();
    ASSERT_TRUE(devices);
    EXPECT_EQ(ScriptOM::audioDevicesController(), devices);
    EXPECT_EQ(devices->state().currentRecordDevice, "USB Mic") << "no device listed yet: the choice stays";
    EXPECT_FALSE(devices->state().pttEnabled);
    devices->enablePtt(true);

    Application::prefs().audio.mic.clear();
    app.environment().stopAudioDevices();
    EXPECT_FALSE(Audio::getAudioDevicesController());
    EXPECT_EQ(Application::prefs().audio.mic, "USB Mic");
    EXPECT_TRUE(Application::prefs().audio.temp_unmute_enabled);
    app.controllers().cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

// Each member reaches what is behind it: the meeting SDK's voice, the process's devices monitor, the desktop's
// microphone permission and its settings page, the live preferences and the current conference's audio.
TEST(AudioDevicesWiringTest, EveryEnvironmentMemberReachesItsModule) {
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    const auto session = boost::make_shared<cvn::testing::FakeMeetingSession>();
    // Only its address is compared.
    int voipMarker = 0;
    session->voipFeature = reinterpret_cast<rz::meeting::MeetingVoIPFeature*>(&voipMarker);
    const auto meetingClient = boost::make_shared<cvn::testing::FakeMeetingClient>(log);
    meetingClient->session = session;
    ASSERT_TRUE(cvn::testing::installMeetingSdk(meetingClient));

    auto meeting = std::make_shared<cvn::testing::FakeMeetingController>(log);
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    auto audio = std::make_shared<cvn::testing::FakeAudioController>(log);
    conference->audio = audio;
    Application::ProgramParts parts = controllersOnly();
    parts.meeting = [meeting] { return meeting; };
    Application::compose(parts);
    const auto prefs = installEmptyPreferences();
    const auto env = Audio::programAudioDevicesEnvironment(parts);

    // What a member of the conference's audio answers outside a conference and in one, as the audio says no and yes.
    const auto followsTheConference = [&](const std::function<bool()>& read, const std::function<void(bool)>& set) {
        meeting->conference = nullptr;
        set(true);
        const bool outside = read();
        meeting->conference = conference;
        set(false);
        const bool no = read();
        set(true);
        const bool yes = read();
        meeting->conference = nullptr;
        return unless(!outside && !no && yes, "not the conference's audio");
    };
    std::map<std::string, cvn::testing::MemberCheck> checks = {
        {"voip", [&] { return unless(env.voip() == session->voipFeature, "not the session's voice"); }},
        {"monitor",
         [&] {
             const auto monitor = std::make_shared<Devices::DevicesMonitor>();
             Devices::setDevicesMonitor(monitor);
             const bool reached = env.monitor() == monitor;
             Devices::setDevicesMonitor(nullptr);
             return unless(reached, "not the process's devices monitor");
         }},
        {"preferences", [&] { return unless(env.preferences() == &Application::prefs(), "not the live preferences"); }},
        {"audioCallInProgress",
         [&] { return followsTheConference(env.audioCallInProgress, [&](bool on) { audio->audioCall = on; }); }},
        {"muted", [&] { return followsTheConference(env.muted, [&](bool on) { audio->view.muted = on; }); }},
        // Left null on purpose: the controller then hears the process's meeting adaptors.
        {"events", [&] { return unless(env.events == nullptr, "not the process's adaptors"); }},
        // Left empty on purpose: the pages' events then go to the UI host.
        {"uiEvent", [&] { return unless(!env.uiEvent, "not the UI host"); }},
    };
    checks.merge(
        cvn::testing::permissionChecks(env, loop, cvn::privacy::Media::Audio, "Privacy_Microphone", "microphone"));
    cvn::testing::expectEachMemberReachesItsModule("audio devices", audio_devices_members::names(), checks);

    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
    cvn::testing::uninstallMeetingSdk();
}

}  // namespace
