// The program's notification services, badge and attention inputs and click actions, member by member: each reaches
// the module behind it in the program's composition with its screen controller.
#include "Composition/NotificationsWiring.h"

#include "Account/IAccount.h"
#include "Composition/Composition.h"
#include "Meeting/IMeetingController.h"
#include "Notifications/AttentionController.h"
#include "Notifications/Center/NotificationCenter.h"
#include "Notifications/Center/NotificationQueue.h"
#include "Notifications/NotificationController.h"
#include "Phone/IPhoneController.h"
#include "Platform/linux/PlatformLinux.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/Home/HomeScreenController.h"
#include "Screen/ScreenController.h"
#include "UIWindows/UIWindowsController.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/ProgramWiring.h"

#include <gtest/gtest.h>
#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks the composed program's notification wiring one member at a time, from the outside. The
// single test composes a program around a fake meeting controller, then takes three bundles from
// it: the queue's services, the attention inputs and the click actions. Each bundle has a map from
// member name to a check that changes or fires something in the module behind that member and
// looks for the effect; an empty string means the member was reached, other text says what went
// wrong. The checks share the fake meeting, the published account and the call log, so those that
// change the account or the phone's text message flag put them back.
CVN_MEMBER_NAMES(queue_services, Notifications::QueueServices, CVN_QUEUE_SERVICES_MEMBERS)
CVN_MEMBER_NAMES(attention_inputs, AttentionController::AttentionController::Inputs, CVN_ATTENTION_INPUTS_MEMBERS)

std::string unless(bool reached, const std::string& instead) { return reached ? std::string() : instead; }

