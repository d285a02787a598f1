/*
 * Runs a Si2sController against a scripted desktop, a recording owner and a test clock, and checks
 * what it lists, selects, applies and starts. The fixture keeps the inputs in plain fields; make()
 * wires them into the controller's services, and the tests then change windows, time or device
 * state and compare compact strings. Some services are hooked up only if their field is set when
 * make() runs, so such fields must be filled first. Refreshes and queued events arrive only when a
 * test moves the loop on.
 */
#include "Si2sFixture.h"

#include "Meeting/ScreenSharing/Si2sController.h"

#include "async/TaskList.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_vzcapture/SILConfig.h"
#include "cvn_vzcapture/VZDesktopCapture.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <boost/signals2/signal.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace si2s_controller_test {

using Meeting::Si2sController;
using Type = Si2sController::SharedObjectType;
using Mode = Si2sController::State::Mode;
using cvn::screencapture::TestScreenSource;
using cvn::screencapture::WindowInfo;
using si2s_fixture::CaptureModule;
using si2s_fixture::Owner;
using si2s_fixture::SoundDevice;

// Two monitors side by side on the capture test backend, the scheduler beating on the test loop's clock.
class Si2sControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory hands ownership of the source to the capture code and keeps a raw pointer in
        // desktop, through which the tests edit windows and monitors later. It is installed before
        // the capture thread is created, so that the scripted desktop is the one used. The
        // monitors meet at x = 1000, so a window opened at 100 lies on Left and one at 1200 on
        // Right.
        VZDesktopCapture::setSourceFactoryForTesting([this] {
            auto source = std::make_unique<TestScreenSource>();
            source->monitorList = {{"Left", {0, 0, 1000, 800}}, {"Right", {1000, 0, 2000, 800}}};
            desktop = source.get();
            return source;
        });
        thread = VZDesktopCaptureThread::createInstance(nullptr, 40);
        VZDesktopCaptureThread::setGlobalCaptureThread(thread);
        module = boost::make_shared<CaptureModule>(thread->capture());
        // Tasks progress only while the loop's clock is advanced, and a beat is skipped when no
        // task is active. A test that never advances time therefore sees no periodic work.
        loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
        make();
    }
    // Takes things down in reverse dependency order: the controller first, then the preview
    // references, then a second of loop time for leftover work before the remaining tasks are
    // dropped. The module was built from the thread's capture, so it goes before the thread. The
    // source factory captures this fixture and is cleared last.
    void TearDown() override {
        controller->shutdown();
        controller.reset();
        for (const auto& [m, config] : previews) config->releaseRef();
        loop.advance(std::chrono::milliseconds(1000));
        async::force_clear();
        module.reset();
        VZDesktopCaptureThread::setGlobalCaptureThread(nullptr);
        VZDesktopCaptureThread::destroyInstance(thread);
        VZDesktopCapture::setSourceFactoryForTesting({});
    }

    // Replaces the controller with one built from the fixture's present fields, shutting the old
    // one down first. Tests call it again after changing savedAutoShare, mainLabel or ownPreviews,
    // because whether those services exist is decided here.
    void make() {
        if (controller) controller->shutdown();
        Si2sController::Services services;
        // The lambdas capture this and read the fields when called, so a later change of
        // withCapture or loggedIn reaches an existing controller without another make().
        services.capture = [this] { return withCapture ? module : nullptr; };
        services.applyCaptureMethod = [this] { ++captureMethodHandOvers; };
        if (savedAutoShare) services.loadAutoShare = [this] { return *savedAutoShare; };
        services.isLoggedIn = [this] { return loggedIn; };
        services.trackInMeeting = [this](const std::string& e, const std::string&, const std::string&) {
            tracked.push_back(e);
        };
        if (ownPreviews) {
            // Creates a configuration on the first request for a key and returns the same one
            // afterwards, so a test can inspect through previews exactly what the controller was
            // given. Key -1 gets no monitor; the others are bound to the monitor of their number.
            services.previewConfig = [this](int m) {
                auto& config = previews[m];
                if (!config) {
                    config = module->createNewConfig();
                    if (m >= 0) config->selectMonitor(unsigned(m));
                }
                return config;
            };
        }
        // With an empty label the service stays unset, which lets a test cover the controller's
        // own fallback title.
        if (!mainLabel.empty()) services.mainWindowLabel = [this] { return mainLabel; };
        services.meetingEvents = [this]() -> Meeting::MeetingEvents& { return events; };
        services.soundSharing = [this]() -> Meeting::Si2sSoundSharing* { return sound ? &sound.value() : nullptr; };
        controller = std::make_shared<Si2sController>(&owner, services);
        // Connected before startup() so that a notification sent during startup is counted too.
        controller->stateChanged.connect([this] { ++changes; });
        controller->startup();
    }

    // A window on top of the others, its left-top corner at x on the desktop.
    void open(uint32_t id, const std::string& title, int32_t x, uint32_t pid = 100) {
        // Each window is 300 by 300 at a top of 10: x = 100 gives the rectangle 100, 10, 400, 310.
        // The default pid 100 stands for another program; passing s_ourPID makes the window one of
        // ours.
        TestScreenSource::Window w;
        w.info = WindowInfo{id,
                            pid,
                            "app" + std::to_string(pid),
                            title,
                            "/usr/bin/app" + std::to_string(pid),
                            cvn::screencapture::kLayerNormal,
                            {x, 10, x + 300, 310},
                            true};
        // The front of the stack is the topmost window, so windows opened later lie above earlier
        // ones.
        desktop->stack.insert(desktop->stack.begin(), w);
    }
    // Shifts a window sideways and keeps its size. The braced value is complete before it is
    // assigned, so width() still uses the old edges: 200..500 moved to 1300 becomes 1300..1600.
    // The id must belong to an open window, as the result of find() is used unchecked.
    void move(uint32_t id, int32_t x) {
        auto& b = desktop->find(id)->info.bounds;
        b = {x, b.top, x + b.width(), b.bottom};
    }

    // The cast fits because the request asks for Type::Monitor. The result can be null; items()
    // turns that into an empty list, while the other callers need the monitor to exist.
    const Si2sController::Monitor* monitor(uint32_t index) const {
        return static_cast<const Si2sController::Monitor*>(controller->getShareObject({Type::Monitor, index, false}));
    }
    // The monitor's items as "type:name" with a "*" for a selected one.
    std::vector<std::string> items(uint32_t index) const {
        std::vector<std::string> out;
        const auto* m = monitor(index);
        if (!m) return out;
        for (const auto& i : m->sharedItems) {
            out.push_back(std::to_string(int(i.type)) + ":" + i.name + (i.selected ? "*" : ""));
        }
        return out;
    }
    // Returns the first item with exactly this name, so among equal names on one monitor the later
    // ones are out of reach. A missing name records a test failure and gives 0, and the test runs
    // on.
    uint32_t itemId(uint32_t index, const std::string& name) const {
        for (const auto& i : monitor(index)->sharedItems) {
            if (i.name == name) return i.id;
        }
        ADD_FAILURE() << "no item " << name;
        return 0;
    }
    // Writes each option as "type/id", with "*" when selected: "1/1*" is the second monitor,
    // chosen. The order is kept, so comparisons also check the sequence.
    std::vector<std::string> options() const {
        std::vector<std::string> out;
        for (const auto& o : controller->getState().shareOptions) {
            out.push_back(std::to_string(int(o.type)) + "/" + std::to_string(o.id) + (o.selected ? "*" : ""));
        }
        return out;
    }
    // An item's state in a configuration, by the item's name on a monitor.
    SharedItemCfg::State state(SILConfig* config, uint32_t index, const std::string& name) const {
        // The id comes from the controller's current list, so the item must be listed there even
        // when another monitor's configuration is asked.
        return config->getItemState(itemId(index, name));
    }
    void advance(int ms) { loop.advance(std::chrono::milliseconds(ms)); }

    // Declared first and therefore destroyed last, after the members whose timers or queued work
    // may use it.
    cvn::mainloop::TestMainLoop loop;
    Meeting::MeetingEvents events;
    // Borrowed from the source that the factory gave away; valid only as long as that source
    // lives.
    TestScreenSource* desktop = nullptr;
    VZDesktopCaptureThread* thread = nullptr;
    boost::shared_ptr<CaptureModule> module;
    Owner owner;
    // Empty means that the controller gets a null sound sharing service; emplace() puts a fresh
    // device in place.
    std::optional<SoundDevice> sound;
    bool loggedIn = false;
    bool withCapture = true;
    int captureMethodHandOvers = 0;
    std::optional<bool> savedAutoShare;  // the preference, when the test gives one
    std::string mainLabel;               // the main window's title when the test gives one
    // The application's preview configurations, one per monitor and the base (-1) they are reloaded from.
    bool ownPreviews = false;
    // Each entry holds one reference, released in TearDown().
    std::map<int, SILConfig*> previews;
    std::vector<std::string> tracked;
    // Counts stateChanged across all controllers built by make(), so tests compare with a saved
    // value or reset it first.
    int changes = 0;
    std::shared_ptr<Si2sController> controller;
};

