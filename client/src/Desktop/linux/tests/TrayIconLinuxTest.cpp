/*
 * Runs the real tray icon against a fake status notifier watcher on a private bus, so icon,
 * tooltip, status and menu are checked as a desktop would read them. The fixture's fakes supply
 * the application's state and write the actions they receive to one shared call log. Tests change
 * that state, read the result back over the bus and compare. The last test calls the icon's list
 * and shortcut methods directly instead.
 */
#include "Desktop/linux/TrayIconLinux.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/DBusFixture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMenus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace Application {
namespace {

using Item = Screen::MenuProvider::MenuItem;
using cvn::testing::FakeStatusNotifierWatcher;
using cvn::testing::pumpMainContextUntil;
using cvn::testing::TrayReply;

// Gives false both when the reply does not arrive in time and when it arrives as an error; ok is
// read only after done is set.
bool wait(const std::shared_ptr<TrayReply>& reply) {
    return pumpMainContextUntil([&] { return reply->done.load(); }) && reply->ok;
}

class TrayIconLinuxTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test's body but not TearDown, which therefore has to cope
    // with an icon that was never made.
    void SetUp() override {
        ASSERT_TRUE(buses);
        ASSERT_TRUE(watcher.ready());
        meeting.conference = std::make_shared<cvn::testing::FakeConference>(log);

        Screen::MenuServices menus;
        menus.loggedIn = [this] { return loggedIn; };
        menus.presenceEnabled = [this] { return presence; };
        menus.screen = [this] { return &screen; };
        menus.shortcuts = [this] { return &shortcuts; };
        menus.displayName = "Corvana";
        Screen::TrayServices tray;
        tray.meeting = [this] { return &meeting; };
        tray.isInConference = [] { return true; };
        tray.ownSessionId = [] { return 5; };
        TrayLinuxServices linux;
        linux.isBusy = [this] { return screen.busy; };
        linux.openFromTray = [this] { log.record("screen.handleAppOpeningFromTray"); };
        linux.setUrgent = [this](bool urgent) { log.record(std::string("window.urgent ") + (urgent ? "1" : "0")); };
        icon = std::make_unique<TrayIconLinux>(std::move(menus), std::move(tray), std::move(linux));
        icon->start();
        // Registration with the watcher is asynchronous, and the tests' property reads and clicks
        // need a registered icon.
        ASSERT_TRUE(pumpMainContextUntil([&] { return watcher.registrations().size() == 1; }));
    }
    void TearDown() override {
        if (icon) icon->stop();
    }

    // Gives the value in its printed form, so a string keeps its quotes: the status Active reads
    // as "'Active'".
    std::string property(const char* name) {
        auto reply = watcher.readProperty(name);
        EXPECT_TRUE(wait(reply)) << reply->error;
        return reply->text;
    }
    // An icon without a pixmap gives an empty vector. A test that compares images should first
    // make sure that one is not empty, or two missing icons would count as equal.
    std::vector<uint8_t> pixels() {
        auto reply = watcher.readProperty("IconPixmap");
        EXPECT_TRUE(wait(reply)) << reply->error;
        return reply->pixmaps.empty() ? std::vector<uint8_t>() : reply->pixmaps[0].argb;
    }

    cvn::mainloop::TestMainLoop loop;
    // The buses come first: the watcher connects as it is made.
    const bool buses = cvn::testing::PrivateBuses::shared().ok();
    // The order of the members matters: the log is made before the fakes that refer to it, and the
    // icon comes last, so it is destroyed before the objects its callbacks use.
    FakeStatusNotifierWatcher watcher;
    cvn::testing::CallLog log;
    cvn::testing::FakeMenuScreen screen{log};
    cvn::testing::FakeShortcutCommands shortcuts{log};
    cvn::testing::FakeMeetingController meeting{log};
    bool loggedIn = true;
    bool presence = false;
    std::unique_ptr<TrayIconLinux> icon;
};

