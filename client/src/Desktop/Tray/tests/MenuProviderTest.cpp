/*
 * Checks MenuProvider's lists, labels, enablement, shortcut keys and actions against fake
 * neighbours. The fixture fills MenuServices with lambdas that read its flags or write text lines
 * to one shared CallLog. Tests set the flags, call the provider and compare its answer or the
 * logged lines, so the order of calls is checked along with their arguments. Delayed work is
 * stored and run by hand, which keeps the tests free of timers. Most tests walk a table of cases
 * with one provider, so each case sets the state it depends on.
 */
#include "Desktop/Tray/MenuProvider.h"

#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeMenus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Screen {
namespace {

using Item = MenuProvider::MenuItem;
using cvn::testing::CallLog;

// The smallest provider that can be built: a plain flag answers inMeeting(), so a test can switch
// the meeting on without a controller. setMenu() drops its list because the tests read getMenu()
// directly.
class TestMenus final : public MenuProvider {
public:
    using MenuProvider::MenuProvider;
    void setMenu(const std::vector<MenuItem>&) override {}
    bool inMeeting() const override { return meeting; }
    bool meeting = false;
};

// One piece of work handed to the defer service, kept with its delay so that a test can check the
// delay without waiting and then run the work itself.
struct Deferred {
    int delayMs;
    std::function<void()> fn;
};

class MenuProviderTest : public ::testing::Test {
protected:
    // The lambdas capture the fixture and not the current values, so a flag changed after
    // construction is seen at the provider's next call. The services are moved into the provider
    // at the end, so they must be complete by then.
    MenuProviderTest() {
        MenuServices s;
        s.loggedIn = [this] { return loggedIn; };
        s.presenceEnabled = [this] { return presence; };
        s.webURL = [](const std::string& path) { return "https://wall.example/" + path; };
        s.shortcuts = [this] { return &shortcuts; };
        s.screen = [this] { return &screen; };
        s.stopMeeting = [this](Meeting::StopMeeting r) {
            log.record("meeting.stop kind=" + std::to_string(r.kind) + " target='" + r.target + "'");
        };
        s.showReportIssue = [this] { log.record("reportIssue.show"); };
        s.showStatistics = [this] { log.record("statistics.show"); };
        s.restoreFromCompact = [this] { log.record("video.restoreFromCompact"); };
        s.openURL = [this](const std::string& url) { log.record("platform.openURL " + url); };
        s.hideApp = [this] { log.record("platform.hideApp"); };
        s.hideOtherApps = [this] { log.record("platform.hideOtherApps"); };
        s.showAllApps = [this] { log.record("platform.showAllApps"); };
        s.termsOfServiceURL = [] { return std::string("https://legal.example/terms"); };
        s.privacyPolicyURL = [] { return std::string("https://legal.example/privacy"); };
        s.supportContactURL = [] { return std::string("https://legal.example/support"); };
        s.closeApplication = [this](bool stop, bool restart) {
            // The two digits are stop and then restart, so "app.close 00" means that both were
            // false.
            log.record(std::string("app.close ") + (stop ? "1" : "0") + (restart ? "1" : "0"));
        };
        s.defer = [this](int delayMs, std::function<void()> fn) { deferred.push_back({delayMs, std::move(fn)}); };
        s.displayName = "Corvana";
        menus = std::make_unique<TestMenus>(std::move(s));
    }