TEST_F(Si2sControllerTest, OptionsFollowTheLoginAndTheMode) {
    struct Case {
        bool loggedIn;
        Mode mode;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {false, Mode::Start, {"1/0", "1/1", "4/0", "2/0"}},
        {true, Mode::Start, {"1/0", "1/1", "3/0", "4/0", "2/0"}},
        {true, Mode::Change, {"1/0", "1/1", "3/0", "4/0", "2/0"}},
        // A remote asking to direct: no broadcaster, no whiteboard; the chooser always.
        {true, Mode::Remote, {"1/0", "1/1", "4/0"}},
        {false, Mode::Remote, {"1/0", "1/1", "4/0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // Takes effect without a new make() since the login service reads this field on each call.
        // Only the "3/0" option depends on it, and in Remote mode it makes no difference.
        loggedIn = c.loggedIn;
        controller->show(c.mode, c.mode == Mode::Remote ? "Ann" : "");
        EXPECT_EQ(options(), c.options);
        EXPECT_EQ(controller->getState().remoteName, c.mode == Mode::Remote ? "Ann" : "");
        controller->close();
    }
}

// The capture method goes to the application first; the saved auto sharing counts only with the capture module,
// and only then do the pages hear of the start.
TEST_F(Si2sControllerTest, StartUpTakesTheSavedAutoSharingOnlyWithTheCaptureModule) {
    struct Case {
        const char* name;
        bool capture;
        bool autoSharing;
        int events;
        bool logged;
    };
    const Case cases[] = {
        {"with the capture module", true, false, 1, false},
        {"without it: the default stays", false, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        withCapture = c.capture;
        // False differs from the default of true, so the result shows whether the saved value was
        // taken: with the module it becomes false, without it true remains.
        savedAutoShare = false;
        captureMethodHandOvers = 0;
        // The capture and the zeroed counter must be in place before make(), because the log line
        // and the notification come from the startup inside it.
        cvn::testing::LogCapture capture;
        changes = 0;
        make();
        EXPECT_EQ(captureMethodHandOvers, 1);
        EXPECT_EQ(changes, c.events);
        EXPECT_EQ(capture.contains(Log::FLT, "No valid RZ capture feature found"), c.logged);
        controller->show(Mode::Start, "");
        EXPECT_EQ(controller->getState().autoSharingEnabled, c.autoSharing);
        controller->close();
    }
}

TEST_F(Si2sControllerTest, EachMonitorListsItsDesktopThenWindowsByNameAndOnlyTheMainWindowOfOurs) {
    open(1, "Zeta", 100);
    open(2, "Alpha", 200);
    open(3, "Notes", 1200);
    open(4, Meeting::kMainWindowLabel, 1100, SharedItemsList::s_ourPID);
    open(5, "Settings of ours", 300, SharedItemsList::s_ourPID);
    open(6, "Alpha", 1500);
    // Drops what startup recorded, so the list compared below holds only the calls made by show(),
    // in their order.
    owner.calls.clear();
    controller->show(Mode::Start, "");
    // Zeta was opened first but Alpha is listed first, so the order comes from the name and not
    // from the stack. "Settings of ours" also lies on this monitor but is left out, being ours
    // without the main window's title.
    EXPECT_EQ(items(0), (std::vector<std::string>{"5:Desktop", "6:Alpha", "6:Zeta"}));
    EXPECT_EQ(items(1), (std::vector<std::string>{"5:Desktop", "6:Alpha", "6:Notes", "7:QA PlenaroTeam"}));
    EXPECT_EQ(monitor(0)->name, "Left");
    EXPECT_EQ(monitor(1)->sharedItems.front().id, Si2sController::kDesktopItemId);
    EXPECT_EQ(monitor(1)->sharedItems.back().filename, "/usr/bin/app" + std::to_string(SharedItemsList::s_ourPID));
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"preview off", "window on"}));
    EXPECT_TRUE(controller->refreshing());

    // Selecting a monitor selects everything on it but our own window, which does not count against "all".
    controller->selectShareObject({Type::Monitor, 1, false}, true);
    EXPECT_EQ(items(1), (std::vector<std::string>{"5:Desktop*", "6:Alpha*", "6:Notes*", "7:QA PlenaroTeam"}));
    EXPECT_TRUE(monitor(1)->selected && monitor(1)->selectedAll);
    EXPECT_FALSE(monitor(0)->selected);
    // The main window can still be selected by hand; selectedAll was already true without it and
    // stays so.
    controller->selectShareObjectItem({Type::Monitor, 1, false}, itemId(1, "QA PlenaroTeam"), true);
    EXPECT_TRUE(monitor(1)->selectedAll);
    // One ordinary window less is enough to clear selectedAll, while selected holds as long as
    // something on the monitor is chosen.
    controller->selectShareObjectItem({Type::Monitor, 1, false}, itemId(1, "Notes"), false);
    EXPECT_TRUE(monitor(1)->selected);
    EXPECT_FALSE(monitor(1)->selectedAll);
    // Choosing an item of the other monitor clears this one.
    controller->selectShareObjectItem({Type::Monitor, 0, false}, itemId(0, "Zeta"), true);
    EXPECT_EQ(items(1), (std::vector<std::string>{"5:Desktop", "6:Alpha", "6:Notes", "7:QA PlenaroTeam"}));
    EXPECT_EQ(items(0), (std::vector<std::string>{"5:Desktop", "6:Alpha", "6:Zeta*"}));
    controller->selectShareObject({Type::Monitor, 0, false}, false);
    EXPECT_EQ(items(0), (std::vector<std::string>{"5:Desktop", "6:Alpha", "6:Zeta"}));
}

