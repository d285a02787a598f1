/*
 * Runs the application object, through uimain or by direct calls, against fake neighbours that
 * write into one call log, and compares that log with the expected order of steps. Many tests
 * replace a factory or hook in the fake environment to put a particular controller into the set,
 * then check its place in the phases from create to release. Weak pointers kept by the tests show
 * that releasing the set frees those controllers. Other tests cover the hand-over between
 * instances, closing, capture configurations, and the folders and parameters the SDK is given. The
 * fixture resets the application object after a test, while the loop, the log and the fakes still
 * exist.
 */
#include "Application/App.h"

#include "Analytics/AnalyticsController.h"
#include "AppTesting.h"
#include "Application/Main/uimain.h"
#include "Application/Startup/StartupController.h"
#include "CommandLine/CommandLine.h"
#include "Composition/Composition.h"
#include "Desktop/ShortcutsController.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/ScreenController.h"
#include "Settings/SettingsController.h"
#include "Update/UpdateManager.h"
#include "async/TaskList.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/FakeAccount.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeTeamChat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using cvn::testing::Neighbours;
using cvn::testing::TestApp;
using Strings = std::vector<std::string>;

// Holds what an application object needs around it. A test either puts its application into
// cvn::testing::current(), where uimain finds it, or keeps one as a local and calls it directly.
class AppTest : public ::testing::Test {
protected:
    // Puts the fake SDK behind the process-wide singleton, so the real initialiser in
    // StartupController runs unchanged and its calls land in the log.
    AppTest() : neighbours(log) { RURevodore::instance().setSdk(neighbours.sdk()); }
    // A destructor's body runs before the members are destroyed, so the application is dropped
    // while the fakes it refers to are still alive.
    ~AppTest() override {
        Application::resetForTesting();
        // The queues appear as files under /dev/shm and can outlast the objects that made them.
        cvn::testing::removeQueues();
    }

    // The arguments reach the application through the fake host, program path first. The returned
    // reference is good until current() is replaced or reset.
    TestApp& makeApp(std::vector<std::string> arguments = {"/opt/corvana/corvana"}) {
        neighbours.host = std::make_shared<cvn::testing::FakeUIHost>(log, std::move(arguments));
        // The unique name keeps this application from taking another test's instance for a running
        // one and handing its line over.
        cvn::testing::current() = std::make_unique<TestApp>(neighbours.environment(), cvn::testing::uniqueName("app"));
        return static_cast<TestApp&>(*cvn::testing::current());
    }

    // The order of these members matters: the neighbours are built with a reference to the log, so
    // the log is declared before them and destroyed after them.
    cvn::testing::ScopedRuntimeDir runtimeDir;
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    Neighbours neighbours;
};

// Compares the complete sequence for the default fakes, so a step that is added, dropped or moved
// shows up here first. Controllers that these fakes do not provide leave no line.
TEST_F(AppTest, LifeCycleRunsTheControllersInTheirFixedOrders) {
    makeApp();
    // The body returns 42 and uimain is still expected to return 0, which shows that the loop's
    // result is not passed on.
    const int result = uimain([this] {
        log.record("loop");
        // Runs the work that start queued for the main thread. It places the two analytics events
        // and the second showMainWindow after the loop line and before stop.
        loop.runPending();
        return 42;
    });
    EXPECT_EQ(0, result);

    const Strings expected = {
        // configure
        "[app] configure",
        "[call] uihost.create",
        "[controllers] create devices monitor",
        "[controllers] create startup",
        "[controllers] create command line",
        "[controllers] create translations",
        "[controllers] create shortcuts",
        "[controllers] create attention",
        "[controllers] create system session",
        "[controllers] initialize startup",
        "[controllers] initialize command line",
        "[controllers] initialize shortcuts",
        "[controllers] initialize attention",
        "[controllers] initialize system session",
        "[call] uihost.initialize",
        // start: logging, crash handler and the meeting SDK come before the controllers
        "[app] start",
        "[controllers] start logging system",
        "[call] platform.startLoggingSystem",
        "[controllers] start crash handler",
        "[call] platform.startCrashHandler",
        "[controllers] start meeting SDK",
        "[call] sdk.initAPI",
        "[call] sdk.getScreenCapture",
        "[call] capture.start",
        "[call] sdk.getMeetingClient",
        "[call] sdk.getServices",
        "[call] services.init apiVersion=1 baseUrl=https://rest.test/",
        "[call] client.init",
        "[call] client.start",
        "[call] configuration.setOSName Linux",
        "[call] configuration.setAppName QA_PlenaroTeam",
        "[call] configuration.setAppVersion 1.2.3",
        "[controllers] start translations",
        "[controllers] start devices monitor",
        "[call] devices.start",
        "[controllers] start audio devices",
        "[call] audioDevices.start",
        "[controllers] start video devices",
        "[call] videoDevices.start",
        "[controllers] start streams",
        "[call] streams.start",
        "[controllers] start command line",
        "[controllers] start notifications",
        "[controllers] start shortcuts",
        "[call] shortcuts.native",
        "[controllers] start attention",
        "[controllers] start system session",
        "[controllers] start main window",
        "[call] screen.showMainWindow true",
        "[call] platform.proxyURL",
        "[call] configuration.setProxyAddress 10.0.0.1:3128",
        "[call] services.setProxy 10.0.0.1:3128",
        "[call] ui.setProxy 10.0.0.1:3128",
        // the loop: the start-up announcement runs inside it, then the program's own command line
        "[call] loop",
        "[call] analytics.track session_gen",
        "[call] analytics.track app_start_new",
        "[call] screen.showMainWindow true",
        // stop
        "[app] stop",
        "[controllers] stop shortcuts",
        "[controllers] stop devices monitor",
        "[call] devices.stop",
        "[controllers] stop streams",
        "[call] streams.stop",
        "[controllers] stop audio devices",
        "[call] audioDevices.stop",
        "[controllers] stop video devices",
        "[call] videoDevices.stop",
        "[controllers] stop command line",
        "[controllers] stop notifications",
        "[controllers] stop translations",
        "[controllers] stop attention",
        "[controllers] stop system session",
        "[call] guard.released",
        // cleanup: the SDK is released among the clean-up calls, then the controllers in the release order
        "[app] cleanup",
        "[controllers] cleanup shortcuts",
        "[controllers] cleanup meeting SDK",
        "[call] sdk.releaseAPI",
        "[controllers] cleanup attention",
        "[controllers] release shortcuts",
        "[controllers] release startup",
        "[controllers] release command line",
        "[controllers] release system session",
        "[controllers] release translations",
        "[controllers] release attention",
    };
    // The filter keeps three kinds of line in the order they were logged, so a single comparison
    // also checks that a neighbour is called inside the right step.
    EXPECT_EQ(expected, log.lines({"[app] ", "[controllers] ", "[call] "}));
    EXPECT_TRUE(log.contains(Log::EVT, "Telcarra API stopped"));
    // The application object itself still exists here, until the fixture's destructor; these
    // accessors are empty because the set has been released.
    EXPECT_EQ(nullptr, CMD::getCMDProcessor());
    EXPECT_EQ(nullptr, I18n::getI18nController());
    EXPECT_EQ(nullptr, Controllers::getUIHost());
    // The shortcuts' stop wrote the global keys; the monitor is still held by the set after its clean-up.
    ASSERT_EQ(3u, neighbours.shortcutPrefs.shortcuts.shortcuts.size());
    EXPECT_EQ(150, int(neighbours.shortcutPrefs.shortcuts.shortcuts.front().id));
    EXPECT_FALSE(neighbours.devicesMonitor.expired());
}