    // Declared before the fake screen and shortcuts because both are constructed from it, and
    // members are initialised in declaration order.
    CallLog log;
    cvn::testing::FakeMenuScreen screen{log};
    cvn::testing::FakeShortcutCommands shortcuts{log};
    bool loggedIn = false;
    bool presence = false;
    std::vector<Deferred> deferred;
    // Declared last so that it is destroyed first, while the members its lambdas point to still
    // exist. A pointer lets it be built in the constructor body, after the services are filled.
    std::unique_ptr<TestMenus> menus;
};

// Compares whole lists, so order and separators count too. With account, presence and meeting all
// on, ShowTeamChat comes first, LeaveMeeting stands in for HostMeeting and JoinMeeting, and
// Preferences drops out. The third case splits account from presence: ViewWall needs only the
// login, ShowTeamChat needs presence.
TEST_F(MenuProviderTest, TrayListFollowsAccountAndMeeting) {
    struct Case {
        bool loggedIn, presence, meeting;
        std::vector<Item> expected;
    };
    const Case cases[] = {
        {false,
         false,
         false,
         {Item::HostMeeting, Item::JoinMeeting, Item::InMeetingCommands, Item::Separator, Item::Preferences,
          Item::ReportProblem, Item::About, Item::Separator, Item::Quit}},
        {true,
         true,
         true,
         {Item::ShowTeamChat, Item::LeaveMeeting, Item::InMeetingCommands, Item::Separator, Item::ViewWall,
          Item::ReportProblem, Item::About, Item::Separator, Item::Quit}},
        {true,
         false,
         false,
         {Item::HostMeeting, Item::JoinMeeting, Item::InMeetingCommands, Item::Separator, Item::Preferences,
          Item::ViewWall, Item::ReportProblem, Item::About, Item::Separator, Item::Quit}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "loggedIn=" << c.loggedIn << " presence=" << c.presence
                                        << " meeting=" << c.meeting);
        loggedIn = c.loggedIn;
        presence = c.presence;
        menus->meeting = c.meeting;
        EXPECT_EQ(menus->getMenu(), c.expected);
    }
    // The base provider has no application menu, even when hidden items are asked for; a platform
    // class such as TrayIconLinux supplies one.
    EXPECT_TRUE(menus->getApplicationMenu(true).empty());
    EXPECT_EQ(
        menus->getInMeetingCommandsMenu(),
        (std::vector<Item>{Item::ShowInvite, Item::ShowAttendeeList, Item::ShowChat, Item::ShowDialpad,
                           Item::StartStopRecording, Item::Separator, Item::ChangeMuteState, Item::UsePenToAnnotate,
                           Item::EraseAllAnnotations, Item::Separator, Item::EditShortcuts}));
}

TEST_F(MenuProviderTest, LabelsComeFromShortcutsTableAndProductName) {
    // The key held is empty, which shows that a shortcut's name can serve as the label even when
    // no key is assigned to it.
    shortcuts.hold(Shortcuts::UsePenToAnnotate, {});
    struct Case {
        int32_t item;
        bool loggedIn;
        const char* label;
    };
    // Item 1 loses its dots once the user is logged in, while item 3 keeps them. Values 24 and -1
    // check that a number without a label gives the fallback text instead of failing.
    const Case cases[] = {
        {1, false, "Host a Meeting..."},    {1, true, "Host a Meeting"},         {3, true, "Join a Meeting..."},
        {10, false, "About Corvana"},       {11, false, "Quit Corvana"},         {21, false, "Hide Corvana"},
        {12, false, "Separator"},           {151, false, "Use Pen to Annotate"},  // the shortcut's own name
        {163, false, "Show Dialpad"},        // no shortcut held: the table's fallback
        {157, false, "Missing label item"},  // no shortcut, no row
        {24, false, "Missing label item"},  {-1, false, "Missing label item"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        loggedIn = c.loggedIn;
        EXPECT_EQ(menus->getLabelFor(static_cast<Item>(c.item)), c.label);
    }
}

TEST_F(MenuProviderTest, EnablementFollowsMeetingAccountAndShortcuts) {
    // With this one command available, item 162 is enabled outside a meeting, while 157 and 161
    // stay disabled inside one. For these items availability decides, not the meeting.
    shortcuts.available = {Shortcuts::ShowChat};
    struct Case {
        int32_t item;
        bool meeting, loggedIn, presence, enabled;
    };
    // Items 0, 4 and 17 are off without a meeting, and 1 and 3 are off during one. Item 6 follows
    // the login and item 19 presence alone: being logged in does not enable it. Items 5 and 11
    // stay on during a meeting, and so do the numbers 24 and 200 without any condition set.
    const Case cases[] = {
        {0, true, false, false, true},    {0, false, false, false, false},  {1, true, false, false, false},
        {1, false, false, false, true},   {3, true, false, false, false},   {3, false, false, false, true},
        {4, false, false, false, false},  {4, true, false, false, true},    {17, false, false, false, false},
        {6, false, false, false, false},  {6, false, true, false, true},    {19, false, true, false, false},
        {19, false, false, true, true},   {162, false, false, false, true}, {161, true, false, false, false},
        {157, true, false, false, false}, {5, true, false, false, true},    {11, true, false, false, true},
        {24, false, false, false, true},  {200, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "item=" << c.item << " meeting=" << c.meeting);
        menus->meeting = c.meeting;
        loggedIn = c.loggedIn;
        presence = c.presence;
        EXPECT_EQ(menus->isEnabled(static_cast<Item>(c.item)), c.enabled);
    }
}

TEST_F(MenuProviderTest, ShortcutKeyIsAskedForEveryItem) {
    const Shortcuts::Key mute{46, Shortcuts::Key::CONTROL | Shortcuts::Key::SHIFT, true};
    const Shortcuts::Key prefs{43, Shortcuts::Key::CONTROL, true};
    shortcuts.hold(Shortcuts::ChangeMuteState, mute);
    // Preferences is cast to a shortcut id to show that the provider passes the item's number to
    // the shortcut table without first checking what kind of item it is.
    shortcuts.hold(static_cast<Shortcuts::ID>(Item::Preferences), prefs);
    EXPECT_EQ(menus->getShortcutFor(Item::ChangeMuteState), mute);
    EXPECT_EQ(menus->getShortcutFor(Item::Preferences), prefs);
    // Nothing is held for ShowChat or Quit, so the answer is a default-constructed key.
    EXPECT_EQ(menus->getShortcutFor(Item::ShowChat), Shortcuts::Key{});
    EXPECT_EQ(menus->getShortcutFor(Item::Quit), Shortcuts::Key{});
}

TEST_F(MenuProviderTest, ActionsDriveTheirNeighbours) {
    struct Case {
        int32_t item;
        bool meeting;
        std::vector<std::string> calls;
    };
    // Items that lead to a screen bring the main window forward first; URLs, platform calls and
    // shortcuts go straight to their service. Item 11 shows the window only in the case with a
    // meeting. Items 4, 12, 13 and 99 have no action here and report notAvailable with their
    // label, which for 99 is the fallback text.
    const Case cases[] = {
        {0, true, {"screen.showMainWindow true", "meeting.stop kind=2 target=''"}},
        {1, false, {"screen.showMainWindow true", "screen.hostMeeting"}},
        {2, false, {"screen.showMainWindow true", "screen.hostMeeting"}},
        {3, false, {"screen.showMainWindow true", "screen.joinMeeting"}},
        {4, true, {"screen.showMainWindow true", "screen.notAvailable In-meeting Commands"}},
        {5, false, {"screen.showMainWindow true", "screen.showSettings 0"}},
        {6, false, {"platform.openURL https://wall.example/"}},
        {7, true, {"reportIssue.show"}},
        {8, false, {"platform.openURL https://legal.example/terms"}},
        {9, false, {"platform.openURL https://legal.example/privacy"}},
        {10, false, {"screen.showMainWindow true", "screen.closeSettings", "screen.showAbout"}},
        {11, false, {"app.close 00"}},
        {11, true, {"screen.showMainWindow true", "app.close 00"}},
        {12, false, {"screen.showMainWindow true", "screen.notAvailable Separator"}},
        {13, false, {"screen.showMainWindow true", "screen.notAvailable Meeting"}},
        {16, false, {"screen.showMainWindow true", "screen.showSettings 10"}},
        {17, true, {"statistics.show"}},
        {18, false, {"platform.openURL https://legal.example/support"}},
        {20,
         false,
         {"screen.showMainWindow true", "screen.showSettings 1", "screen.trackShowSettings application_menu"}},
        {21, false, {"platform.hideApp"}},
        {22, false, {"platform.hideOtherApps"}},
        {23, false, {"platform.showAllApps"}},
        {150, true, {"shortcuts.onShortcut 150"}},
        {157, true, {"shortcuts.onShortcut 157"}},
        {99, false, {"screen.showMainWindow true", "screen.notAvailable Missing label item"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        menus->meeting = c.meeting;
        // The log keeps growing over the cases, so only the lines added by this item are compared.
        // The first case adds two, so the second starts at index 2.
        const auto before = log.calls().size();
        menus->onMenuItem(static_cast<Item>(c.item));
        const auto all = log.calls();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.calls);
    }
}

TEST_F(MenuProviderTest, TeamChatSwitchesScreenOnlyAfterTheDelay) {
    presence = true;
    menus->onMenuItem(Item::ShowTeamChat);
    // Before the stored work runs, only the window has been shown; neither the restore nor the
    // screen switch may happen yet.
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"screen.showMainWindow true"}));
    ASSERT_EQ(deferred.size(), 1u);
    EXPECT_EQ(deferred[0].delayMs, 100);
    // Stands in for the 100 ms passing. The restore from compact must come before the screen
    // switch, as the log comparison below requires.
    deferred[0].fn();
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"screen.showMainWindow true", "video.restoreFromCompact",
                                                     "screen.goToScreen 4"}));
}

TEST(MenuProviderAbsentTest, AbsentNeighboursAreSkipped) {
    // The services are left at their defaults. Calling an empty std::function throws
    // std::bad_function_call, so getting through the loop shows that the provider checks for a
    // missing service before using it.
    TestMenus menus{MenuServices{}};
    for (int32_t item : {0, 1, 5, 6, 8, 11, 13, 17, 19, 151}) {
        SCOPED_TRACE(item);
        menus.onMenuItem(static_cast<Item>(item));
        EXPECT_FALSE(menus.isEnabled(Item::ShowInvite));
        EXPECT_EQ(menus.getShortcutFor(static_cast<Item>(item)), Shortcuts::Key{});
    }
    // Without a shortcut source there is no name to take, so the label ends at the fallback text.
    EXPECT_EQ(menus.getLabelFor(Item::ChangeMuteState), "Missing label item");
}

}  // namespace
}  // namespace Screen
