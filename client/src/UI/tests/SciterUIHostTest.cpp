/*
 * Exercises SciterUIHost on the kit's test double, with the modules around it replaced by links in
 * the application registry. Those links write to globals in this file, and two signals here stand
 * for the meeting and language sources. The fixture resets the recorded values and fills the
 * registry before it builds the host, because construction already uses the links. Tests then call
 * the host or fire a signal, move the loop on with beats or runPending, and look at the kit's
 * windows, events and registered root object.
 */
#include "UI/SciterUIHost.h"

#include "Composition/Composition.h"
#include "OM/ScriptOM.h"
#include "Platform/Sciter/SciterConfig.h"
#include "UI/Host/Resources.h"
#include "async/TaskList.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/TestKit.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/signals2/signal.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// What the registry hands the host in these tests.
namespace {
// The signals have file scope and outlive every host, so a slot that stayed connected would still
// be called in a later test.
boost::signals2::signal<void(bool)> g_meetingStatus;
boost::signals2::signal<void()> g_languageChanged;
int g_setupMenuCalls = 0;
bool g_onActiveSpace = false;
// The pixel bytes are copied during the call, so the record does not depend on how long the caller
// keeps its buffer.
struct BlurCall {
    unsigned bw, bh, bs, tw, th, ts;
    std::vector<uint8_t> bgFirstPixel;
};
std::vector<BlurCall> g_blurCalls;
std::vector<std::pair<unsigned, uintptr_t>> g_configCalls;

// Writes straight to kit options, which lets a test read back that the host used the configuration
// it got from the registry. The engine name is ignored and Skia is always chosen.
class FakeConfig final : public SciterConfig {
public:
    void setRuntimeFeatures() override { SciterSetOption(nullptr, SCITER_SET_SCRIPT_RUNTIME_FEATURES, 15); }
    void setGfxEngine(const std::string&) override { SciterSetOption(nullptr, SCITER_SET_GFX_LAYER, GFX_LAYER_SKIA); }
};

// The registry's links, recording what the host hands to the modules behind them.
void fillRegistry() {
    auto& r = Application::registry();
    r.sciterConfig = [] { return std::make_shared<FakeConfig>(); };
    // Both connect links return the signal's connection, which gives the host the means to end it
    // later.
    r.links.connectMeetingStatus = [](const std::function<void(bool)>& slot) { return g_meetingStatus.connect(slot); };
    r.links.connectLanguageChanged = [](const std::function<void()>& slot) { return g_languageChanged.connect(slot); };
    r.links.setupMenu = [] { ++g_setupMenuCalls; };
    r.links.isWindowOnActiveSpace = [](HWINDOW) { return g_onActiveSpace; };
    r.links.setBlurPatterns = [](const uint8_t* bg, unsigned bw, unsigned bh, unsigned bs, const uint8_t*, unsigned tw,
                                 unsigned th, unsigned ts) {
        // Reads four bytes from the background, so the caller must pass at least one whole pixel;
        // the text tile's bytes are not looked at.
        g_blurCalls.push_back({bw, bh, bs, tw, th, ts, std::vector<uint8_t>(bg, bg + 4)});
    };
}
}  // namespace

namespace Controllers {
namespace {

using sciter::value;

class SciterUIHostTest : public ::testing::Test {
protected:
    SciterUIHostTest() : loop(0) {
        // The scheduler is driven by the test loop's clock, so its tasks move only when a test
        // advances time. A beat with no active tasks does nothing.
        loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
        g_blurCalls.clear();
        g_setupMenuCalls = 0;
        g_onActiveSpace = false;
        fillRegistry();
        // The callback captures the bare root pointer and does not keep the object alive, so it
        // may be called only while that root exists.
        host = std::make_shared<SciterUIHost>([] {
            auto* root = new ScriptOM();
            return Controllers::SciterUIHost::RootObject{root, [root] { root->onMeetingEnded(); }};
        });
        Application::registry().uiHost = host;
    }
    // The body runs before the members are destroyed, so the fixture lets go of the host and the
    // registry is reset while the loop and the kit still exist.
    ~SciterUIHostTest() override {
        host.reset();
        Application::resetForTesting();
    }