// Uses the real analytics controller with a local HTTP server, so both its place in the orders and
// the event it sends are checked.
TEST_F(AppTest, AnalyticsControllerRunsInItsSlotOfTheSet) {
    cvn::testing::HttpTestServer service(
        [](const cvn::testing::HttpRequest&) { return cvn::testing::HttpResponse::ok("{}", "application/json"); });
    auto env = neighbours.environment();
    // A weak pointer, so that the test does not itself keep the controller alive past the release
    // it checks at the end.
    std::weak_ptr<Controllers::AnalyticsController> made;
    env.createAnalytics = [&made] {
        auto controller = std::make_shared<Controllers::AnalyticsController>();
        made = controller;
        return controller;
    };
    env.analyticsURL = [&service] { return service.url(""); };
    cvn::testing::current() = std::make_unique<TestApp>(std::move(env), cvn::testing::uniqueName("analytics"));
    // After uimain this pointer is compared with null but not dereferenced, because the controller
    // it pointed to has been released by then.
    Controllers::AnalyticsController* during = nullptr;
    uimain([&] {
        // Read inside the loop, since the accessor answers null again once the set is released.
        during = Controllers::getAnalytics();
        // The check lets the run finish when there is no controller; the assertion after uimain
        // then reports it.
        if (during) during->trackAppInitiationEvent("app_start_new", "", "", false);
        // The event leaves at once, on the controller's own thread.
        service.waitForRequests(1);
        return 0;
    });
    // Runs what is still queued for the main thread: this test's loop body waits for the server
    // but does not run the queue itself.
    loop.runPending();
    ASSERT_NE(nullptr, during);
    // The wait inside the loop ignores its outcome. This one stops the test, so that at(0) below
    // has a request to read.
    ASSERT_TRUE(service.waitForRequests(1));
    EXPECT_EQ("/gelf", service.requests().at(0).target);
    EXPECT_NE(std::string::npos, service.requests().at(0).body.find("\"action\": \"app_start_new\""));
    // Its place in the fixed orders: right after the command line, or, where they have a step, after the
    // notifications or the system session that follow it.
    const Strings steps = log.lines({"[controllers] "});
    // The field before names the step expected directly ahead of the analytics step in that phase.
    struct Slot {
        const char* phase;
        const char* before;
    };
    // In start and stop the report-issue step would stand between the notifications and analytics,
    // but this set has no such controller, so the two are neighbours.
    const Slot slots[] = {{"create", "command line"},
                          {"initialize", "command line"},
                          {"start", "notifications"},
                          {"stop", "notifications"},
                          {"release", "system session"}};
    for (const auto& slot : slots) {
        SCOPED_TRACE(slot.phase);
        const auto before =
            std::find(steps.begin(), steps.end(), std::string("[controllers] ") + slot.phase + " " + slot.before);
        ASSERT_NE(steps.end(), before);
        // The step that was found could be the last line; then before + 1 is the end and must not
        // be dereferenced.
        ASSERT_NE(steps.end(), before + 1);
        EXPECT_EQ(std::string("[controllers] ") + slot.phase + " analytics", *(before + 1));
    }
    // Released with the set.
    EXPECT_TRUE(made.expired());
    EXPECT_EQ(nullptr, Controllers::getAnalytics());
}

// The updater is made and initialised with the set, checks once started (its checks read at start, over what it was
// made with), and is stopped and released with the set.
TEST_F(AppTest, TheUpdaterChecksBetweenStartAndStopInItsSlotOfTheSet) {
    // Answers any request with an empty JSON object, which is enough for the updater to have
    // asked.
    cvn::testing::HttpTestServer service(
        [](const cvn::testing::HttpRequest&) { return cvn::testing::HttpResponse::ok("{}", "application/json"); });
    std::string base = service.url("");
    // Takes off one trailing slash, if there is one, before the base is given to the updater. The
    // empty check is needed because back() on an empty string is undefined.
    if (!base.empty() && base.back() == '/') base.pop_back();
    auto env = neighbours.environment();
    std::weak_ptr<Update::UpdateManager> made;
    env.createUpdater = [&made, base] {
        Update::UpdateManager::Settings settings;
        // The check on start is switched off here and on in checksAtStart, so the request awaited
        // below shows that the values read at start win.
        settings.checkOnStart = false;
        settings.checksAtStart = [] { return Update::UpdateManager::Settings::Checks{3600000, true}; };
        auto updater = std::make_shared<Update::UpdateManager>(
            Update::WebConfig::Server{base, "Linux-6.1.0", "1.2.3", "linux"}, std::move(settings));
        made = updater;
        return updater;
    };
    cvn::testing::current() = std::make_unique<TestApp>(std::move(env), cvn::testing::uniqueName("updater"));
    bool held = false;
    uimain([&] {
        // Compared while the loop runs, when the set still holds the updater; after uimain the
        // weak pointer is expired.
        held = Application::app().controllers().updater == made.lock();
        service.waitForRequests(1);
        return 0;
    });
    loop.runPending();
    EXPECT_TRUE(held);
    // Asserted before the first request is read, because the wait inside the loop drops its
    // result.
    ASSERT_TRUE(service.waitForRequests(1));
    EXPECT_NE(std::string::npos, service.requests().at(0).target.find("query_action=check_update"));
    EXPECT_TRUE(made.expired());

    // Right before the command line in every phase but the stop, where it follows the devices monitor (and the
    // account) and precedes the command line.
    const Strings steps = log.lines({"[controllers] "});
    for (const char* phase : {"create", "initialize", "start", "release"}) {
        SCOPED_TRACE(phase);
        const auto commandLine =
            std::find(steps.begin(), steps.end(), std::string("[controllers] ") + phase + " command line");
        // If the step were the first line, commandLine - 1 would point before the beginning; if it
        // were absent, the search would have returned the end.
        ASSERT_NE(steps.begin(), commandLine);
        ASSERT_NE(steps.end(), commandLine);
        EXPECT_EQ(std::string("[controllers] ") + phase + " updater", *(commandLine - 1));
    }
    // Gives a line's index in the list. A line that does not occur gives steps.size(), one more
    // than the last valid index.
    const auto at = [&steps](const char* line) { return std::find(steps.begin(), steps.end(), line) - steps.begin(); };
    const auto stop = at("[controllers] stop updater");
    // Presence comes first: an absent updater line would give steps.size(), which could pass the
    // comparison with the devices monitor below.
    ASSERT_LT(stop, static_cast<std::ptrdiff_t>(steps.size()));
    EXPECT_LT(at("[controllers] stop devices monitor"), stop);
    EXPECT_LT(stop, at("[controllers] stop command line"));
}

