// The program's lobby environment, member by member from the struct's own list: each reaches the module behind it
// in the program's composition, in a meeting of the program's own meeting controller.
#include "Composition/MeetingWiring.h"

#include "Account/IAccount.h"
#include "Account/IAdhocController.h"
#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Audio/AudioController.h"
#include "Meeting/Dialout/DialoutController.h"
#include "Meeting/IMeetingControl.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Lobby/LobbyController.h"
#include "Meeting/MeetingController.h"
#include "Meeting/Video/VideoCallController.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/ScreenController.h"
#include "Video/Devices/VideoDevicesController.h"
#include "Video/VideoController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/XvfbServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ProgramWiring.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace {

// Composes the program with its controllers, puts a fake conference into the real meeting
// controller, and then calls the lobby environment's members one at a time. Most checks plant or
// start something on the module's side, call the environment, and compare what comes back or what
// changed. Each check yields an empty string on success and a short reason otherwise. The checks
// share one environment, one conference and one set of preferences, so whatever a check starts or
// plants on the conference it also stops or clears. Teardown runs from the meeting outwards to the
// composition.
CVN_MEMBER_NAMES(lobby_members, Meeting::LobbyController::Env, CVN_LOBBY_ENVIRONMENT_MEMBERS)

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

// The clipboard's text as another client of the display reads it: a connection of its own asks the owner (this
// process, answering on its main loop while the read waits) for the text over the X server. Empty when nobody owns it.
std::string clipboardAsAnotherClient(const std::string& displayName) {
    GdkDisplay* other = gdk_display_open(displayName.c_str());
    if (!other) return {};
    // The wait runs the main loop until the answer arrives, which is what lets this same process
    // serve its own clipboard. The result is a new string the caller must free, or null when no
    // text could be had.
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get_for_display(other, GDK_SELECTION_CLIPBOARD));
    // Null is turned into an empty string, since std::string can't be built from a null pointer.
    // The copy has to be made before the text is freed.
    std::string read = text ? text : "";
    g_free(text);
    gdk_display_close(other);
    return read;
}

