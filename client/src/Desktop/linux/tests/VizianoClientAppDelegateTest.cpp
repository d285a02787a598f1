#include "Desktop/linux/VizianoClientAppDelegate.h"

#include "CommandLine/CommandLine.h"
#include "Desktop/linux/TrayIconLinux.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_windows_testing/TestMenuBar.h"
#include "cvn_testing/DBusFixture.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMenus.h"

#include <gtest/gtest.h>
#include <boost/signals2/signal.hpp>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Application {
namespace {

using Item = Screen::MenuProvider::MenuItem;
using cvn::testing::describe;
using cvn::testing::TestMenuBar;

// The delegate over the desktop tray's lists, with a menu bar of the test and a meeting the test starts and ends.
class AppDelegateMenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok());
        Screen::MenuServices menus;
        menus.loggedIn = [] { return true; };
        menus.screen = [this] { return &screen; };
        menus.shortcuts = [this] { return &shortcuts; };
        menus.displayName = "Corvana";
        Screen::TrayServices trayServices;
        trayServices.meeting = [this] { return &meeting; };
        trayServices.ownSessionId = [this] { return sessionId; };
        TrayLinuxServices linux;
        linux.isBusy = [this] { return screen.busy; };
        tray = std::make_shared<TrayIconLinux>(std::move(menus), std::move(trayServices), std::move(linux));
        tray->start();

        VizianoClientAppDelegate::Services services;
        services.tray = [this] { return tray; };
        services.keyText = [](const Shortcuts::Key& key) { return key.toString(false); };
        services.isBusy = [this] { return screen.busy; };
        services.inMeeting = [this] { return inMeeting; };
        services.trackInMeetingEvent = [this](const std::string& a, const std::string& l, const std::string& v) {
            log.record("analytics.trackInMeetingEvent " + a + " " + l + " [" + v + "]");
        };
        services.close = [this](bool first, bool restart) {
            log.record(std::string("app.close ") + (first ? "1" : "0") + (restart ? "1" : "0"));
        };
        services.createMenuBar = [this](cvn::windows::MenuBar::Listener& listener) {
            auto made = std::make_unique<TestMenuBar>(listener);
            bar = made.get();
            return made;
        };
        services.compactView = [this] { return video && compact; };
        services.connectMeetingStateChanged = [this](std::function<void()> slot) {
            return meetingStateChanged.connect(std::move(slot));
        };
        services.connectVideoChanged = [this](std::function<void()> slot) {
            return video ? video->connect(std::move(slot)) : boost::signals2::connection();
        };
        delegate = std::make_unique<VizianoClientAppDelegate>(std::move(services));
    }
    void TearDown() override {
        delegate.reset();
        if (tray) tray->stop();
    }

    void startMeeting() {
        sessionId = 5;
        meeting.meetingStatus(true);
    }

    std::string menu(Item tag) const { return describe(bar->entries.at(int(tag))); }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    cvn::testing::FakeMenuScreen screen{log};
    cvn::testing::FakeShortcutCommands shortcuts{log};
    cvn::testing::FakeMeetingController meeting{log};
    int sessionId = 0;
    bool inMeeting = false;
    std::shared_ptr<TrayIconLinux> tray;
    TestMenuBar* bar = nullptr;  // Owned by the delegate.
    // The meeting's state and the current conference's video layout, none outside a conference.
    boost::signals2::signal<void()> meetingStateChanged;
    std::unique_ptr<boost::signals2::signal<void()>> video;
    bool compact = false;
    std::unique_ptr<VizianoClientAppDelegate> delegate;
};

TEST_F(AppDelegateMenusTest, MenuBarHasTheThreeMenusOfTheTrayList) {
    delegate->applicationWillFinishLaunching();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->menus, (std::vector<std::pair<std::string, int>>{
                              {"Main", Item::MainMenu}, {"Meeting", Item::MeetingMenu}, {"Help", Item::HelpMenu}}));
    for (const auto& [title, tag] : bar->menus) EXPECT_TRUE(bar->entries.at(tag).empty()) << "filled on demand";

    bar->open(Item::MainMenu);
    EXPECT_EQ(menu(Item::MainMenu),
              "About Corvana\n---\nPreferences... [, 4]\n---\nCheck for Updates...\n---\nHide Corvana [h 0]\n"
              "Hide Others [h 6]\nShow All\n---\nQuit Corvana [q 4]\n");
    bar->close(Item::MainMenu);
    bar->open(Item::HelpMenu);
    EXPECT_EQ(menu(Item::HelpMenu),
              "Contact Customer Support\nReport a problem...\n---\nTerms Of Service\nPrivacy Policy\n");
}