// Adds a screen controller as well, because the places of the settings are measured against the
// screen's in initialise and release.
TEST_F(AppTest, TheSettingsControllerTakesItsSlotInEveryPhase) {
    std::weak_ptr<Settings::SettingsController> made;
    auto env = neighbours.environment();
    env.createSettings = [&] {
        // Built with empty services, which is enough here: the test looks at when the controller
        // is made, published and released, not at what it does.
        auto settings = std::make_shared<Settings::SettingsController>(Settings::Services{});
        made = settings;
        return settings;
    };
    env.createScreen = [] { return std::make_shared<Screen::ScreenController>(Screen::ScreenServices{}); };
    neighbours.host = std::make_shared<cvn::testing::FakeUIHost>(log, Strings{"/opt/corvana/corvana"});
    cvn::testing::current() = std::make_unique<TestApp>(std::move(env), cvn::testing::uniqueName("app"));
    std::shared_ptr<Settings::SettingsController> during;
    bool hadShortcuts = false;
    EXPECT_EQ(0, uimain([&] {
                  // Keeps a shared pointer so that identity can be checked after uimain, when the
                  // accessor answers null.
                  during = Settings::getSettingsController();
                  // The shortcuts are looked at in the same place, as a second accessor that is
                  // filled during the loop and empty once the set is gone.
                  hadShortcuts = Shortcuts::getShortcuts() != nullptr;
                  return 0;
              }));
    ASSERT_NE(nullptr, during);
    EXPECT_TRUE(hadShortcuts);
    EXPECT_EQ(nullptr, Shortcuts::getShortcuts());
    EXPECT_EQ(made.lock(), during);
    // This copy would keep the controller alive on its own, so it is dropped before the expiry
    // check.
    during.reset();
    EXPECT_TRUE(made.expired());  // released with the set
    EXPECT_EQ(nullptr, Settings::getSettingsController());

    // Created before the start-up controller, initialised after the screen and before the command line, released
    // after the start-up controller and before the screen; no start, stop or clean-up step.
    std::vector<std::string> lines;
    // Keeps the lines of four controllers, so changes to the order of the others do not disturb
    // this test.
    for (const auto& line : log.lines({"[controllers] "}))
        if (line.find(" settings") != std::string::npos || line.find(" startup") != std::string::npos ||
            line.find(" screen") != std::string::npos || line.find(" command line") != std::string::npos)
            lines.push_back(line);
    const Strings expected = {
        "[controllers] create settings",     "[controllers] create startup",
        "[controllers] create screen",       "[controllers] create command line",
        "[controllers] initialize startup",  "[controllers] initialize screen",
        "[controllers] initialize settings", "[controllers] initialize command line",
        "[controllers] start command line",  "[controllers] start screen",
        "[controllers] stop screen",         "[controllers] stop command line",
        "[controllers] release startup",     "[controllers] release settings",
        "[controllers] release screen",      "[controllers] release command line",
    };
    EXPECT_EQ(expected, lines);
}

// Both controllers are fakes, and their life is recorded through the environment's hooks. A hook's
// line is therefore expected directly after the line of the step that calls it.
TEST_F(AppTest, TheMeetingAndAccountControllersTakeTheirSlotsInEveryPhase) {
    // Weak pointers let the test compare identities during the loop and see afterwards that the
    // set was the last owner.
    std::weak_ptr<Controllers::IAccount> account;
    std::weak_ptr<Meeting::IMeetingController> meeting;
    auto env = neighbours.environment();
    env.createMeeting = [&]() -> std::shared_ptr<Meeting::IMeetingController> {
        auto made = std::make_shared<cvn::testing::FakeMeetingController>(log);
        meeting = made;
        return made;
    };
    // The environment, not the fake, is called for initialise and clean-up; these lines would not
    // appear if a step were logged but its hook left out.
    env.initializeMeeting = [this] { log.record("meeting.initialize"); };
    env.cleanupMeeting = [this] { log.record("meeting.cleanup"); };
    env.createAccount = [&]() -> std::shared_ptr<Controllers::IAccount> {
        auto made = std::make_shared<cvn::testing::FakeAccount>(log);
        account = made;
        return made;
    };
    env.initializeAccount = [this] { log.record("account.initialize"); };
    env.startAccount = [this] { log.record("account.start"); };
    env.stopAccount = [this] { log.record("account.stop"); };
    // Publishing is separate from making the account: the loop below reads the account through
    // getAccount, not from the set.
    env.publishAccount = [](std::shared_ptr<Controllers::IAccount> a) { Application::setAccount(std::move(a)); };
    env.createSettings = [] { return std::make_shared<Settings::SettingsController>(Settings::Services{}); };
    env.createScreen = [] { return std::make_shared<Screen::ScreenController>(Screen::ScreenServices{}); };
    neighbours.host = std::make_shared<cvn::testing::FakeUIHost>(log, Strings{"/opt/corvana/corvana"});
    cvn::testing::current() = std::make_unique<TestApp>(std::move(env), cvn::testing::uniqueName("app"));
    std::shared_ptr<Controllers::IAccount> during;
    bool heldMeeting = false;
    EXPECT_EQ(0, uimain([&] {
                  during = Controllers::getAccount();
                  // The meeting is compared within the loop and kept as a flag, so no extra
                  // reference to it is left when the set lets go of it.
                  heldMeeting = Application::app().controllers().meeting == meeting.lock();
                  return 0;
              }));
    ASSERT_NE(nullptr, during);
    EXPECT_EQ(account.lock(), during);
    EXPECT_TRUE(heldMeeting);
    // Drops the test's own reference; otherwise the account could not expire.
    during.reset();
    // Released with the set: nothing keeps them, and the account accessor answers empty.
    EXPECT_TRUE(account.expired());
    EXPECT_TRUE(meeting.expired());
    EXPECT_EQ(nullptr, Controllers::getAccount());

    // Made after the start-up controller, the meeting before the screen and the account after it; initialised
    // after the start-up controller, the meeting first; the account started and stopped after the devices monitor;
    // the meeting cleaned up last of all, after the SDK's release; the meeting released
    // after the settings, the account after the screen.
    std::vector<std::string> lines;
    for (const auto& line : log.lines({"[controllers] ", "[call] meeting.", "[call] account."})) {
        // The names overlap, so the break matters. "[controllers] start meeting SDK" matches "
        // meeting" first and is taken; without the break it would match "meeting SDK" too and be
        // listed twice.
        for (const char* name : {" settings", " startup", " screen", " command line", " meeting", " account",
                                 " devices monitor", "meeting SDK"})
            if (line.find(name) != std::string::npos) {
                lines.push_back(line);
                break;
            }
    }
    const Strings expected = {
        "[controllers] create devices monitor",
        "[controllers] create settings",
        "[controllers] create startup",
        "[controllers] create meeting",
        "[controllers] create screen",
        "[controllers] create account",
        "[controllers] create command line",
        "[controllers] initialize startup",
        "[controllers] initialize meeting",
        "[call] meeting.initialize",
        "[controllers] initialize account",
        "[call] account.initialize",
        "[controllers] initialize screen",
        "[controllers] initialize settings",
        "[controllers] initialize command line",
        "[controllers] start meeting SDK",
        "[controllers] start devices monitor",
        "[controllers] start account",
        "[call] account.start",
        "[controllers] start command line",
        "[controllers] start screen",
        "[controllers] stop devices monitor",
        "[controllers] stop account",
        "[call] account.stop",
        "[controllers] stop screen",
        "[controllers] stop command line",
        "[controllers] cleanup meeting SDK",
        "[controllers] cleanup meeting",
        "[call] meeting.cleanup",
        "[controllers] release startup",
        "[controllers] release settings",
        "[controllers] release meeting",
        "[controllers] release screen",
        "[controllers] release account",
        "[controllers] release command line",
    };
    // Two clean-up lines are part of this comparison: the SDK is released first, then the
    // meeting's own clean-up hook runs.
    EXPECT_EQ(expected, lines);
}