TEST_F(Si2sControllerTest, PauseAndResumeOfTheSharingReachTheOpenView) {
    // As the SDK's thread tells them: queued for the main thread.
    const auto deliver = [this](bool paused) {
        if (paused) {
            events.screenSharing.screenSharingPaused();
        } else {
            events.screenSharing.screenSharingUnpaused();
        }
        // Without running the queue the signal would not have reached the controller yet and the
        // checks below would see the old state.
        loop.runPending();
    };
    // The paused flag is tracked even while the view is closed, so a view opened later starts with
    // the right value; only the notification depends on an open view.
    const int started = changes;
    deliver(true);
    EXPECT_TRUE(controller->getState().paused);
    EXPECT_EQ(changes, started);  // closed: no event
    controller->show(Mode::Change, "");
    const int opened = changes;
    deliver(false);
    EXPECT_FALSE(controller->getState().paused);
    EXPECT_EQ(changes, opened + 1);
    controller->shutdown();
    deliver(true);
    EXPECT_FALSE(controller->getState().paused);  // no longer listening
    // Gives TearDown() a started controller to shut down again.
    make();
}

TEST_F(Si2sControllerTest, OurOwnWindowIsTheOneWithTheMainWindowsTitle) {
    const uint32_t ours = SharedItemsList::s_ourPID;
    // Three windows tell the two conditions apart: pid and title must both match for type 7. A
    // window of ours with another title is not listed at all, and the foreign "Corvana" stays an
    // ordinary type 6 item in both cases.
    open(1, Meeting::kMainWindowLabel, 100, ours);
    open(2, "Corvana", 200, ours);
    open(3, "Corvana", 300);  // another program's window of that title
    struct Case {
        std::string label;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"", {"5:Desktop", "6:Corvana", "7:QA PlenaroTeam"}},
        {"Corvana", {"5:Desktop", "6:Corvana", "7:Corvana"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        mainLabel = c.label;
        // Needed in each round because the label service is attached or left out when the
        // controller is built.
        make();
        controller->show(Mode::Start, "");
        EXPECT_EQ(items(0), c.items);
    }
}

TEST_F(Si2sControllerTest, RefreshEvery4000MsCarriesSelectionsByTypeAndIdOnTheSameMonitor) {
    open(1, "Editor", 100);
    open(2, "Mail", 200);
    controller->show(Mode::Start, "");
    controller->selectOption({Type::Monitor, 1, true}, true);
    controller->selectShareObjectItem({Type::Monitor, 0, false}, itemId(0, "Editor"), true);
    controller->selectShareObjectItem({Type::Monitor, 0, false}, itemId(0, "Mail"), true);
    open(3, "Browser", 300);
    move(2, 1300);  // Mail goes to the right monitor.

    // At 3900 ms the first refresh is not due, so the old list still shows, without Browser and
    // with Mail on the left. The next 300 ms bring the clock to 4200 and past the 4000 ms period.
    advance(3900);
    EXPECT_EQ(items(0), (std::vector<std::string>{"5:Desktop", "6:Editor*", "6:Mail*"}));
    advance(300);
    EXPECT_EQ(items(0), (std::vector<std::string>{"5:Desktop", "6:Browser", "6:Editor*"}));
    // A window changing monitors loses its selection.
    EXPECT_EQ(items(1), (std::vector<std::string>{"5:Desktop", "6:Mail"}));
    // The option selection lives apart from the item selections and survives the rebuild of the
    // list too.
    EXPECT_EQ(options(), (std::vector<std::string>{"1/0", "1/1*", "4/0", "2/0"}));

    // The right monitor unplugged: its option goes and nothing is selected.
    desktop->monitorList.pop_back();
    advance(4000);
    EXPECT_EQ(options(), (std::vector<std::string>{"1/0", "4/0", "2/0"}));

    // The broadcaster view stops the refresh, the others start it again; closing stops it.
    controller->openView(Si2sController::State::View::Broadcaster);
    EXPECT_FALSE(controller->refreshing());
    open(4, "Late", 400);
    // Two full periods pass without a refresh, so the list keeps Desktop, Browser and Editor and
    // misses Late. After the return to the main view one more period brings it to four.
    advance(8000);
    EXPECT_EQ(items(0).size(), 3u);
    controller->openView(Si2sController::State::View::Main);
    advance(4100);
    EXPECT_EQ(items(0).size(), 4u);
    const int before = changes;
    controller->close();
    EXPECT_EQ(changes, before);  // closing does not notify
    EXPECT_FALSE(controller->refreshing());
    open(5, "Later", 500);
    advance(8000);
    // The last list stays readable after closing; Later is missing because nothing refreshed it.
    EXPECT_EQ(items(0).size(), 4u);
}

TEST_F(Si2sControllerTest, EqualNamesOnTwoMonitorsAreAppliedOnceWhenTheSelectedMonitorComesFirst) {
    open(1, "Terminal", 100);
    open(2, "Terminal", 1100);
    open(3, "Only right", 1200);
    // Set before make(), which attaches the preview service only when this is true.
    ownPreviews = true;
    make();
    struct Case {
        uint32_t selected;
        uint32_t other;
        SharedItemCfg::State twinOnOther;
    };
    // Previews start from the main configuration, where new windows are selected; auto sharing is off, so every
    // window of the other monitor that is applied is deselected there.
    const Case cases[] = {
        {0, 1, SharedItemCfg::Selected},     // the right twin is skipped: left comes first
        {1, 0, SharedItemCfg::NotSelected},  // right comes later: both are applied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        controller->show(Mode::Start, "");
        controller->setAutoSharingEnabled(false);
        controller->selectShareObject({Type::Monitor, c.selected, false}, true);
        SILConfig* preview = previews[int(c.selected)];
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->monitorIndex(), int(c.selected));
        // Monitors are applied from left to right. With Left selected, its Terminal is applied as
        // selected and the right twin is skipped, keeping the Selected it started with. With Right
        // selected, the left Terminal is deselected first and the right one is then still applied
        // as selected.
        EXPECT_EQ(state(preview, c.selected, "Terminal"), SharedItemCfg::Selected);
        EXPECT_EQ(state(preview, c.other, "Terminal"), c.twinOnOther);
        if (c.other == 1) {
            // Shows that only the equal name was skipped: a window with a name of its own on the
            // unselected right monitor is deselected.
            EXPECT_EQ(state(preview, 1, "Only right"), SharedItemCfg::NotSelected);
        }
        // Closes the view so that the next round opens afresh with its own selection.
        controller->action(Si2sController::Action::Cancel);
        controller->setAutoSharingEnabled(true);
    }
}

