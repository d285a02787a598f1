// The program's audio environment, member by member from the struct's own list: each reaches the module behind it
// in the program's composition, in a meeting of the program's own meeting controller at our conference bridge.
#include "Composition/MeetingWiring.h"

#include "AudioDevices/AudioDevicesController.h"
#include "Composition/Composition.h"
#include "Desktop/Privacy/PrivacyManagerImpl.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Audio/AudioController.h"
#include "Meeting/Dialout/DialoutController.h"
#include "Meeting/IMeetingControl.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/MeetingController.h"
#include "Notifications/Center/NotificationCenter.h"
#include "Notifications/NotificationController.h"
#include "Preferences/IPreferencesController.h"
#include "async/TaskList.h"

#include "MeetingAtTheBridge.h"
#include "cvn_platform_privacy/Permissions.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ProgramWiring.h"
#include "cvn_testing/app/RecordingCenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Named: the meeting's wiring tests build as one unit, beside the lobby's walk.
namespace audio_walk {
namespace {

CVN_MEMBER_NAMES(audio_members, Meeting::AudioController::Env, CVN_AUDIO_ENVIRONMENT_MEMBERS)

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

// The desktop's permission store, where the microphone's capture is as the test sets it.
class WalkPermissions final : public cvn::privacy::Permissions {
public:
    bool mediaPermissionsExist() override { return true; }
    bool screenRecordingPermissionExists() override { return false; }
    cvn::privacy::CaptureStatus captureStatus(cvn::privacy::Media) override { return status; }
    void requestCaptureAccess(cvn::privacy::Media, std::function<void(bool)>) override {}
    bool isTrustedProcess(bool) override { return true; }
    bool otherWindowsVisible() override { return true; }
    bool requestScreenCapture() override { return true; }
    void openSettingsPage(const std::string&) override {}
    cvn::privacy::CaptureStatus status = cvn::privacy::CaptureStatus::Authorized;
};

TEST(AudioEnvironmentWalkTest, EveryMemberReachesItsModuleInAMeetingAtTheBridge) {
    cvn::testing::ProgramDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = cvn::testing::controllersOnly();
    // The audio controller tracks through the analytics controller (not started here: an event it is handed is
    // refused, and it says so).
    parts.analyticsURL = "https://events.corvana.test";
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    const auto prefs = cvn::testing::installEmptyPreferences();
    const auto meetings = Meeting::getMeetingController();
    const auto control = std::dynamic_pointer_cast<Meeting::IMeetingControl>(meetings);
    ASSERT_TRUE(meetings && control);
    cvn::testing::MeetingAtTheBridge meeting(loop);
    ASSERT_TRUE(meeting.join(control.get())) << "the session did not join the bridge";
    // The plan the meeting controller makes its dial-out with: everyone may dial out.
    auto plan = std::make_shared<web::Subscription>();
    plan->audio_attrs.conference_dialout_policy = "all";
    plan->local_country_code = "us";
    plan->access_code = "123456";
    web::Number toll;
    toll.dial_in_number = "15550001111";
    plan->toll_numbers = {toll};
    const auto controller = std::dynamic_pointer_cast<Meeting::MeetingController>(meetings);
    ASSERT_TRUE(controller);
    controller->notifySubscriptionLoaded(plan, true);
    const auto dialout = std::dynamic_pointer_cast<Meeting::DialoutController>(meetings->getDialoutController());
    ASSERT_TRUE(dialout);
    // The devices the meeting's voice takes, kept in the preferences.
    app.environment().startAudioDevices();

    const auto env = Meeting::programAudioEnvironment();
    auto& p = Application::prefs();
    const auto analyticsRefuses = [](const std::function<void()>& track) {
        cvn::testing::LogCapture lines;
        track();
        return unless(lines.contains(Log::FLT, "[analytics] Couldn't post event"), "the analytics saw nothing");
    };
    const std::map<std::string, cvn::testing::MemberCheck> checks = {
        {"session",
         [&] {
             // The own line's mute goes to the bridge over the meeting's session.
             const auto session = env.session();
             const auto self = session ? session->getAttendee(meeting.self) : nullptr;
             if (!self) return std::string("no session with this user's line");
             self->muteWithPrompt(false);
             return unless(meeting.sent("MUTE-SELF", meeting.selfText() + " novoice"), "the bridge saw no mute");
         }},
        {"meetingController", [&] { return unless(env.meetingController() == meetings, "not the program's"); }},
        {"lobby",
         [&] {
             const auto lobby = env.lobby();
             return unless(lobby && lobby == meetings->getLobby(), "not the meeting controller's lobby");
         }},
        {"attendeeManager",
         [&] {
             return unless(env.attendeeManager() ==
                               std::static_pointer_cast<Meeting::Attendee::IAttendeeManager>(meeting.attendees),
                           "not the conference's attendees");
         }},
        {"dialoutProgress",
         [&] {
             const bool before = env.dialoutProgress();
             if (!dialout->dialout(false, "5550003333")) return std::string("the dial-out did not start");
             const bool dialing = env.dialoutProgress();
             dialout->stop();
             return unless(!before && dialing, "not the meeting's dial-out");
         }},
        {"connectDialoutChanged",
         [&] {
             int heard = 0;
             boost::signals2::scoped_connection c = env.connectDialoutChanged([&heard] { ++heard; });
             dialout->dialout(true, "5550004444");
             dialout->stop();
             return unless(heard > 0, "the listener never ran");
         }},
        {"microphonePermission",
         [&] {
             // The desktop's store answers; a refused microphone asks the user through the screen.
             auto permissions = std::make_shared<WalkPermissions>();
             const auto kept = PrivacyManagerImpl::getServices();
             auto services = kept;
             services.permissions = permissions;
             PrivacyManagerImpl::setServices(services);
             const bool granted = env.microphonePermission();
             permissions->status = cvn::privacy::CaptureStatus::Denied;
             const bool denied = !env.microphonePermission();
             PrivacyManagerImpl::setServices(kept);
             return unless(granted && denied, "not the desktop's permission");
         }},
        {"temporaryUnmuteEnabled",
         [&] {
             p.audio.temp_unmute_enabled = false;
             const bool off = env.temporaryUnmuteEnabled();
             p.audio.temp_unmute_enabled = true;
             const bool on = env.temporaryUnmuteEnabled();
             return unless(!off && on, "not the preferences'");
         }},
        {"trackEnterMeeting", [&] { return analyticsRefuses([&] { env.trackEnterMeeting("walk", "label"); }); }},
        {"trackInMeeting", [&] { return analyticsRefuses([&] { env.trackInMeeting("walk", "label", ""); }); }},
        {"showNotification",
         [&] {
             // The desktop's notification server is the far end; the queue hands the notification to a recorder.
             auto* notifications = &Notifications::NotificationController::instance();
             if (!notifications) return std::string("no notifications to reach");
             cvn::testing::RecordingCenter center;
             const auto kept = notifications->services();
             auto services = kept;
             services.center = [&center]() -> Notifications::NotificationCenter* { return &center; };
             services.allowed = [] { return true; };
             notifications->setServices(services);
             notifications->start();
             Notifications::Notification n;
             n.text = "walk notice";
             env.showNotification(std::move(n));
             for (int beat = 0; beat < 5 && center.shown.empty(); ++beat) {
                 async::heartbit();
                 loop.runPending();
             }
             notifications->stop();
             notifications->setServices(kept);
             return unless(center.texts() == std::vector<std::string>{"walk notice"}, "the desktop showed nothing");
         }},
        {"applyDevices",
         [&] {
             // The devices go to the meeting session's voice, and the devices controller says which.
             cvn::testing::LogCapture lines;
             env.applyDevices();
             return unless(lines.contains(Log::INF, "[AudioDevices] apply default playout device") &&
                               lines.contains(Log::INF, "[AudioDevices] apply default record device"),
                           "the session's voice took no devices");
         }},
        {"applyCustomVolume",
         [&] {
             // The stored volume of the chosen microphone, once it is the current one.
             const auto devices = Audio::getAudioDevicesController();
             if (!devices) return std::string("no audio devices");
             const std::string mic = devices->getState().currentRecordDevice;
             devices->setRecordDeviceVolume(12);
             p.audio.custom_mic = mic;
             p.audio.custom_mic_volume = 37;
             devices->loadPreferences();
             env.applyCustomVolume();
             return unless(devices->getState().recordDeviceVolume == 37,
                           "the microphone's volume is " + std::to_string(devices->getState().recordDeviceVolume));
         }},
        // Left null on purpose: the audio controller then reports through the process's meeting adaptors.
        {"events", [&] { return unless(env.events == nullptr, "not the process's adaptors"); }},
    };
    cvn::testing::expectEachMemberReachesItsModule("audio environment", audio_members::names(), checks);

    app.environment().stopAudioDevices();
    meeting.leave();
    set.cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

}  // namespace
}  // namespace audio_walk