// The phone is made before the command line (which follows its signals from its own start), started after the
// command line and before the screen, stopped right after the shortcuts and released with the set.
TEST_F(AppTest, ThePhoneTakesItsSlotBetweenTheCommandLineAndTheScreen) {
    // Expires with the set's release, as nothing else in this test keeps the phone for longer than
    // a statement.
    std::weak_ptr<Phone::IPhoneController> phone;
    auto env = neighbours.environment();
    env.createPhone = [&]() -> std::shared_ptr<Phone::IPhoneController> {
        auto made = std::make_shared<cvn::testing::RecordingPhoneController>(log);
        phone = made;
        return made;
    };
    // Start and stop go through the environment's hooks, so the expected list has the hook's line
    // after the phone's step line.
    env.startPhone = [this] { log.record("phone.start"); };
    env.stopPhone = [this] { log.record("phone.stop"); };
    env.createScreen = [] { return std::make_shared<Screen::ScreenController>(Screen::ScreenServices{}); };
    neighbours.host = std::make_shared<cvn::testing::FakeUIHost>(log, Strings{"/opt/corvana/corvana"});
    cvn::testing::current() = std::make_unique<TestApp>(std::move(env), cvn::testing::uniqueName("app"));
    bool held = false;
    EXPECT_EQ(0, uimain([&] {
                  // Checked while the set is alive; the flag carries the answer out of the loop
                  // without holding the phone.
                  held = Application::app().controllers().phone == phone.lock();
                  return 0;
              }));
    EXPECT_TRUE(held);
    EXPECT_TRUE(phone.expired()) << "released with the set";

    std::vector<std::string> lines;
    for (const auto& line : log.lines({"[controllers] ", "[call] phone."})) {
        // Lines of the initialise and clean-up phases are left out, so the list covers create,
        // start, stop and release. The break takes a line once even when it contains two of the
        // names.
        for (const char* name : {" phone", "phone.", " command line", " screen", " shortcuts"})
            if (line.find(name) != std::string::npos && line.find("initialize") == std::string::npos &&
                line.find("cleanup") == std::string::npos) {
                lines.push_back(line);
                break;
            }
    }
    const Strings expected = {
        "[controllers] create screen",
        "[controllers] create phone",
        "[controllers] create command line",
        "[controllers] create shortcuts",
        "[controllers] start command line",
        "[controllers] start phone",
        "[call] phone.start",
        "[controllers] start screen",
        "[controllers] start shortcuts",
        "[controllers] stop shortcuts",
        "[controllers] stop phone",
        "[call] phone.stop",
        "[controllers] stop screen",
        "[controllers] stop command line",
        "[controllers] release shortcuts",
        "[controllers] release screen",
        "[controllers] release phone",
        "[controllers] release command line",
    };
    EXPECT_EQ(expected, lines);
}

// Checks the controller's place in the phases and also that its initialise, start and stop reach
// the home screen it made.
TEST_F(AppTest, TheScreenControllerTakesItsSlotInEveryPhase) {
    // A home screen that records its life: the screen controller's own steps reach it.
    struct Home final : Screen::IHomeScreen {
        // Just the three life-cycle calls write to the log; the other overrides are there because
        // the interface asks for them and give fixed answers.
        explicit Home(cvn::testing::CallLog& l) : log(l) {}
        void initialize() override { log.record("home.initialize"); }
        void start() override { log.record("home.start"); }
        void stop() override { log.record("home.stop"); }
        void showScreen(bool) override {}
        void home() override {}
        bool isSidebarShown() override { return true; }
        void hostMeeting() override {}
        void joinMeeting() override {}
        bool isStartView() override { return true; }
        void showEnterConferenceError(const Meeting::StartResultInfo&) override {}
        cvn::testing::CallLog& log;
    };
    std::weak_ptr<Screen::ScreenController> made;
    auto env = neighbours.environment();
    env.createScreen = [&] {
        Screen::ScreenServices s;
        // The controller makes its home screen through this factory, so a home line in the log
        // proves that the controller used it.
        s.createHomeScreen = [this] { return std::make_shared<Home>(log); };
        auto screen = std::make_shared<Screen::ScreenController>(std::move(s));
        made = screen;
        return screen;
    };
    neighbours.host = std::make_shared<cvn::testing::FakeUIHost>(log, Strings{"/opt/corvana/corvana"});
    cvn::testing::current() = std::make_unique<TestApp>(std::move(env), cvn::testing::uniqueName("app"));
    std::shared_ptr<Screen::ScreenController> during;
    EXPECT_EQ(0, uimain([&] {
                  during = Screen::getScreen();
                  return 0;
              }));
    ASSERT_NE(nullptr, during);
    EXPECT_EQ(made.lock(), during);
    // Without this reset the test's own pointer would keep the controller alive and the next check
    // would fail.
    during.reset();
    EXPECT_TRUE(made.expired());  // released with the set

    std::vector<std::string> screenLines;
    // The startup and command-line steps are kept as fixed points around the screen's own steps.
    for (const auto& line : log.lines({"[controllers] ", "[call] home."}))
        if (line.find("screen") != std::string::npos || line.find("home.") != std::string::npos ||
            line.find(" startup") != std::string::npos || line.find("command line") != std::string::npos)
            screenLines.push_back(line);
    // A home line stands directly after the screen's step line, so the call is forwarded within
    // the step itself and not queued for later.
    const Strings expected = {
        "[controllers] create startup",
        "[controllers] create screen",
        "[controllers] create command line",
        "[controllers] initialize startup",
        "[controllers] initialize screen",
        "[call] home.initialize",
        "[controllers] initialize command line",
        "[controllers] start command line",
        "[controllers] start screen",
        "[call] home.start",
        "[controllers] stop screen",
        "[call] home.stop",
        "[controllers] stop command line",
        "[controllers] release startup",
        "[controllers] release screen",
        "[controllers] release command line",
    };
    EXPECT_EQ(expected, screenLines);
}