TEST_F(TrayIconLinuxTest, IconFollowsMeetingAndMedia) {
    const auto none = pixels();
    ASSERT_FALSE(none.empty());
    meeting.meetingStatus(true);
    const auto withoutMedia = pixels();
    meeting.conference->mediaFlags = 1;
    // The flag is set directly on the fake, which announces nothing, so the icon is told to read
    // it again.
    icon->refreshIcon();
    const auto withMedia = pixels();
    EXPECT_NE(none, withoutMedia);
    EXPECT_NE(withoutMedia, withMedia);
    // The three images are compared in pairs, since two unequal neighbours would still allow the
    // first and the last to be the same.
    EXPECT_NE(none, withMedia);
    meeting.meetingStatus(false);
    EXPECT_EQ(pixels(), none);
}

TEST_F(TrayIconLinuxTest, UnreadCountAndAttention) {
    struct Case {
        int count;
        const char* toolTip;
        const char* status;
    };
    // The count is shown in full up to 999 and as "999+" from 1000 on, so the cases sit on both
    // sides of that limit. In the tooltip's four fields the title comes third and the count
    // fourth.
    const Case cases[] = {{999, "('', [], 'Corvana', '999')", "'NeedsAttention'"},
                          {1000, "('', [], 'Corvana', '999+')", "'NeedsAttention'"},
                          {250000, "('', [], 'Corvana', '999+')", "'NeedsAttention'"}};
    const auto plain = pixels();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_TRUE(icon->setUnreadCounter(c.count));
        // Runs the work queued on the test's loop first; the tooltip is then read repeatedly until
        // the new text arrives.
        loop.runPending();
        ASSERT_TRUE(pumpMainContextUntil([&] { return property("ToolTip") == c.toolTip; }));
        EXPECT_EQ(property("Status"), c.status);
        EXPECT_NE(pixels(), plain);
    }
    // Withdraws the request for attention while the count is still 250000, which shows that the
    // status does not depend on the count alone.
    icon->requestAttention(0);
    EXPECT_EQ(property("Status"), "'Active'");
    icon->setUnreadCounter(0);
    loop.runPending();
    ASSERT_TRUE(pumpMainContextUntil([&] { return property("ToolTip") == "('', [], 'Corvana', '')"; }));
    EXPECT_EQ(property("Status"), "'Active'");
    EXPECT_EQ(pixels(), plain);
    const auto urgency = log.calls();
    // Attention was already withdrawn above, so setting the count to zero must not clear the
    // window's urgency a second time.
    EXPECT_EQ(std::count(urgency.begin(), urgency.end(), "window.urgent 0"), 1);
    EXPECT_EQ(urgency.back(), "window.urgent 0");
}

TEST_F(TrayIconLinuxTest, MenuFollowsStateAndDisablesAllWhileBusy) {
    struct Case {
        bool inMeeting, presence, busy;
        std::vector<std::string> labels;
    };
    // An empty label stands for a separator. The third case differs from the first only in being
    // busy and expects the same labels, because a busy interface disables items without removing
    // them.
    const Case cases[] = {
        {false,
         false,
         false,
         {"Host a Meeting", "Join a Meeting...", "", "Preferences...", "View wall", "Report a problem...",
          "Quit Corvana"}},
        {true,
         true,
         false,
         {"Show Team Chat", "Leave meeting", "", "View wall", "Report a problem...", "Quit Corvana"}},
        {false,
         false,
         true,
         {"Host a Meeting", "Join a Meeting...", "", "Preferences...", "View wall", "Report a problem...",
          "Quit Corvana"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "meeting=" << c.inMeeting << " busy=" << c.busy);
        // The whole state is set before the menu is read, and each case sets all three values, so
        // nothing carries over from the case before.
        presence = c.presence;
        screen.busy = c.busy;
        meeting.meetingStatus(c.inMeeting);
        auto menu = watcher.readMenu();
        ASSERT_TRUE(wait(menu)) << menu->error;
        std::vector<std::string> labels;
        for (const auto& node : menu->menu) {
            labels.push_back(node.type == "separator" ? "" : node.label);
            if (node.type == "separator") continue;
            EXPECT_EQ(node.enabled, !c.busy) << node.label;
        }
        EXPECT_EQ(labels, c.labels);
    }
}

TEST_F(TrayIconLinuxTest, ClicksReachTheMenuActions) {
    auto menu = watcher.readMenu();
    ASSERT_TRUE(wait(menu)) << menu->error;
    // The id is looked up by label, as a desktop would learn it from the menu; -1 means that the
    // label was not found.
    int32_t preferences = -1;
    for (const auto& node : menu->menu) {
        if (node.label == "Preferences...") preferences = node.id;
    }
    ASSERT_GE(preferences, 0);
    auto click = watcher.clickMenu(preferences);
    ASSERT_TRUE(wait(click)) << click->error;
    // The order is part of the check: the main window is shown before the settings open.
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"screen.showMainWindow true", "screen.showSettings 0"}));

    // Activating the icon itself bypasses the menu and reaches the openFromTray function given in
    // SetUp.
    auto activated = watcher.activate();
    ASSERT_TRUE(wait(activated)) << activated->error;
    EXPECT_EQ(log.calls().back(), "screen.handleAppOpeningFromTray");
}