TEST(LobbyEnvironmentWalkTest, EveryMemberReachesItsModuleInAMeeting) {
    // The clipboard the lobby copies to is the desktop's: a private X server's, read back as another client does.
    cvn::testing::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(&error)) << error;
    xvfb.becomeDesktop();
    // GTK opens its default display here, so the private server has to be running and in place as
    // the desktop by now. The check form returns false when no display opens, where gtk_init would
    // end the process.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    cvn::testing::ProgramDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = cvn::testing::controllersOnly();
    // The lobby opens the settings through the screen controller and tracks through the analytics controller
    // (not started here: an event it is handed is refused, and it says so).
    parts.createScreen = true;
    parts.analyticsURL = "https://events.corvana.test";
    // The parts are moved from, so every choice about them has to be made above this line.
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    const auto prefs = cvn::testing::installEmptyPreferences();
    const auto meetings = Meeting::getMeetingController();
    const auto control = std::dynamic_pointer_cast<Meeting::IMeetingControl>(meetings);
    // The cast gives null when the meeting controller doesn't offer the control interface, so this
    // also guards the calls made through it below.
    ASSERT_TRUE(meetings && control && set.screen && set.account);
    cvn::testing::CallLog log;
    auto conference = std::make_shared<cvn::testing::FakeConference>(log);
    // State and subscription are filled in before the controller is told of the meeting, so it
    // never sees the conference half set up.
    conference->state = Meeting::InMeeting;
    conference->subscription = std::make_shared<web::Subscription>();
    control->notifyMeetingStarted(conference);
    loop.runPending();
    // The plan the meeting controller makes its dial-out with: everyone may dial out from its toll number.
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

    // Made once, with the meeting already running, and used by all the checks. They alter the
    // conference afterwards, so a member passes only if it looks its module up when called.
    const auto env = Meeting::programLobbyEnvironment();
    auto& p = Application::prefs();
    // The refusal in the log is the proof of arrival: the capture is open only around the call, so
    // the line can't come from an earlier one.
    const auto analyticsRefuses = [](const std::function<void()>& track) {
        cvn::testing::LogCapture lines;
        track();
        return unless(lines.contains(Log::FLT, "[analytics] Couldn't post event"), "the analytics saw nothing");
    };
    // The map orders its entries by name, not as written here, so no check may lean on another
    // having run first. The lambdas capture by reference and must run while this function's locals
    // are alive.
    const std::map<std::string, cvn::testing::MemberCheck> checks = {
        {"meetingController", [&] { return unless(env.meetingController() == meetings, "not the program's"); }},
        {"audioController",
         [&] {
             const auto audio = Meeting::AudioController::create(0, Meeting::programAudioEnvironment());
             conference->audio = audio;
             const bool same = env.audioController() == audio;
             conference->audio.reset();
             // Asked again after the reset, the member has to give null. The local pointer still
             // holds the controller, so a member that had kept hold of it would be caught.
             return unless(same && !env.audioController(), "not the conference's audio");
         }},
        {"videoController",
         [&] {
             conference->video = std::make_shared<Video::VideoController>();
             const bool same = env.videoController() == conference->video;
             conference->video.reset();
             return unless(same && !env.videoController(), "not the conference's video");
         }},
        {"videoCallController",
         [&] {
             conference->videoCall = std::make_shared<Meeting::VideoCallController>();
             const bool same = env.videoCallController() == conference->videoCall;
             conference->videoCall.reset();
             return unless(same && !env.videoCallController(), "not the conference's video calls");
         }},
        {"videoDevices",
         [&] {
             app.environment().startVideoDevices();
             const auto devices = env.videoDevices();
             // The null test comes first because two null pointers compare equal and would pass
             // with no cameras' controller at all.
             const bool same = devices && devices == Video::getVideoDevicesController();
             app.environment().stopVideoDevices();
             return unless(same, "not the started cameras' controller");
         }},
        {"dialout",
         [&] {
             return unless(env.dialout() == std::static_pointer_cast<Meeting::IDialoutController>(dialout),
                           "not the meeting controller's dial-out");
         }},
        {"dialoutCallFrom",
         [&] {
             // Taken before dialling: with no call under way there must be no calling number.
             const bool idle = !env.dialoutCallFrom();
             // The explicit std::string keeps both returns of the lambda the same type, which its
             // deduced return type requires.
             if (!dialout->dialout(false, "5550003333")) return std::string("the dial-out did not start");
             const auto from = env.dialoutCallFrom();
             const auto expected = dialout->getCallFrom();
             dialout->stop();
             // The numbers are compared by their digits, not by pointer, so two separate copies of
             // the same number count as equal.
             return unless(idle && from && expected && from->dial_in_number == expected->dial_in_number,
                           "not the dial-out's calling number");
         }},
        {"adhoc",
         [&] {
             app.environment().startAccount();
             const auto adhoc = env.adhoc();
             // The comparison is kept in a local so that the account can be stopped before the
             // check returns.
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
             // This value differs from the one the setter's check writes, so neither check can
             // pass on what the other left behind.
             p.audio_method.audio_option = "walk-phone";
             return unless(env.audioOption() == "walk-phone", "not the preferences'");
         }},
        {"setAudioOption",
         [&] {
             env.setAudioOption("walk-computer");
             return unless(p.audio_method.audio_option == "walk-computer", "the preferences keep theirs");
         }},
        {"copyToClipboard",
         [&] {
             // The escaped bytes are a dash in UTF-8, so the text also shows that characters
             // beyond ASCII survive the trip. The space after them matters: a hex escape takes in
             // every hex digit that follows it.
             const std::string number = "+1 555 000 1111 \xE2\x80\x94 walk";
             env.copyToClipboard(number);
             const std::string read = clipboardAsAnotherClient(xvfb.display());
             return unless(read == number, "the desktop's clipboard holds \"" + read + "\"");
         }},
        {"showSettings",
         [&] {
             env.showSettings(Meeting::LobbyController::kMeetingSettingsPanel);
             // Read before the settings are closed again, as closing is only the tidying up.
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

    // The meeting ends first and its pending work runs while the controllers are still set up. The
    // reset comes last because cleanup still uses the composed application.
    control->notifyMeetingEnded(conference);
    loop.runPending();
    set.cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

}  // namespace