TEST_F(Si2sControllerTest, ActionsReachTheOwnerAndClose) {
    struct Case {
        Si2sController::Action action;
        bool mayStart;
        const char* call;
        bool closes;
    };
    const Case cases[] = {
        {Si2sController::Action::Cancel, true, "cancel", true},
        {Si2sController::Action::Stop, true, "stop", true},
        {Si2sController::Action::Pause, true, "pause", true},
        {Si2sController::Action::Resume, true, "resume", true},
        {Si2sController::Action::Start, true, "start 2", true},
        // Neither offered nor promoted: the start is refused and the view stays.
        {Si2sController::Action::Start, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.action));
        controller->show(Mode::Change, "");
        controller->selectOption({Type::Whiteboard, 0, true}, true);
        owner.mayStart = c.mayStart;
        owner.calls.clear();
        controller->action(c.action);
        // The owner must hear the action before the window is switched off. For the refused start
        // the list stays empty, and the mode remains Change.
        std::vector<std::string> expected;
        if (c.call) expected.push_back(c.call);
        if (c.closes) expected.push_back("window off");
        EXPECT_EQ(owner.calls, expected);
        EXPECT_EQ(controller->getState().mode, c.closes ? Mode::None : Mode::Change);
        // Matters for the refused start, whose view is still open; the other actions have closed
        // it already.
        controller->close();
    }
    // Closed: actions do nothing.
    owner.calls.clear();
    controller->action(Si2sController::Action::Stop);
    EXPECT_TRUE(owner.calls.empty());
}