// Matches a whole entry, arguments included, anywhere in the log. It says nothing of order or
// repeats, so an entry left by an earlier step would satisfy it too.
bool logged(const cvn::testing::CallLog& log, const std::string& call) {
    const auto calls = log.calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

TEST(NotificationsWiringTest, EveryServiceInputAndClickActionReachesItsModule) {
    // Declared first and so destroyed last, after the loop, the log and the local handles below.
    cvn::testing::ProgramDataFolder data;
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    // The meeting's state is what a notification waits for; a meeting controller of the test's says which.
    auto meeting = std::make_shared<cvn::testing::FakeMeetingController>(log);
    // Kept as a named value and passed to compose without a move, because the attention inputs and
    // the click actions are built from the same parts further down.
    Application::ProgramParts parts = cvn::testing::controllersOnly();
    parts.createScreen = true;
    parts.meeting = [meeting] { return std::static_pointer_cast<Meeting::IMeetingController>(meeting); };
    auto& app = Application::compose(parts);
    auto& set = app.controllers();
    set.setup(app);
    const auto prefs = cvn::testing::installEmptyPreferences();
    auto* notifications = &Notifications::NotificationController::instance();
    const auto home = Application::registry().homeScreen.lock();
    // The checks below dereference these without testing them again.
    ASSERT_TRUE(notifications && home && set.screen);
    const auto queue = notifications->services();
    const auto in = Notifications::programAttentionInputs(parts);
    // Publishes a fresh account whose login and presence flags move together. Callers publish the
    // set's own account again when they are done.
    const auto signedIn = [&](bool in) {
        auto account = std::make_shared<cvn::testing::FakeAccount>(log);
        account->loggedIn = in;
        account->presenceEnabled = in;
        app.environment().publishAccount(account);
    };
    // What the tray was handed while the call ran; -1: nothing.
    const auto trayHeard = [&](const std::function<void()>& call, bool attention) {
        // The flag picks which of the two tray calls counts. With attention false, a count of 7
        // returns 7, while a request for attention leaves -1, so a member wired to the wrong tray
        // call fails.
        int heard = -1;
        PlatformLinux::TrayLink link;
        link.setUnreadCounter = [&heard, attention](int count) {
            if (!attention) heard = count;
            return true;
        };
        link.requestAttention = [&heard, attention](int mode) {
            if (attention) heard = mode;
        };
        PlatformLinux::instance().setTray(std::move(link));
        call();
        // Runs what the call may have posted to the loop while the link is still installed;
        // otherwise a deferred tray call would be missed.
        loop.runPending();
        // The link's callbacks hold a reference to the local result, so the link must be replaced
        // before this function returns.
        PlatformLinux::instance().setTray({});
        return heard;
    };

    const std::map<std::string, cvn::testing::MemberCheck> queueChecks = {
        // Left empty on purpose: the queue then keeps the main loop's clock and scheduler.
        {"nowMs", [&] { return unless(!queue.nowMs, "not the main loop's clock"); }},
        {"defer", [&] { return unless(!queue.defer, "not the main-thread scheduler"); }},
        {"allowed",
         [&] {
             // Two states are read so that a constant answer fails: Starting must hold
             // notifications back and Idle must let them through.
             meeting->state = Meeting::Starting;
             const bool starting = queue.allowed();
             meeting->state = Meeting::Idle;
             const bool idle = queue.allowed();
             return unless(!starting && idle, "not the meeting's state");
         }},
        {"center",
         [&] { return unless(queue.center() == Notifications::getNotificationCenter(), "not the desktop's centre"); }},
    };
    // The names come from the member list and the checks from the map, so a key must be spelled
    // exactly as its member.
    cvn::testing::expectEachMemberReachesItsModule("notification services", queue_services::names(), queueChecks);

    const std::map<std::string, cvn::testing::MemberCheck> attentionChecks = {
        {"inMeeting",
         [&] {
             meeting->state = Meeting::InMeeting;
             // Read into a local before the state goes back to Idle; the second reading is taken
             // inside the result below.
             const bool in_ = in.inMeeting();
             meeting->state = Meeting::Idle;
             return unless(in_ && !in.inMeeting(), "not the meeting controller's state");
         }},
        {"connectMeetingStateChanged",
         [&] {
             int runs = 0;
             // The scoped connection ends with this check, so a later signal can't reach the
             // counter once it is gone. Exactly one run is expected, which catches a double
             // connection as well as a missing one.
             boost::signals2::scoped_connection c = in.connectMeetingStateChanged([&runs] { ++runs; });
             meeting->stateChanged();
             return unless(runs == 1, "the listener ran " + std::to_string(runs));
         }},
        {"connectMeetingStatus",
         [&] {
             int runs = 0;
             boost::signals2::scoped_connection c = in.connectMeetingStatus([&runs](bool) { ++runs; });
             meeting->meetingStatus(true);
             return unless(runs == 1, "the listener ran " + std::to_string(runs));
         }},
        {"teamChat",
         [&] {
             // No team chat is made here: the program's view answers nothing unread and no meeting chat.
             return unless(in.teamChat && in.teamChat == Application::registry().teamChatUnread &&
                               in.teamChat->unreadChatsCount() == 0 && !in.teamChat->meetingChat(),
                           "not the program's team chat");
         }},
        {"windows",
         [&] {
             return unless(in.windows && in.windows == Controllers::getUIWindowsController(), "not the set's windows");
         }},
        {"connectHomeScreenChanged",
         [&] {
             int runs = 0;
             boost::signals2::scoped_connection c = in.connectHomeScreenChanged([&runs] { ++runs; });
             home->stateChanged();
             return unless(runs == 1, "the listener ran " + std::to_string(runs));
         }},
        // Both the phone's text messages and the account's presence must be on.
        {"messagesEnabled",
         [&] {
             auto* phone = Phone::getPhone();
             if (!phone) return std::string("no phone to read");
             // A reference into the phone's live state: writing it changes what the input reads,
             // hence the saved value.
             auto& sms = phone->getState().smsEnabled;
             const bool before = sms;
             struct Row {
                 bool signedIn, smsEnabled, enabled;
             };
             std::string wrong;
             // Each of the last two rows switches off one condition alone. If presence were
             // ignored, the third row would answer true and the message would end in "presence 0
             // sms 1". Failing rows are gathered, so one run reports them all.
             for (const Row& row : {Row{true, true, true}, Row{true, false, false}, Row{false, true, false}}) {
                 signedIn(row.signedIn);
                 sms = row.smsEnabled;
                 if (in.messagesEnabled() != row.enabled)
                     wrong += " presence " + std::to_string(row.signedIn) + " sms " + std::to_string(row.smsEnabled);
             }
             // Both changes are undone before the result is returned, whether or not a row failed.
             sms = before;
             app.environment().publishAccount(set.account);
             return unless(wrong.empty(), "not the phone's and the account's:" + wrong);
         }},
        {"isLoggedIn",
         [&] {
             signedIn(true);
             const bool on = in.isLoggedIn();
             signedIn(false);
             const bool off = in.isLoggedIn();
             app.environment().publishAccount(set.account);
             return unless(on && !off, "not the account's");
         }},
        {"setUnreadCounter",
         [&] {
             const int shown = trayHeard([&] { in.setUnreadCounter(7); }, false);
             return unless(shown == 7, "the tray shows no count");
         }},
        {"requestAttention",
         [&] {
             const int mode = trayHeard([&] { in.requestAttention(1); }, true);
             return unless(mode == 1, "the tray was asked nothing");
         }},
        {"defer", [&] { return unless(!in.defer, "not the main-thread scheduler"); }},
    };
    cvn::testing::expectEachMemberReachesItsModule("attention inputs", attention_inputs::names(), attentionChecks);

    // A click's actions, over a screen controller of the test's that records what it was asked. Whether the meeting's
    // own chat is shown needs the team chat's chats: the team chat's walk checks it.
    auto screen = std::make_shared<cvn::testing::FakeScreenController>(log);
    // A copy with only the screen replaced. The meeting is still the fake one, so its requests
    // land in the same log, and the composed set keeps its own screen.
    Application::ProgramParts clickParts = parts;
    clickParts.screen = [screen] { return std::static_pointer_cast<Screen::IScreenController>(screen); };
    const auto actions = Notifications::programClickActions(clickParts);
    const std::map<std::string, cvn::testing::MemberCheck> clickChecks = {
        {"showMainWindow",
         [&] {
             actions->showMainWindow();
             return unless(logged(log, "screen.showMainWindow true"), "the main window was not shown");
         }},
        {"toggleAttendeeList",
         [&] {
             actions->toggleAttendeeList();
             return unless(logged(log, "meeting.toggleAttendeeListRequest"), "the meeting heard nothing");
         }},
        {"toggleAttendeeChat",
         [&] {
             actions->toggleAttendeeChat();
             return unless(logged(log, "meeting.toggleAttendeeChatRequest"), "the meeting heard nothing");
         }},
        {"showSettings",
         [&] {
             actions->showSettings(Notifications::kSettingsPanelUpdates);
             // The log holds the panel as a number, so this text must follow the constant's value.
             return unless(logged(log, "screen.showSettings 10"), "the settings were not shown");
         }},
        // The program's team chat opens the chat on the set's own screen, in its messages.
        {"openChat",
         [&] {
             // Starts from the home screen, so that finding the messages screen afterwards can
             // only come from the click. The set's real screen is read here, not the recording
             // one.
             set.screen->goToScreen(Screen::ScreenController::home);
             actions->openChat(UCP::ChatID(7001, 2002));
             return unless(set.screen->getState().currentScreen == Screen::ScreenController::messages,
                           "the set's screen shows no chat");
         }},
    };
    // The names are written out by hand here, so a new click action must be added to this list as
    // well as to the map.
    cvn::testing::expectEachMemberReachesItsModule(
        "click actions", {"showMainWindow", "toggleAttendeeList", "toggleAttendeeChat", "showSettings", "openChat"},
        clickChecks);

    // The set and the app are references into the composed program, so the clean-up has to come
    // before the reset.
    set.cleanup(app);
    Controllers::setPreferencesController(nullptr);
    Application::resetForTesting();
}

}  // namespace