    // Time advances one period at a time, giving work queued in one beat a later beat to continue
    // in.
    void beats(int n) {
        for (int i = 0; i < n; ++i) loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
    }
    // Null can mean that there is no Frame or that the Frame has lost its native window; tests
    // that need the difference check the Frame itself first.
    HWINDOW hwndOf(Frame* f) { return f ? f->get_hwnd() : nullptr; }
    som_asset_t* root() { return kit.globalAsset("ScriptOM"); }

    cvn::mainloop::TestMainLoop loop;
    cvn::uikit::TestKit kit;
    std::shared_ptr<SciterUIHost> host;
};

TEST_F(SciterUIHostTest, SetsUpTheKitAndHandsOverTheBlurPatterns) {
    EXPECT_EQ(15u, kit.option(SCITER_SET_SCRIPT_RUNTIME_FEATURES));
    EXPECT_EQ(value("plenaro"), kit.mediaVars().get_item("brand"));
    ASSERT_EQ(1u, g_blurCalls.size());
    const auto& c = g_blurCalls[0];
    // In each triple the third number is four times the first: 128 * 4 = 512 and 64 * 4 = 256,
    // which matches four bytes per pixel.
    EXPECT_EQ((std::vector<unsigned>{128, 128, 512, 64, 64, 256}),
              (std::vector<unsigned>{c.bw, c.bh, c.bs, c.tw, c.th, c.ts}));
    EXPECT_EQ((std::vector<uint8_t>{20, 20, 30, 255}), c.bgFirstPixel);

    // Without the text tile nothing is handed over.
    std::vector<cvn::uikit::ArchiveEntry> entries;
    const uint8_t* bg = nullptr;
    unsigned bgSize = 0;
    // The background is copied out first because the next open replaces the contents of the one
    // shared archive.
    ASSERT_TRUE(sciter::archive::instance().get(u"ss-patterns/background.jpg", &bg, &bgSize));
    entries.push_back({"ss-patterns/background.jpg", std::vector<uint8_t>(bg, bg + bgSize)});
    const auto noText = cvn::uikit::packArchive(entries);
    sciter::archive::instance().open(noText.data(), noText.size());
    host->loadSSBlurPatterns();
    // Still the single call made while the fixture built the host, so the second attempt handed
    // over nothing.
    EXPECT_EQ(1u, g_blurCalls.size());
    // The archive instance is shared by the whole process; without restoring it, later tests would
    // not find their pages.
    sciter::archive::instance().open(resources, resources_size);
}

TEST_F(SciterUIHostTest, AnswersTheKitsLoadDataRequests) {
    host->showMainWindow();
    HWINDOW w = hwndOf(host->mainWindow());
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(u"this://app/MainWindow.html", kit.info(w).url);

    auto page = kit.requestResource(w, u"this://app/MainWindow.html");
    EXPECT_EQ(unsigned(LOAD_OK), page.answer);
    ASSERT_TRUE(page.data.has_value());
    EXPECT_EQ("<html><body>main</body></html>\n", std::string(page.data->begin(), page.data->end()));

    // A missing file in the app's own scheme and a "res:" URL are both discarded outright, so the
    // kit does not go looking for them elsewhere.
    EXPECT_EQ(unsigned(LOAD_DISCARD), kit.requestResource(w, u"this://app/nothere.css").answer);
    EXPECT_EQ(unsigned(LOAD_DISCARD), kit.requestResource(w, u"res:button.png").answer);

    // The page's own HTTP requests are the host's: it loads them and answers the kit later.
    cvn::testing::HttpTestServer server(
        [](const cvn::testing::HttpRequest&) { return cvn::testing::HttpResponse::ok("png", "image/png"); });
    auto image = kit.requestResource(w, sciter::utf8_to_utf16(server.url("/avatar.png")));
    EXPECT_EQ(unsigned(LOAD_MYSELF), image.answer);
    // The server answers in real time, so the loop is pumped against a real deadline rather than
    // moved on by beats. If it expires, ok is still false and the check below fails.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!kit.requestOutcome(image.request).done && std::chrono::steady_clock::now() < until) {
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto outcome = kit.requestOutcome(image.request);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ("image/png", outcome.dataType);

    // The fixture still holds the host, so it is the emptied registry entry alone that changes the
    // answer from LOAD_MYSELF to LOAD_OK.
    Application::registry().uiHost.reset();  // no host: the kit's own loader
    auto later = kit.requestResource(w, u"https://cdn.example.com/avatar.png");
    EXPECT_EQ(unsigned(LOAD_OK), later.answer);
    EXPECT_FALSE(kit.requestOutcome(later.request).done);
}

TEST_F(SciterUIHostTest, CommandLineIsUtf8InOrder) {
    // The bytes C3 BC are one letter in UTF-8 and must come back unchanged; the program path
    // counts as the first argument.
    const char* argv[] = {"/opt/corvana/corvana", "--join", "123", "-n", "J\xC3\xBCrgen"};
    sciter::application::set_argv(5, argv);
    EXPECT_EQ((std::vector<std::string>{"/opt/corvana/corvana", "--join", "123", "-n", "J\xC3\xBCrgen"}),
              host->command_line());
}

TEST_F(SciterUIHostTest, MainWindowShownTwiceIsOneWindowActivatedTwice) {
    host->showMainWindow();
    host->showMainWindow();
    ASSERT_EQ(1u, kit.liveWindows().size());
    const auto info = kit.info(hwndOf(host->mainWindow()));
    EXPECT_EQ(2, info.activations);
    EXPECT_EQ(unsigned(SCITER_WINDOW_STATE_SHOWN), info.state);
    EXPECT_EQ(unsigned(SW_TITLEBAR | SW_CONTROLS), info.flags);
    EXPECT_NE(nullptr, root());
}

// The root object is created by the first window that needs it, shared by later ones and dropped
// when the last of them reports its closing. Main, report-issue and dialpad windows count as such;
// lobby and proxy windows do not.
TEST_F(SciterUIHostTest, RootObjectFollowsTheWindowsThatNeedIt) {
    host->showReportIssueWindow();
    som_asset_t* first = root();
    ASSERT_NE(nullptr, first);
    host->showMainWindow();
    EXPECT_EQ(first, root());
    EXPECT_EQ(1u, kit.globalAssetNames().size());
    host->closeReportIssueWindow();
    host->notifyReportIssueWindowClosed();
    EXPECT_EQ(first, root());  // the main window still needs it

    host->showReportIssueWindow();
    host->closeMainWindow();
    host->notifyMainWindowClosed();
    // The main window's holder is checked only after these beats, while the root disappears below
    // within the report-issue notification itself, with no beat in between.
    beats(2);
    EXPECT_EQ(nullptr, host->mainWindow());
    EXPECT_NE(nullptr, root());  // the report-issue window still needs it
    host->notifyReportIssueWindowClosed();
    EXPECT_EQ(nullptr, root());
    EXPECT_EQ(nullptr, host->rootObject());

    host->showDialpadWindow();
    host->showLobbyWindow();
    EXPECT_NE(nullptr, root());
    host->closeDialpadWindow();
    host->notifyDialpadWindowClosed();
    EXPECT_EQ(nullptr, root());  // a lobby window alone does not keep it

    // Proxy windows never touch it.
    host->showProxyWindow();
    EXPECT_EQ(nullptr, root());
    EXPECT_EQ(unsigned(SW_TITLEBAR | SW_CONTROLS | SW_TOOL), kit.info(hwndOf(host->proxyWindow())).flags);
}

// The order is dialpad first, then main, so whichever window comes first, its root is reused and
// not registered twice.
TEST_F(SciterUIHostTest, RegisteredRootIsKeptWhenAnotherWindowNeedsOne) {
    host->showDialpadWindow();
    som_asset_t* first = root();
    host->showMainWindow();
    EXPECT_EQ(first, root());
    EXPECT_EQ(1u, kit.globalAssetNames().size());
}

TEST_F(SciterUIHostTest, ToggleFullScreen) {
    host->toggleFullScreenMainWindow();  // no window: nothing
    EXPECT_TRUE(kit.windows().empty());
    host->showMainWindow();
    HWINDOW w = hwndOf(host->mainWindow());
    struct Case {
        unsigned before, after;
    };
    // Only a plainly shown window goes to full screen; a maximized or full-screen one returns to
    // shown.
    const Case cases[] = {{SCITER_WINDOW_STATE_SHOWN, SCITER_WINDOW_STATE_FULL_SCREEN},
                          {SCITER_WINDOW_STATE_MAXIMIZED, SCITER_WINDOW_STATE_SHOWN},
                          {SCITER_WINDOW_STATE_FULL_SCREEN, SCITER_WINDOW_STATE_SHOWN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // Sets the starting state directly, so a row does not depend on the state the previous row
        // left behind.
        SciterWindowExec(w, SCITER_WINDOW_SET_STATE, c.before, 0);
        host->toggleFullScreenMainWindow();
        EXPECT_EQ(c.after, kit.info(w).state);
    }
    EXPECT_FALSE(host->isMainWindowOnActiveSpace());
    // The link still answers false here, so the true result comes from the maximized state alone.
    SciterWindowExec(w, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_MAXIMIZED, 0);
    EXPECT_TRUE(host->isMainWindowOnActiveSpace());
}

// The host gives up its object even when the page refuses to close. The next show therefore makes
// a second native window beside the first, leaving two alive.
TEST_F(SciterUIHostTest, RefusedCloseLeavesTheWindowButNotTheHolder) {
    host->showMainWindow();
    HWINDOW first = hwndOf(host->mainWindow());
    kit.setRefuseClose(first, true);
    host->closeMainWindow();
    EXPECT_TRUE(kit.info(first).alive);
    EXPECT_EQ(nullptr, host->mainWindow());
    host->showMainWindow();
    EXPECT_NE(first, hwndOf(host->mainWindow()));
    EXPECT_EQ(2u, kit.liveWindows().size());
}

TEST_F(SciterUIHostTest, LanguageChangeReopensTheMainWindowOnce) {
    host->initialize();
    host->showMainWindow();
    HWINDOW first = hwndOf(host->mainWindow());
    g_languageChanged();
    g_languageChanged();  // ignored while the first reopen waits
    // The menu is rebuilt for each signal, hence two calls, but only one reopening may be pending
    // at a time.
    EXPECT_EQ(2, g_setupMenuCalls);
    EXPECT_FALSE(kit.info(first).alive);
    beats(3);
    ASSERT_NE(nullptr, host->mainWindow());  // the page has not reported its closing yet
    EXPECT_EQ(nullptr, hwndOf(host->mainWindow()));
    // Reopening waits for this notification: until then the old Frame stays in place without a
    // native window, however many beats pass.
    host->notifyMainWindowClosed();
    beats(3);
    ASSERT_NE(nullptr, host->mainWindow());
    EXPECT_NE(first, hwndOf(host->mainWindow()));
    EXPECT_EQ(1u, kit.liveWindows().size());
    // Two windows ever made and one alive shows that the two signals led to exactly one
    // replacement.
    EXPECT_EQ(2u, kit.windows().size());
}

TEST_F(SciterUIHostTest, PhoneNotificationsBecomePageEvents) {
    host->showMainWindow();
    struct Case {
        std::function<void()> call;
        const char* name;
        value data;
    };
    const Case cases[] = {
        {[&] { host->notifyResourcesChange(); }, "phone-resources-change", value()},
        {[&] { host->notifyResourceItemChange("vm-7"); }, "phone-resource-item-change", value("vm-7")},
        {[&] { host->notifyCountersChange(); }, "phone-counters-change", value()},
        {[&] { host->notifyPhoneStateChange(); }, "phone-change", value()},
        {[&] { host->notifyIncomingCallChange(); }, "phone-incoming-call-change", value()},
        {[&] { host->notifyCallStarted(); }, "phone-call-start", value()},
        {[&] { host->notifyCallStartError("err_busy"); }, "phone-outgoing-call-error", value("err_busy")},
        {[&] { host->notifyDialerChange("5551234"); }, "phone-dialer-change", value("5551234")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<value> seen;
        // The handler refers to this iteration's vector and is not removed afterwards. That works
        // because every event name in the table is different, so an earlier handler is not called
        // again; keep the names unique when adding rows.
        kit.onGlobalEvent(hwndOf(host->mainWindow()), c.name, [&](const value& v) { seen.push_back(v); });
        c.call();
        EXPECT_TRUE(seen.empty());  // posted
        loop.runPending();
        ASSERT_EQ(1u, seen.size());
        EXPECT_EQ(c.data, seen[0]);
        EXPECT_TRUE(kit.deliveredEvents().back().posted);
    }
}

// Unlike the phone events, this one is sent synchronously: the count is already one when the
// signal returns, without pumping the loop. Only a change to false sends it.
TEST_F(SciterUIHostTest, MeetingEndReachesPagesBeforeTheSignalReturns) {
    cvn::testing::LogCapture log;
    host->initialize();
    host->showMainWindow();
    int handled = 0;
    kit.onGlobalEvent(hwndOf(host->mainWindow()), "meeting-end", [&](const value& v) {
        EXPECT_TRUE(v.is_undefined());
        ++handled;
    });
    g_meetingStatus(true);
    EXPECT_EQ(0, handled);
    g_meetingStatus(false);
    EXPECT_EQ(1, handled);
    EXPECT_TRUE(log.contains(Log::EVT, "[om] sync send MeetingEnded"));

    host->cleanup();
    // Cleanup may be repeated, and after it the signal no longer reaches the page, so the count
    // stays at one.
    host->cleanup();
    g_meetingStatus(false);
    EXPECT_EQ(1, handled);
}

// No window has been shown, so there is no root to take down, and the call must neither fail nor
// create one.
TEST_F(SciterUIHostTest, CleanupOMWithoutRootOnlyLogs) {
    cvn::testing::LogCapture log;
    host->cleanupOM();
    EXPECT_TRUE(log.contains(Log::EVT, "[om] SciterUIHost cleanup OM"));
    EXPECT_EQ(nullptr, root());
}

TEST_F(SciterUIHostTest, WindowsLogTheirLifeAndOutliveTheirNativeWindow) {
    cvn::testing::LogCapture log;
    host->showIncomingCallWindow();
    Frame* w = host->incomingCallWindow();
    EXPECT_EQ(1, kit.info(hwndOf(w)).activations);
    EXPECT_TRUE(log.contains(Log::EVT, "[om] IncomingCallWindow ctor: "));
    EXPECT_TRUE(log.contains(Log::EVT, " Base path: this://app"));
    kit.userClose(hwndOf(w));  // the native window goes; the holder keeps the object
    EXPECT_EQ(w, host->incomingCallWindow());
    EXPECT_EQ(nullptr, w->get_hwnd());
    // This notification destroys the object, as the destructor's log entry shows, so w must not be
    // used after it.
    host->notifyIncomingCallWindowClosed();
    EXPECT_TRUE(log.contains(Log::EVT, "[om] IncomingCallWindow dtor."));
    EXPECT_EQ(nullptr, root());
}

}  // namespace
}  // namespace Controllers