TEST_F(Si2sControllerTest, StartingAMonitorPutsItIntoTheMainConfigurationWithoutOurWindow) {
    open(1, "Editor", 100);
    open(2, "Viewer", 1100);
    open(3, Meeting::kMainWindowLabel, 1200, SharedItemsList::s_ourPID);
    controller->show(Mode::Start, "");
    controller->setSoundSharingEnabled(true);
    controller->selectOption({Type::Monitor, 1, true}, true);
    // Forgets the calls made by show(), leaving only those of the start. The monitor is announced
    // with its index before the start itself, and the window goes off last.
    owner.calls.clear();
    controller->action(Si2sController::Action::Start);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"director 1", "start 1 sound", "window off"}));
    EXPECT_EQ(tracked, (std::vector<std::string>{"share_screen_on"}));
    SILConfig* main = module->mainConfig();
    EXPECT_EQ(module->selectedMonitorIdx(), 1u);
    EXPECT_TRUE(main->desktopShared);
    EXPECT_EQ(state(main, 1, "Viewer"), SharedItemCfg::Selected);
    // Our window lies on the shared monitor, yet starting that monitor leaves it unselected, in
    // line with the selection rule for whole monitors.
    EXPECT_FALSE(main->isOurAppSelected());

    // Opened again while presenting: the selection is read back from the main configuration, on the selected
    // monitor only; sound sharing comes back as it was chosen at the start.
    owner.presenting = true;
    controller->show(Mode::Change, "");
    EXPECT_EQ(items(1), (std::vector<std::string>{"5:Desktop*", "6:Viewer*", "7:QA PlenaroTeam"}));
    EXPECT_EQ(items(0), (std::vector<std::string>{"5:Desktop", "6:Editor"}));
    EXPECT_TRUE(controller->getState().soundSharingEnabled);
}

