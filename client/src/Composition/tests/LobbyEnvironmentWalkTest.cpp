// The program's lobby environment, member by member from the struct's own list: each reaches the module behind it
// in the program's composition, in a meeting of the program's own meeting controller.
#include "Composition/MeetingWiring.h"

#include "Account/IAccount.h"
#include "Account/IAdhocController.h"
#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/IMeetingControl.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Lobby/LobbyController.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/ScreenController.h"
#include "Video/Devices/VideoDevicesController.h"
#include "Video/VideoController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ProgramWiring.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace {

CVN_MEMBER_NAMES(lobby_members, Meeting::LobbyController::Env, CVN_LOBBY_ENVIRONMENT_MEMBERS)

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

TEST(LobbyEnvironmentWalkTest, EveryMemberReachesItsModuleInAMeeting) {
    cvn::testing::ProgramDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = cvn::testing::controllersOnly();
    // The lobby opens the settings through the screen controller and tracks through the analytics controller
    // (not started here: an event it is handed is refused, and it says so).
    parts.createScreen = true;
    parts.analyticsURL = "https://events.corvana.test";
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    const auto prefs = cvn::testing::installEmptyPreferences();
    const auto meetings = Meeting::getMeetingController();
    const auto control = std::dynamic_pointer_cast<Meeting::IMeetingControl>(meetings);
    ASSERT_TRUE(meetings && control && set.screen && set.account);
    cvn::testing::CallLog log;
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    conference->state = Meeting::InMeeting;
    conference->subscription = std::make_shared<web::Subscription>();
    control->notifyMeetingStarted(conference);
    loop.runPending();

    const auto env = Meeting::programLobbyEnvironment();
    auto& p = Application::prefs();
    const auto analyticsRefuses = [](const std::function<void()>& track) {
        cvn::testing::LogCapture lines;
        track();
        return unless(lines.contains(Log::FLT, "[analytics] Couldn't post event"), "the analytics saw nothing");
    };
    const std::map<std::string, cvn::testing::MemberCheck> checks = {
        {"meetingController", [&] { return unless(env.meetingController() == meetings, "not the program's"); }},
        // The conference's own audio controller runs over a meeting session, which this process has none of.
        {"audioController", cvn::testing::onlySet(bool(env.audioController))},
        {"videoController",
         [&] {
             conference->video = std::make_shared<Video::VideoController>();
             const bool same = env.videoController() == conference->video;
             conference->video.reset();
             return unless(same && !env.videoController(), "not the conference's video");
         }},
        // The video call controller is the conference's over a session, too.
        {"videoCallController", cvn::testing::onlySet(bool(env.videoCallController))},
        {"videoDevices",
         [&] {
             app.environment().startVideoDevices();
             const auto devices = env.videoDevices();
             const bool same = devices && devices == Video::getVideoDevicesController();
             app.environment().stopVideoDevices();
             return unless(same, "not the started cameras' controller");
         }},
        // The meeting controller makes its dial-out controller with a conference of a session.
        {"dialout", cvn::testing::onlySet(bool(env.dialout))},
        {"dialoutCallFrom", cvn::testing::onlySet(bool(env.dialoutCallFrom))},
        {"adhoc",
         [&] {
             app.environment().startAccount();
             const auto adhoc = env.adhoc();
             const bool same = adhoc && adhoc == set.account->getAdhoc();
             app.environment().stopAccount();
             return unless(same, "not the account's ad hoc controller");
         }},
        {"attendeeManager",
         [&] {
             auto manager = std::make_shared<Meeting::Attendee::AttendeeManager>(rz::types::SessionId(41),
                                                                                 std::list<rz::types::SessionId>{});
             manager->start(false);
             conference->attendeeManager = manager;
             const bool same =
                 env.attendeeManager() == std::static_pointer_cast<Meeting::Attendee::IAttendeeManager>(manager);
             manager->stop();
             conference->attendeeManager.reset();
             return unless(same, "not the conference's attendees");
         }},
        {"audioOption",
         [&] {
             p.audio_method.audio_option = "walk-phone";
             return unless(env.audioOption() == "walk-phone", "not the preferences'");
         }},
        {"setAudioOption",
         [&] {
             env.setAudioOption("walk-computer");
             return unless(p.audio_method.audio_option == "walk-computer", "the preferences keep theirs");
         }},
        // The desktop's clipboard is the far end; the platform's own tests read it back.
        {"copyToClipboard", cvn::testing::onlySet(bool(env.copyToClipboard))},
        {"showSettings",
         [&] {
             env.showSettings(Meeting::LobbyController::kMeetingSettingsPanel);
             const bool shown = set.screen->getState().settingsShown;
             set.screen->closeSettings();
             return unless(shown, "the screen shows no settings");
         }},
        {"trackEnterMeeting", [&] { return analyticsRefuses([&] { env.trackEnterMeeting("walk", "label"); }); }},
        {"trackInMeeting", [&] { return analyticsRefuses([&] { env.trackInMeeting("walk", "label", ""); }); }},
        // Left null on purpose: the lobby then reports through the process's meeting adaptors.
        {"events", [&] { return unless(env.events == nullptr, "not the process's adaptors"); }},
    };
    cvn::testing::expectEachMemberReachesItsModule("lobby environment", lobby_members::names(), checks);

    control->notifyMeetingEnded(conference);
    loop.runPending();
    set.cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

}  // namespace