// Drains two tasks, one that ends in time and one that does not, to check both outcomes of the
// shutdown limit.
TEST_F(AppTest, ShutdownDrainRunsTenBeatsThenDropsWhatIsLeft) {
    // run returns -1 when the task is done and 0 to be called again. Starting from 3, left goes 2,
    // 1, 0, and the third call returns -1.
    struct Steps final : async::task<Steps> {
        explicit Steps(int n) : left(n) {}
        int run() {
            ++steps;
            return --left == 0 ? -1 : 0;
        }
        int left;
        int steps = 0;
    };
    auto finishing = std::make_shared<Steps>(3);
    // Starting from -1, left counts away from 0, so this task does not finish within the beats
    // allowed.
    auto endless = std::make_shared<Steps>(-1);
    async::add_task(finishing);
    async::add_task(endless);

    // The application is neither configured nor started: the drain works on the task list alone.
    makeApp().waitTasksForComplete();

    EXPECT_TRUE(finishing->is_done());
    // The task runs once a beat, so its step count equals the number of beats the drain allowed.
    EXPECT_EQ(Application::App::kShutdownBeats, endless->steps);
    // The count is 1 because the finished task has already left the list.
    EXPECT_TRUE(log.contains(Log::FLT, "Incomplete tasks #1"));
    // The leftover is taken off the list, so it cannot run during a later test.
    EXPECT_EQ(0u, async::active_tasks());
}