TEST_F(Si2sControllerTest, TheChooserWithNothingSelectedStillAsksToPresent) {
    controller->show(Mode::Start, "");
    controller->selectOption({Type::ChooseApps, 0, true}, true);
    owner.calls.clear();
    controller->action(Si2sController::Action::Start);
    // No "director" call precedes the start here, unlike a start with a monitor, since no monitor
    // was chosen.
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"start 1", "window off"}));
}

TEST_F(Si2sControllerTest, AStartWaitsForTheSoundDeviceAndGoesOnAfterAnyOutcome) {
    for (const int outcome : {1, 2, 3}) {
        SCOPED_TRACE(outcome);
        // A fresh device and controller for each outcome, so the install count starts at zero and
        // no earlier wait carries over.
        sound.emplace();
        make();
        controller->show(Mode::Start, "");
        controller->setSoundSharingEnabled(true);
        controller->selectOption({Type::Monitor, 0, true}, true);
        owner.calls.clear();
        controller->action(Si2sController::Action::Start);
        // The start asks for the installation once and then holds back: the owner hears nothing
        // and the view stays open in Start mode until the device reports.
        EXPECT_EQ(sound->installs, 1);
        EXPECT_TRUE(owner.calls.empty());
        EXPECT_EQ(controller->getState().mode, Mode::Start);
        sound->deviceState(0);  // still installing
        EXPECT_TRUE(owner.calls.empty());
        EXPECT_EQ(sound->installs, 1);
        // The flags are set before the report so that they already agree with it. Only outcome 1
        // leaves the device installed, yet all three outcomes lead to the same start with sound.
        sound->installing = false;
        sound->installed = outcome == 1;
        sound->deviceState(outcome);
        EXPECT_EQ(owner.calls, (std::vector<std::string>{"director 0", "start 1 sound", "window off"}));
        // Told once.
        sound->deviceState(outcome);
        // A repeated report must not start the sharing again; the count stays at the three calls
        // from the first one.
        EXPECT_EQ(owner.calls.size(), 3u);
    }
    // Installed before, or sound not wanted: no wait.
    for (const bool installed : {true, false}) {
        sound.emplace();
        sound->installed = installed;
        make();
        controller->show(Mode::Start, "");
        // The two rounds cover both reasons not to wait: the device is present and sound is
        // wanted, or it is absent and sound is off. Both reach the owner at once with three calls
        // and no installation.
        controller->setSoundSharingEnabled(installed);
        controller->selectOption({Type::Monitor, 0, true}, true);
        owner.calls.clear();
        controller->action(Si2sController::Action::Start);
        EXPECT_EQ(sound->installs, 0);
        EXPECT_EQ(owner.calls.size(), 3u);
    }
}

}  // namespace si2s_controller_test