// The bar hides once when the conference's layout turns compact and comes back once when it leaves it, or when the
// conference ends in it; a bar made for a new main window during the compact view starts hidden.
TEST_F(AppDelegateMenusTest, MenuBarIsHiddenWhileTheMainWindowIsTheCompactView) {
    delegate->applicationWillFinishLaunching();
    delegate->applicationDidFinishLaunching();
    ASSERT_NE(bar, nullptr);
    video = std::make_unique<boost::signals2::signal<void()>>();
    meetingStateChanged();
    EXPECT_EQ(bar->shownCalls, std::vector<bool>{}) << "a conference in its normal window";

    compact = true;
    (*video)();
    EXPECT_EQ(bar->shownCalls, std::vector<bool>{false});
    (*video)();
    meetingStateChanged();
    EXPECT_EQ(bar->shownCalls, std::vector<bool>{false}) << "other changes leave it hidden, unasked";
    compact = false;
    (*video)();
    EXPECT_EQ(bar->shownCalls, (std::vector<bool>{false, true}));

    compact = true;
    (*video)();
    EXPECT_EQ(bar->shownCalls, (std::vector<bool>{false, true, false}));
    video.reset();  // the conference ends in the compact view
    meetingStateChanged();
    EXPECT_EQ(bar->shownCalls, (std::vector<bool>{false, true, false, true}));

    // The next conference, compact from its first change; then the main window is made again.
    video = std::make_unique<boost::signals2::signal<void()>>();
    meetingStateChanged();
    EXPECT_EQ(bar->shownCalls, (std::vector<bool>{false, true, false, true, false}));
    delegate->dropNativeMenu();
    delegate->setupNativeMenu();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->shownCalls, std::vector<bool>{false}) << "the new bar starts hidden";
    compact = false;
    (*video)();
    EXPECT_EQ(bar->shownCalls, (std::vector<bool>{false, true}));
}

// The hidden item comes and goes with the Alt key while the menu is open, on the next turn of the loop; without a
// change of the key the open menu is not rebuilt, and the last closing forgets the key.
TEST_F(AppDelegateMenusTest, HiddenItemFollowsTheKeyWhileTheMenuIsOpen) {
    startMeeting();
    delegate->applicationWillFinishLaunching();
    bar->open(Item::MeetingMenu);
    const std::string plain =
        "Host a Meeting (off)\nJoin a Meeting... (off)\nLeave meeting\n---\nView wall\nIn-meeting Commands\n"
        "  Missing label item (off)\n  Missing label item (off)\n  Missing label item (off)\n"
        "  Show Dialpad (off)\n  Missing label item (off)\n  ---\n  Missing label item (off)\n"
        "  Missing label item (off)\n  Missing label item (off)\n  ---\n  Edit Shortcuts...\n";
    EXPECT_EQ(menu(Item::MeetingMenu), plain);
    EXPECT_EQ(delegate->openMenus(), 1);
    ASSERT_EQ(bar->observers(), 1u);

    const int fills = bar->fills(Item::MeetingMenu);
    bar->turn();
    EXPECT_EQ(bar->fills(Item::MeetingMenu), fills) << "no change of the key, no rebuild";
    bar->keyDown = true;
    bar->turn();
    EXPECT_EQ(menu(Item::MeetingMenu)
                  .rfind("Host a Meeting (off)\nJoin a Meeting... (off)\nLeave meeting\n---\n"
                         "Video Statistics\nView wall\n",
                         0),
              0u)
        << menu(Item::MeetingMenu);
    bar->keyDown = false;
    bar->turn();
    EXPECT_EQ(menu(Item::MeetingMenu), plain);

    bar->keyDown = true;
    bar->turn();
    bar->close(Item::MeetingMenu);
    EXPECT_EQ(delegate->openMenus(), 0);
    EXPECT_EQ(bar->observers(), 0u);
    bar->keyDown = false;
    bar->open(Item::MeetingMenu);
    EXPECT_EQ(menu(Item::MeetingMenu), plain) << "opened again without the key";
}

TEST_F(AppDelegateMenusTest, BusyInterfaceDisablesEveryItemButKeepsSeparators) {
    delegate->applicationWillFinishLaunching();
    screen.busy = true;
    bar->open(Item::MainMenu);
    EXPECT_EQ(menu(Item::MainMenu),
              "About Corvana (off)\n---\nPreferences... [, 4] (off)\n---\nCheck for Updates... (off)\n---\n"
              "Hide Corvana [h 0] (off)\nHide Others [h 6] (off)\nShow All (off)\n---\nQuit Corvana [q 4] (off)\n");
}

TEST_F(AppDelegateMenusTest, PreferencesInAMeetingIsTrackedOnce) {
    delegate->applicationWillFinishLaunching();
    bar->choose(Item::Preferences);
    inMeeting = true;
    bar->choose(Item::Preferences);
    bar->choose(Item::About);
    const auto calls = log.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(),
                         "analytics.trackInMeetingEvent access_meeting_settings application_menu []"),
              1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "screen.showSettings 0"), 2);
}