TEST_F(TrayIconLinuxTest, DockAndMenuBarListsAndKeys) {
    presence = true;
    EXPECT_EQ(icon->getMenu(),
              (std::vector<Item>{Item::ShowTeamChat, Item::HostMeeting, Item::JoinMeeting, Item::Separator,
                                 Item::Preferences, Item::ViewWall, Item::ReportProblem, Item::Quit}));
    // The list is split where the hidden item belongs: VideoStatistics goes between the separator
    // that ends this part and ViewWall, which starts the tail.
    const std::vector<Item> head = {Item::MainMenu,     Item::About,           Item::Separator,   Item::Preferences,
                                    Item::Separator,    Item::CheckForUpdates, Item::Separator,   Item::Hide,
                                    Item::HideOthers,   Item::ShowAll,         Item::Separator,   Item::Quit,
                                    Item::MeetingMenu,  Item::ShowTeamChat,    Item::HostMeeting, Item::JoinMeeting,
                                    Item::LeaveMeeting, Item::Separator};
    const std::vector<Item> tail = {
        Item::ViewWall,        Item::InMeetingCommands, Item::ShowInvite,          Item::ShowAttendeeList,
        Item::ShowChat,        Item::ShowDialpad,       Item::StartStopRecording,  Item::Separator,
        Item::ChangeMuteState, Item::UsePenToAnnotate,  Item::EraseAllAnnotations, Item::Separator,
        Item::EditShortcuts,   Item::HelpMenu,          Item::ContactSupport,      Item::ReportProblem,
        Item::Separator,       Item::TermsOfService,    Item::PrivacyPolicy};
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        auto expected = head;
        if (hidden) expected.push_back(Item::VideoStatistics);
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(icon->getApplicationMenu(hidden), expected);
    }

    using Key = Shortcuts::Key;
    const Key mute{46, Key::CONTROL | Key::SHIFT, true};
    shortcuts.hold(Shortcuts::ChangeMuteState, mute);
    // Gives Quit a different key among the configurable shortcuts, so that the case below can tell
    // which source wins. Quit has to keep 0x0C with CONTROL.
    shortcuts.hold(static_cast<Shortcuts::ID>(Item::Quit), Key{1, Key::META, true});
    struct Case {
        Item item;
        Key key;
    };
    // ChangeMuteState has to return the key held above, while About has none and must give a
    // default Key.
    const Case cases[] = {{Item::Preferences, {0x2B, Key::CONTROL, true}},
                          {Item::Quit, {0x0C, Key::CONTROL, true}},  // fixed, before the shortcuts
                          {Item::Hide, {0x04, 0, true}},
                          {Item::HideOthers, {0x04, Key::CONTROL | Key::ALT, true}},
                          {Item::ChangeMuteState, mute},
                          {Item::About, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.item));
        EXPECT_EQ(icon->getShortcutFor(c.item), c.key);
    }
}

}  // namespace
}  // namespace Application
