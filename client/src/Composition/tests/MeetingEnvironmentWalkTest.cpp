// The environment of the program's meeting controller, member by member from the struct's own list: each reaches the
// module behind it in the program's composition with its screen controller.
#include "Composition/MeetingWiring.h"

#include "Account/IAccount.h"
#include "Composition/Composition.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/MeetingController.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/ScreenController.h"
#include "TeamchatController/TeamChatController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/ProgramWiring.h"

#include <gtest/gtest.h>
#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Named: the meeting's wiring tests build as one unit, beside the lobby's and the audio's walks.
namespace meeting_walk {
namespace {

CVN_MEMBER_NAMES(meeting_members, Meeting::MeetingController::Environment, CVN_MEETING_ENVIRONMENT_MEMBERS)

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

TEST(MeetingEnvironmentWalkTest, EveryMemberReachesItsModule) {
    cvn::testing::ProgramDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    Application::ProgramParts parts = cvn::testing::controllersOnly();
    // The meeting controller asks the screen controller and tracks through the analytics controller (not started
    // here: an event it is handed is refused, and it says so).
    parts.createScreen = true;
    parts.analyticsURL = "https://events.corvana.test";
    auto& app = Application::compose(std::move(parts));
    auto& set = app.controllers();
    set.setup(app);
    const auto prefs = cvn::testing::installEmptyPreferences();
    const auto screen = Screen::getScreen();
    ASSERT_TRUE(screen && set.account && set.teamChat);
    const auto e = Meeting::programMeetingEnvironment();
    using cvn::testing::onlySet;

    const std::map<std::string, cvn::testing::MemberCheck> checks = {
        {"account", [&] { return unless(e.account() == set.account, "not the set's account"); }},
        // Still to come: a conference and a softphone call run over a meeting session or a phone call.
        {"createConference", onlySet(bool(e.createConference))},
        {"createSoftPhoneCall", onlySet(bool(e.createSoftPhoneCall))},
        {"createLobby", [&] { return unless(e.createLobby() != nullptr, "no lobby"); }},
        // Still to come: the lobby's initialisation reads a conference's subscription.
        {"initializeLobby", onlySet(bool(e.initializeLobby))},
        {"cleanupLobby", onlySet(bool(e.cleanupLobby))},
        {"createDialout",
         [&] { return unless(e.createDialout(false, std::make_shared<web::Subscription>()) != nullptr, "none"); }},
        // Still to come: the dial-out and the broadcaster run over a meeting session.
        {"stopDialout", onlySet(bool(e.stopDialout))},
        {"broadcaster.create", onlySet(bool(e.broadcaster.create))},
        {"broadcaster.startup", onlySet(bool(e.broadcaster.startup))},
        {"broadcaster.shutdown", onlySet(bool(e.broadcaster.shutdown))},
        {"broadcaster.start", onlySet(bool(e.broadcaster.start))},
        {"broadcaster.stop", onlySet(bool(e.broadcaster.stop))},
        {"broadcaster.connectPlayerState", onlySet(bool(e.broadcaster.connectPlayerState))},
        {"broadcaster.currentHasContent", onlySet(bool(e.broadcaster.currentHasContent))},
        // Still to come: an incoming call to close is the phone's or the team chat's.
        {"closeIncomingCall", onlySet(bool(e.closeIncomingCall))},
        {"confirmWithTitle",
         [&] {
             e.confirmWithTitle("walk text", "walk title", [](const std::string&) {});
             const bool shown = screen->getState().modalBox.has_value();
             screen->cancelModal(false);
             return unless(shown, "the screen shows no box");
         }},
        {"cancelModal",
         [&] {
             std::string answer;
             screen->confirmWithTitle("walk text", "walk title", [&answer](const std::string& a) { answer = a; });
             e.cancelModal(false);
             return unless(answer == "cancel" && !screen->getState().modalBox, "the screen's box stays");
         }},
        {"showDialpadWindow",
         [&] {
             e.showDialpadWindow(true);
             const bool shown = screen->getState().dialpadWindowShown;
             e.showDialpadWindow(false);
             return unless(shown && !screen->getState().dialpadWindowShown, "the screen's dial pad unchanged");
         }},
        {"showMainWindow",
         [&] {
             const bool before = screen->getState().mainWindowShown;
             e.showMainWindow(!before);
             const bool after = screen->getState().mainWindowShown;
             screen->showMainWindow(before);
             return unless(after != before, "the screen's main window unchanged");
         }},
        // Still to come: the post-meeting popups are a meeting's end's.
        {"hasPostMeetingPopup", onlySet(bool(e.hasPostMeetingPopup))},
        // Still to come: the proxy window is shown by the UI host, which this composition goes without.
        {"proxyWindowShown", onlySet(bool(e.proxyWindowShown))},
        // Still to come: a join goes to the service.
        {"joinWithCredentials", onlySet(bool(e.joinWithCredentials))},
        {"logout",
         [&] {
             cvn::testing::CallLog log;
             const auto account = std::make_shared<cvn::testing::FakeAccount>(log);
             account->loggedIn = true;
             app.environment().publishAccount(account);
             e.logout();
             app.environment().publishAccount(set.account);
             const auto calls = log.calls();
             return unless(std::find(calls.begin(), calls.end(), "account.logout") != calls.end(),
                           "the account was not signed out");
         }},
        // The application's close ends the test process's composition; the application's own tests close it.
        {"closeApplication", onlySet(bool(e.closeApplication))},
        // Still to come: a call goes to the phone service.
        {"startPhoneCall", onlySet(bool(e.startPhoneCall))},
        // Still to come: the chat calls run over the team chat's chats, which a chat server of the test's brings.
        {"createChatCall", onlySet(bool(e.createChatCall))},
        {"teamChatConnected", onlySet(bool(e.teamChatConnected))},
        {"acceptChatCall", onlySet(bool(e.acceptChatCall))},
        {"startTeamChatCall", onlySet(bool(e.startTeamChatCall))},
        {"meetingChatType", onlySet(bool(e.meetingChatType))},
        {"connectChatMembers",
         [&] {
             int heard = 0;
             boost::signals2::scoped_connection c = e.connectChatMembers([&heard] { ++heard; });
             set.teamChat->signals.activeChatChanged(nullptr);
             return unless(heard == 1, "the listener ran " + std::to_string(heard));
         }},
        // Still to come: the view mode is a conference's video controller's.
        {"videoViewMode", onlySet(bool(e.videoViewMode))},
        {"trackInMeetingEvent",
         [&] {
             cvn::testing::LogCapture lines;
             e.trackInMeetingEvent("walk", "label", "");
             return unless(lines.contains(Log::FLT, "[analytics] Couldn't post event"), "the analytics saw nothing");
         }},
        // The tones go to a meeting session's voice feature, which this process has none of.
        {"sendDTMF", onlySet(bool(e.sendDTMF))},
        // Still to come: the attributes and the attendees are a conference's over a meeting session.
        {"attribute", onlySet(bool(e.attribute))},
        {"attendees.isSelfHost", onlySet(bool(e.attendees.isSelfHost))},
        {"attendees.showAttendees", onlySet(bool(e.attendees.showAttendees))},
        {"attendees.connectAttendeeChanged", onlySet(bool(e.attendees.connectAttendeeChanged))},
        {"attendees.connectRoomsChanged", onlySet(bool(e.attendees.connectRoomsChanged))},
        {"attendees.connectMyRoomChanged", onlySet(bool(e.attendees.connectMyRoomChanged))},
        {"attendees.roomTimeUIShown", onlySet(bool(e.attendees.roomTimeUIShown))},
        {"attendees.hasAttendeeList", onlySet(bool(e.attendees.hasAttendeeList))},
        {"attendees.showAttendeeList", onlySet(bool(e.attendees.showAttendeeList))},
    };
    cvn::testing::expectEachMemberReachesItsModule("meeting environment", meeting_members::names(), checks);

    set.cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

}  // namespace
}  // namespace meeting_walk