TEST_F(AppDelegateMenusTest, FunctionKeysMapToTheDesktopKeyTable) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x7E, "\uF700"}, {0x7C, "\uF703"}, {0x7A, "\uF704"}, {0x6D, "\uF70D"}, {0x67, "\uF70E"},
        {0x5A, "\uF717"}, {0x73, "\uF729"}, {0x79, "\uF72D"}, {0x72, "\uF746"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(VizianoClientAppDelegate::getFunctionKey(code), text) << code;
    EXPECT_EQ(VizianoClientAppDelegate::getFunctionKey(0), std::nullopt) << "the A key";
    EXPECT_EQ(VizianoClientAppDelegate::getFunctionKey(46), std::nullopt) << "the M key";
}

// Every way out reaches the core's one close with both flags false, through the same logged step.
TEST_F(AppDelegateMenusTest, QuitRequestsLeaveThroughOnAppFinished) {
    cvn::testing::LogCapture capture;
    delegate->handleQuitEvent();
    delegate->performExit();
    delegate->performExitUserInitiated(true);
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"app.close 00", "app.close 00", "app.close 00"}));
    size_t terminating = 0;
    for (const auto& line : capture.lines())
        terminating += line.level == Log::EVT && line.text == "[app] Application terminating..." ? 1 : 0;
    EXPECT_EQ(terminating, 3u);
}

// The start-up arguments as the process gets them, writable as main's are.
struct Arguments {
    explicit Arguments(std::vector<std::string> texts) : texts(std::move(texts)) {
        for (auto& text : this->texts) pointers.push_back(text.data());
    }
    // What is left of each argument up to its first zero byte.
    std::vector<std::string> read() const {
        std::vector<std::string> out;
        for (const char* p : pointers) out.emplace_back(p);
        return out;
    }
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

// A link the desktop opens arrives percent-escaped; the command line must see the link handler's decoded text.
TEST(AppDelegateLinksTest, OpenedLinksReachTheCommandLineDecoded) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> decoded;
        int changed;
    } cases[] = {
        {{"corvana", "qa-plenaro://--join%20123%20-n%20Ann%2520Lee"},
         {"corvana", "qa-plenaro://--join 123 -n Ann%20Lee"},
         1},
        {{"corvana", "tel:%2B1%20234"}, {"corvana", "tel:+1 234"}, 1},
        // A scheme in any letter case is the same link (xdg-open keeps the case the page wrote).
        {{"corvana", "QA-Plenaro://--join%20123"}, {"corvana", "QA-Plenaro://--join 123"}, 1},
        // The "//" after the scheme may be left out.
        {{"corvana", "qa-plenaro:--join%20123%20-n%20Ann"}, {"corvana", "qa-plenaro:--join 123 -n Ann"}, 1},
        // Only links: another argument keeps its escapes (a name's "%20" is the option's own).
        {{"corvana", "-n", "Ann%20Lee", "--join", "1%202"}, {"corvana", "-n", "Ann%20Lee", "--join", "1%202"}, 0},
        // Escapes that do not decode to text leave the link as it came.
        {{"corvana", "qa-plenaro://--join%201%00"}, {"corvana", "qa-plenaro://--join%201%00"}, 0},
        {{"corvana", "callto:12%zz"}, {"corvana", "callto:12%zz"}, 0},
    };
    for (const auto& c : cases) {
        Arguments arguments(c.arguments);
        EXPECT_EQ(c.changed, VizianoClientAppDelegate::decodeLinkArguments(static_cast<int>(arguments.pointers.size()),
                                                                           arguments.pointers.data()));
        EXPECT_EQ(c.decoded, arguments.read()) << c.arguments.back();
    }

    Arguments link({"corvana", "qa-plenaro://--join%20123%20-n%20Ann%2520Lee"});
    VizianoClientAppDelegate::decodeLinkArguments(2, link.pointers.data());
    std::ostringstream out;
    std::ostringstream err;
    CommandLine commandLine(out, err);
    commandLine.parse_cmdline(link.read());
    EXPECT_EQ(CommandLine::kCommandJoin, commandLine.command) << err.str();
    EXPECT_EQ(CommandLine::kStatusAccepted, commandLine.status);
    EXPECT_EQ("123", commandLine.meetingId);
    EXPECT_EQ("Ann Lee", commandLine.name);

    Arguments call({"corvana", "tel:%2B1%20234"});
    VizianoClientAppDelegate::decodeLinkArguments(2, call.pointers.data());
    commandLine.parse_cmdline(call.read());
    EXPECT_EQ("+1234", commandLine.tel) << err.str();
}

}  // namespace
}  // namespace Application