// Two application objects in one process stand in for two running programs: the first holds the
// name, and the second is configured with the same name and finds it taken.
TEST_F(AppTest, SecondInstanceHandsOverItsLineAndSkipsTheLoop) {
    // The running instance: configured under the same name, listening.
    cvn::testing::CallLog firstLog;
    // The first instance has its own log and neighbours, so its lines do not mix with those of the
    // second, which are compared below.
    Neighbours firstNeighbours(firstLog);
    const std::string name = cvn::testing::uniqueName("pair");
    TestApp first(firstNeighbours.environment(), name);
    // The qualified call configures just the single-instance base of the first application; its
    // controllers are not created, as the test does not need them.
    first.IPC::UniqueInstance::configure(name);
    ASSERT_TRUE(first.listeningForTesting());

    // Called on the queue's own thread while the test waits on the main one, so the text is
    // guarded by the mutex and its arrival is signalled through the condition variable.
    struct Listener final : IPC::UniqueInstanceListener {
        void onInstanceMessageReceived(const std::string& message) override {
            std::lock_guard<std::mutex> lock(mutex);
            received = message;
            cv.notify_all();
        }
        std::mutex mutex;
        std::condition_variable cv;
        std::string received;
    } listener;
    first.setListener(&listener);

    // The name contains a space on purpose: it arrives as one value only if the joined line keeps
    // it together.
    neighbours.host = std::make_shared<cvn::testing::FakeUIHost>(
        log, Strings{"/opt/corvana/corvana", "-j", "123", "-n", "John Smith"});
    cvn::testing::current() = std::make_unique<TestApp>(neighbours.environment(), name);

    // The running instance's queue is created on its own thread; the hand-over needs it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls for the queue's file for up to ten seconds. When the time runs out the test goes on,
    // and the wait for the message below reports the failure.
    while (!std::filesystem::exists("/dev/shm/MQ_" + name) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    bool looped = false;
    // The result is 0 here too; uimain does not tell its caller that the line was handed over.
    EXPECT_EQ(0, uimain([&looped] {
                  looped = true;
                  return 0;
              }));
    EXPECT_FALSE(looped);
    const Strings phases = log.lines({"[app] "});
    // There is no stop line: start answered false, so uimain left out both the loop and stop and
    // went straight to cleanup.
    EXPECT_EQ((Strings{"[app] configure", "[app] start", "[app] cleanup"}), phases);

    std::unique_lock<std::mutex> lock(listener.mutex);
    // The predicate covers a message that arrived before the wait began as well as a wake-up
    // without one.
    ASSERT_TRUE(listener.cv.wait_for(lock, std::chrono::seconds(10), [&] { return !listener.received.empty(); }));
    CommandLine parsed;
    // The listener receives a single string, so it is parsed again to see that the values came
    // through whole.
    parsed.parse_cmdline(listener.received);
    EXPECT_EQ("123", parsed.meetingId);
    EXPECT_EQ("John Smith", parsed.name);
    // The listener is declared after the first application and so is destroyed before it. Clearing
    // the pointer keeps the queue's thread from calling an object that is gone.
    first.setListener(nullptr);
}

// The single-instance guard logs a line in the environment's form (the program's masks the line's secrets).
TEST_F(AppTest, TheGuardLogsALineInTheEnvironmentsForm) {
    auto env = neighbours.environment();
    // Returns the length instead of the text, which lets the test recognise the hook's output
    // while the line itself stays out of the log.
    env.commandLineForLog = [](const std::string& line) { return "masked(" + std::to_string(line.size()) + ")"; };
    TestApp app(std::move(env), cvn::testing::uniqueName("form"));
    cvn::testing::LogCapture lines;
    // Not configured: the line is refused and logged.
    EXPECT_EQ(IPC::SendResult::failed, app.sendMessage("corvana --pwd B_Pwd_Bravo"));
    EXPECT_TRUE(
        lines.contains(Log::FLT, "[UniqueInstance] MQ hasn't been created - can't send the message: masked(25)"));
}

// "corvana --help" as the only instance: the usage, and the program ends without a loop and without a window.
TEST_F(AppTest, FirstInstanceAskedForTheUsagePrintsItAndEnds) {
    // usage tells whether the usage text is expected; the loop has to run in exactly the other
    // cases.
    struct Case {
        Strings arguments;
        bool usage;
    };
    const Case cases[] = {
        {{"/opt/corvana/corvana", "--help"}, true},
        {{"/opt/corvana/corvana", "-j", "123", "-h"}, true},
        {{"/opt/corvana/corvana", "-j", "123"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        neighbours.host = std::make_shared<cvn::testing::FakeUIHost>(log, c.arguments);
        std::ostringstream out;
        auto env = neighbours.environment();
        // Gets the program's own arguments and writes into the string stream, so the test can read
        // what would be printed.
        env.answerOwnLine = [&out](const Strings& arguments) { return CommandLine::printUsageIfAsked(arguments, out); };
        cvn::testing::current() = std::make_unique<TestApp>(std::move(env), cvn::testing::uniqueName("usage"));
        bool looped = false;
        EXPECT_EQ(0, uimain([&looped] {
                      looped = true;
                      return 0;
                  }));
        // Both facts are tied to the same flag. With --help the text is there and the loop was not
        // entered; with just -j 123 it is the other way round.
        EXPECT_EQ(looped, !c.usage);
        EXPECT_EQ(out.str().find("USAGE: ") != std::string::npos, c.usage);
        // The environment's hook refers to out, which ends with this pass, so the application that
        // holds the hook is dropped first.
        Application::resetForTesting();
    }
}

// Calls configure, start, stop and cleanup by hand instead of through uimain, because the other
// instance has to go away between the first two.
TEST_F(AppTest, InstanceThatGetsTheNameAfterConfiguringTakesTheHandOvers) {
    // The running instance quits after this one configured and before it starts: this one then holds the name. So
    // too where several instances may run (CVN_MULTIPLE_INSTANCES, as tools/run --local starts them): the one that
    // holds the name takes the hand-overs, a link among them.
    for (const bool multiple : {false, true}) {
        SCOPED_TRACE(multiple ? "several instances allowed" : "one instance");
        // The variable is set or removed explicitly in both passes, so a value inherited from the
        // surrounding shell does not decide the outcome.
        if (multiple)
            ::setenv("CVN_MULTIPLE_INSTANCES", "1", 1);
        else
            ::unsetenv("CVN_MULTIPLE_INSTANCES");
        cvn::testing::CallLog firstLog;
        Neighbours firstNeighbours(firstLog);
        const std::string name = cvn::testing::uniqueName("late");
        auto first = std::make_unique<TestApp>(firstNeighbours.environment(), name);
        first->IPC::UniqueInstance::configure(name);
        // The name has to be held by the first instance before the second is configured, or there
        // would be nothing to take over.
        ASSERT_TRUE(first->listeningForTesting());

        neighbours.host = std::make_shared<cvn::testing::FakeUIHost>(log, Strings{"/opt/corvana/corvana"});
        cvn::testing::current() = std::make_unique<TestApp>(neighbours.environment(), name);
        auto& app = static_cast<TestApp&>(*cvn::testing::current());
        app.configure();
        // The first instance still has the name, so configuring the second does not make it a
        // listener.
        EXPECT_FALSE(app.listeningForTesting());
        // Destroying the first instance gives up the name. This is the moment under test: after
        // configure and before start.
        first.reset();

        // start asks for the name again and gets it now. Had the first instance still been there
        // in the single-instance pass, start would have handed the line over and returned false.
        ASSERT_TRUE(app.start());
        EXPECT_TRUE(app.listeningForTesting());
        // A later instance hands its line over to this one.
        const std::string line = std::string("/opt/corvana/corvana -j ") + (multiple ? "32" : "31");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool received = false;
        // Repeats until a line is accepted or the twenty seconds are over. A fresh sender is made
        // for each attempt and destroyed at the end of it.
        while (!received && std::chrono::steady_clock::now() < deadline) {
            IPC::UniqueInstance later({});
            later.configure(name);
            // Confirms that the sender sees the name as taken; if it did not, it would have become
            // the holder itself.
            ASSERT_TRUE(later.hasInstance());
            if (later.sendMessage(line) != IPC::SendResult::sent) {
                // The queue is made on the listener's own thread.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            // Sending returns before the listener has handled the line, so the log is polled with
            // what is left of the same deadline.
            while (!(received = log.contains(Log::INF, "[MessageQueue] message received: " + line)) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The line was accepted, so it is not sent again; if its log entry did not appear in
            // time, the expectation below fails.
            break;
        }
        EXPECT_TRUE(received);
        // Same order as in uimain, so the name is given up before the next pass.
        app.stop();
        app.cleanup();
    }
    ::unsetenv("CVN_MULTIPLE_INSTANCES");
}

// Checks that joinCommandLine and parse_cmdline undo each other for characters that quoting and
// escaping treat specially: blanks, both kinds of quote, and backslashes.
TEST_F(AppTest, JoinedLineSplitsBackIntoTheSameArguments) {
    // The password option keeps its value as given, so it shows every character that must survive.
    const Strings values = {"two words", "O'Brien",    "say \"hi\"", "back\\slash",
                            "tab\there", "trailing\\", "'\"mixed\"'"};
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        CommandLine parsed;
        // The program path and the name contain blanks as well, so an error in quoting them would
        // shift the later options. The value comes last, which puts a trailing backslash at the
        // very end of the joined line or just before its closing quote.
        parsed.parse_cmdline(
            Application::joinCommandLine({"/opt/my corvana/corvana", "-j", "123", "-n", "John Smith", "--pwd", value}));
        EXPECT_EQ("123", parsed.meetingId);
        EXPECT_EQ("John Smith", parsed.name);
        EXPECT_EQ(value, parsed.pwd);
    }
}

// The application is configured but not started; that is enough for a message to be handled. Two
// different numbers and names tell the refused message from the accepted one.
TEST_F(AppTest, InstanceMessageIsDroppedWhileTheScreenIsBusy) {
    auto& app = makeApp();
    app.configure();
    neighbours.screen->busy = true;
    app.onInstanceMessageReceived("/opt/corvana/corvana -j 555 -n Ann");
    // The message is handled on the main loop, so its effect can be seen only after the queue has
    // run.
    loop.runPending();
    EXPECT_TRUE(log.contains(Log::WRN, "[exit] Busy -> reject instance message handling"));

    neighbours.screen->busy = false;
    app.onInstanceMessageReceived("/opt/corvana/corvana -j 556 -n Bob");
    loop.runPending();
    const Strings calls = log.calls();
    // The refused message is gone for good: it was not kept back and joined once the screen was
    // free, although the loop ran again.
    EXPECT_EQ(calls.end(), std::find(calls.begin(), calls.end(), "home.join meeting=555 name=Ann"));
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "home.join meeting=556 name=Bob"));
    app.cleanup();
}

TEST_F(AppTest, CloseStopsAMeetingFirstOrQuits) {
    // first and restart are passed to close as they stand; calls lists what close is expected to
    // call, and nothing more.
    struct Case {
        Meeting::MeetingState state;
        bool first;
        bool restart;
        Strings calls;
    };
    // With a meeting running or starting, close just asks it to stop and does not quit yet.
    // Without one it closes the window, records the event, waits for analytics and quits, with the
    // restart coming after the quit. The stop flags are 8 when both arguments are false and 41,
    // that is 8 + 33, when both are true.
    const Case cases[] = {
        {Meeting::InMeeting, false, false, {"meeting.stop kind=8 flags=8"}},
        {Meeting::Starting, true, true, {"meeting.stop kind=8 flags=41"}},
        {Meeting::Idle,
         true,
         false,
         {"uihost.closeMainWindow", "uihost.notifyReportIssueWindowClosed", "analytics.track app_close",
          "analytics.waitForComplete", "platform.quitMessageLoop"}},
        {Meeting::Idle,
         false,
         true,
         {"uihost.closeMainWindow", "uihost.notifyReportIssueWindowClosed", "analytics.track app_close",
          "analytics.waitForComplete", "platform.quitMessageLoop", "platform.restartApp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << c.first << c.restart);
        TestApp app(neighbours.environment(), cvn::testing::uniqueName("close"));
        app.configure();
        neighbours.meeting->state = c.state;
        // The passes share one log and configure writes to it too, so the number of earlier
        // entries is remembered.
        const size_t before = log.calls().size();
        app.close(c.first, c.restart);
        Strings calls = log.calls();
        // Removes exactly those earlier entries, which leaves the calls made by close.
        calls.erase(calls.begin(), calls.begin() + before);
        EXPECT_EQ(c.calls, calls);
        // While a meeting has still to end, the application does not count as exiting; the flag is
        // expected only where the quit has run.
        EXPECT_EQ(c.state == Meeting::Idle, app.isExiting());
        app.cleanup();
    }
}

// A termination signal: nobody may be there to answer, so the meeting is left without a question and without ending
// it for the others; a meeting that cannot be left yet does not hold the exit up.
TEST_F(AppTest, CloseUnattendedLeavesWithoutQuestions) {
    // stopAccepted is the fake meeting's answer to the stop request, and exiting is what isExiting
    // should return directly after the call.
    struct Case {
        Meeting::MeetingState state;
        bool stopAccepted;
        Strings calls;
        bool exiting;
    };
    // ApplicationCloses, PlainLeave, NeverEndForOthers and Unattended.
    const Case cases[] = {
        {Meeting::InMeeting, true, {"meeting.stop kind=8 flags=537"}, false},
        {Meeting::Starting,
         false,
         {"meeting.stop kind=8 flags=537", "uihost.closeMainWindow", "uihost.notifyReportIssueWindowClosed",
          "analytics.track app_close", "analytics.waitForComplete", "platform.quitMessageLoop"},
         true},
        {Meeting::Idle,
         true,
         {"uihost.closeMainWindow", "uihost.notifyReportIssueWindowClosed", "analytics.track app_close",
          "analytics.waitForComplete", "platform.quitMessageLoop"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << c.stopAccepted);
        TestApp app(neighbours.environment(), cvn::testing::uniqueName("unattended"));
        app.configure();
        neighbours.meeting->state = c.state;
        // Set afresh in each pass, because the fake meeting is shared by the cases.
        neighbours.meeting->stopAccepted = c.stopAccepted;
        const size_t before = log.calls().size();
        app.closeUnattended();
        Strings calls = log.calls();
        calls.erase(calls.begin(), calls.begin() + before);
        // The expected 537 is 512 + 16 + 8 + 1, one bit for each of the four flags named above the
        // cases.
        EXPECT_EQ(c.calls, calls);
        // The case with the refused stop shows the difference: the request is made once, and the
        // same call then goes on to quit, so the application is exiting although a meeting was
        // starting.
        EXPECT_EQ(c.exiting, app.isExiting());
        app.cleanup();
    }
    neighbours.meeting->stopAccepted = true;
}

// The application is not configured here, so closing has to work without a controller set or a
// host.
TEST_F(AppTest, CloseWithRestartRestartsAfterQuitting) {
    TestApp app(neighbours.environment(), cvn::testing::uniqueName("restart"));
    app.close(false, true);
    // Mixes the application's own exit lines with the platform calls, which shows that the loop is
    // told to quit before the restart is requested.
    const Strings lines = log.lines({"[exit] ", "[call] platform."});
    EXPECT_EQ((Strings{"[exit] Application close. Exiting", "[exit] quitMessageLoop", "[call] platform.quitMessageLoop",
                       "[exit] restarting application.", "[call] platform.restartApp"}),
              lines);
}

// Follows one application from before the SDK is initialised to several capture requests, and
// checks which requests share an object.
TEST_F(AppTest, CaptureConfigsAreKeptPerMonitor) {
    auto& app = makeApp();
    // No SDK has been initialised yet, so there is no capture to make a configuration from; the
    // answer is null and a line is logged.
    EXPECT_EQ(nullptr, app.getCaptureConfig(false, 0));
    EXPECT_TRUE(log.contains(Log::FLT, "No valid RZ capture feature found"));

    // Initialises the singleton directly. The capture comes with the SDK itself, so no start-up
    // controller is needed.
    RURevodore::instance().init(nullptr);
    SILConfig* second = app.getCaptureConfig(false, 2);
    ASSERT_NE(nullptr, second);
    // The second request for monitor 2 gives the same object, so a caller's settings on it are
    // kept.
    EXPECT_EQ(second, app.getCaptureConfig(false, 2));
    EXPECT_EQ(2u, second->selectedMonitorIdx());
    // The spare one was made first and never given a monitor: it keeps the main selection's.
    SILConfig* spare = app.getCaptureConfig(false, -1);
    EXPECT_EQ(neighbours.capture->created.front(), spare);
    EXPECT_NE(spare, second);
    // For the main configuration the monitor number makes no difference to the object returned; 7
    // is not used elsewhere in this test.
    EXPECT_EQ(neighbours.capture->mainConfig(), app.getCaptureConfig(true, 7));
    // Two in total, the spare one and the one for monitor 2. The repeated request and the request
    // for the main configuration created nothing.
    EXPECT_EQ(2u, neighbours.capture->created.size());
}

// Checks what the SDK initialiser passes to the client, using the parameters that the fake client
// keeps from init.
TEST_F(AppTest, MeetingClientGetsTheAdaptorsAndTheLoggingChoice) {
    struct Case {
        const char* logLevel;
        bool envExtended;
        bool advanced;
    };
    // The level alone and the environment switch alone both turn the advanced logging on.
    // "EXTENDED" in capitals does not, as the comparison is exact.
    const Case cases[] = {
        {"extended", false, true}, {"EXTENDED", false, false}, {"debug", true, true}, {"debug", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logLevel);
        neighbours.logLevel = c.logLevel;
        neighbours.envLogExtended = c.envExtended;
        // A new application in each pass, made after the two logging choices have been set in the
        // neighbours.
        cvn::testing::current() = std::make_unique<TestApp>(neighbours.environment(), cvn::testing::uniqueName("rz"));
        // Set by hand, since StartupController::initialize, which normally fills it in, is not
        // called here.
        cvn::testing::current()->appPaths().resources = "/opt/corvana/resources";
        {
            // Used on its own, without a start-up controller. The block ends its life, which is
            // what the check after the block relies on.
            Controllers::StartupController::RZInitializer initializer(*cvn::testing::current());
            const auto& p = neighbours.client->parameters;
            EXPECT_EQ(c.advanced, p.advancedLogging);
            EXPECT_EQ("/opt/corvana/resources", p.resourcesPath);
            // The name used when the platform does not give a folder for the noise model.
            EXPECT_EQ("krisp", p.krispPath);
            EXPECT_EQ("", p.ringtonePath);
            EXPECT_EQ(1, static_cast<int>(p.preferredAudioCodec));
            ASSERT_TRUE(p.delegates);
            auto& events = Meeting::getMeetingEvents();
            // Addresses are compared, not contents: the provider has to point at the very objects
            // that the application's events live in.
            EXPECT_EQ(&events.session, p.delegates->getSessionDelegate());
            EXPECT_EQ(&events.screenSharing, p.delegates->getScreenDelegate());
            EXPECT_EQ(&events.broadcasterPresentation, p.delegates->getPresentationBroadcasterDelegate());
            // The initialiser sets no chat delegate itself, so the one found here was not put in
            // place by its list of setters.
            EXPECT_NE(nullptr, p.delegates->getChatDelegate());
        }
        // Leaving the block destroyed the initialiser, and with it the SDK instance behind the
        // singleton.
        EXPECT_FALSE(RURevodore::instance().initialized());
    }
}

// The phone's tones are read from the sounds folder the platform names; without one, from the resources' own.
TEST_F(AppTest, TheSoundsFolderIsThePlatformsElseTheResources) {
    struct Case {
        const char* name;
        const char* installation;  // nullptr: no installation path
        const char* sounds;        // nullptr: the platform names no sounds folder
        const char* expected;
    };
    // Where the platform names a folder it is taken as it is, with or without an installation
    // path. Where it does not, /opt/corvana becomes /opt/corvana/resources and then
    // /opt/corvana/resources/sounds.
    const Case cases[] = {
        {"the platform's folder", "/opt/corvana", "/src/resources/sounds", "/src/resources/sounds"},
        {"the resources' folder", "/opt/corvana", nullptr, "/opt/corvana/resources/sounds"},
        {"no installation either", nullptr, "/src/resources/sounds", "/src/resources/sounds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = neighbours.environment();
        // Emptied first, so that a null entry in the table really leaves the function unset, which
        // is what initialize tests for.
        env.installationPath = nullptr;
        // Refers to the current case, which stays valid because initialize calls the function
        // within the same pass.
        if (c.installation) env.installationPath = [&c] { return std::filesystem::path(c.installation); };
        env.soundsFolder = nullptr;
        if (c.sounds) env.soundsFolder = [&c] { return std::filesystem::path(c.sounds); };
        TestApp app(std::move(env), cvn::testing::uniqueName("sounds"));
        // A local object is enough, since initialize just sets paths; start, stop and the SDK are
        // not involved.
        Controllers::StartupController startup;
        startup.initialize(app);
        EXPECT_EQ(std::filesystem::path(c.expected), app.appPaths().sounds);
    }
}

// Uses the real preferences controller over a string in place of a file, so both the order of the
// steps and the stored text can be checked.
TEST_F(AppTest, PreferencesAreLoadedFirstAndWrittenLast) {
    // Loading returns this text and saving replaces it. It holds no guid, so one that is found
    // later was added during the run.
    std::string stored = R"({"general":{"lang":"de","log_level":"error"}})";
    auto env = neighbours.environment();
    env.createPreferences = [&]() -> std::shared_ptr<Application::IPreferencesStore> {
        Controllers::IPreferencesController::Environment e;
        e.loadPreferences = [&] {
            log.record("prefs.load");
            return stored;
        };
        e.savePreferences = [&](const std::string& text) {
            log.record("prefs.save");
            stored = text;
            return true;
        };
        auto controller = Controllers::makePreferencesController(std::move(e));
        // Publishes the controller for the accessor that is checked at the end of the test;
        // creating it does not do that here.
        Controllers::setPreferencesController(controller);
        return controller;
    };
    // Reads the record at the time of the call instead of copying the level now, when nothing has
    // been loaded.
    env.logLevel = [] { return Application::prefs().general.log_level; };
    env.startLoggingSystem = [this] {
        // Logging starts from the loaded record.
        log.record("platform.startLoggingSystem level=" + Application::prefs().general.log_level);
    };
    cvn::testing::current() = std::make_unique<TestApp>(std::move(env), cvn::testing::uniqueName("prefs"));
    std::string guid;
    uimain([&] {
        // Copied during the loop, because the record is released with the set before uimain
        // returns.
        guid = Application::prefs().personal_number.guid;
        // The language in this line can come only from the stored text, so it shows that the
        // loaded record is in use by then.
        log.record("loop lang=" + Application::prefs().general.lang);
        return 0;
    });

    // The storage is read once and written once in the whole run. The save stands directly after
    // the preferences' stop step, so it takes in what the controllers stopped before it have
    // changed.
    const Strings expected = {
        "[controllers] start preferences",
        "[call] prefs.load",
        "[call] platform.startLoggingSystem level=error",
        "[call] loop lang=de",
        "[controllers] stop shortcuts",
        "[controllers] stop devices monitor",
        "[controllers] stop streams",
        "[controllers] stop audio devices",
        "[controllers] stop video devices",
        "[controllers] stop command line",
        "[controllers] stop notifications",
        "[controllers] stop translations",
        "[controllers] stop attention",
        "[controllers] stop preferences",
        "[call] prefs.save",
        "[controllers] stop system session",
        "[controllers] release preferences",
    };
    // The shorter prefix "[controllers] stop" takes in the complete stop sequence, which is how
    // the list shows that just the system session comes after the save.
    EXPECT_EQ(expected, log.lines({"[controllers] start preferences", "[call] prefs.", "[call] platform.startLogging",
                                   "[call] loop", "[controllers] stop", "[controllers] release preferences"}));
    // 36 is the length of a GUID in its usual text form, 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(36u, guid.size());
    // The identifier seen during the loop is also in the saved text, so it was written and not
    // made up anew at the end.
    EXPECT_NE(std::string::npos, stored.find(guid));
    // The set owned the controller: once released, nobody reaches a stale record.
    EXPECT_EQ(nullptr, Controllers::getPreferencesController());
}

// Drives the fake meeting through a conference, a pause and a phone call, and watches the guard in
// the log.
TEST_F(AppTest, SleepGuardFollowsTheMeetingBetweenStartAndStop) {
    makeApp();
    // The fake belongs to the neighbours, so the reference can still be used after uimain has
    // released the set.
    auto& meeting = *neighbours.meeting;
    meeting.conference = std::make_shared<cvn::testing::FakeConference>(log);
    meeting.conference->mediaFlags = 1;
    meeting.state = Meeting::InMeeting;
    // The meeting's state is changed before each signal within the loop, so whoever handles the
    // signal and looks at the meeting finds the new state.
    uimain([&] {
        meeting.meetingStatus(true);
        meeting.state = Meeting::Idle;
        // Removed together with the state, so that the next round has a phone call and no
        // conference.
        meeting.conference.reset();
        meeting.meetingStatus(false);
        meeting.state = Meeting::InMeeting;
        // The guard is expected to come on for a phone call just as it did for the conference.
        meeting.phoneCall = std::make_shared<cvn::testing::FakePhoneCall>();
        meeting.meetingStatus(true);
        return 0;
    });
    // After stop the guard is gone: a later end of the call changes nothing.
    meeting.meetingStatus(false);
    // The last entry comes from stop, which lets go of the guard while the call is still on; no
    // separate disable is expected before it.
    const Strings expected = {"[call] guard.enable", "[call] guard.disable", "[call] guard.enable",
                              "[call] guard.released"};
    EXPECT_EQ(expected, log.lines({"[call] guard."}));
}

}  // namespace
