// The window behaviours on real pages under a private X server: a page reports its window once however often its
// document completes, a page torn down before completing still reports its closing, and a page that uses all
// workspaces ends up sticky on the X server.
#include "Application/App.h"
#include "Composition/AppLinux.h"
#include "Composition/Composition.h"
#include "UIWindows/IUIWindowsController.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/ProgramWiring.h"

#include "WebKitFixture.h"
#include "cvn_app_ui_testing/XHints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char mainWindowPages[];
extern const size_t mainWindowPages_size;
}  // namespace cvn::testing

namespace {

using namespace cvn::testing;

class BehaviourListener final : public Controllers::UIWindowsControllerListener {
public:
    void onWindowOpened(const std::string& id, void*) override { calls.push_back("opened " + id); }
    void onWindowClosed(const std::string& id) override { calls.push_back("closed " + id); }
    std::vector<std::string> calls;
};

// A page window whose host never answers the request for "held.png", so the page's document never completes.
class HoldingPageWindow : public PageWindow {
public:
    using PageWindow::PageWindow;
    unsigned on_load_data(SCN_LOAD_DATA* pnmld) override {
        const std::string uri = sciter::utf16_to_utf8(pnmld->uri);
        if (uri.size() >= 8 && uri.compare(uri.size() - 8, 8, "held.png") == 0) {
            held = true;
            return LOAD_MYSELF;
        }
        return PageWindow::on_load_data(pnmld);
    }
    bool held = false;
};

class PageBehavioursTest : public WebKitFixture {
protected:
    PageBehavioursTest() : WebKitFixture(mainWindowPages, mainWindowPages_size) {}

    void SetUp() override {
        WebKitFixture::SetUp();
        if (HasFatalFailure()) return;
        Application::ProgramParts parts = cvn::testing::controllersOnly();
        // The kit is the test's: no UI host, and none of the devices or hot keys; the attention is the program's.
        parts.makeApp = [](Application::App::Environment env) {
            env.createUIHost = nullptr;
            env.createDevicesMonitor = nullptr;
            env.createShortcuts = nullptr;
            env.createSystemSession = nullptr;
            return std::make_unique<Application::AppLinux>(std::move(env));
        };
        app = &Application::compose(std::move(parts));
        app->controllers().setup(*app);
        windows = app->environment().commandLine.windows();
        ASSERT_NE(windows, nullptr);
        windows->add(&listener);
        ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    }

    void TearDown() override {
        if (app) {
            SciterReleaseGlobalAsset(root.ptr());
            if (windows) windows->remove(&listener);
            app->controllers().cleanup(*app);
            Application::resetForTesting();
        }
        WebKitFixture::TearDown();
    }

    static HWINDOW show(PageWindow& window) {
        HWINDOW hwnd = window.get_hwnd();
        SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
        return hwnd;
    }
    static void close(HWINDOW hwnd) { SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1); }

    bool noted(const std::string& text) { return root->probe->has(text); }
    bool heard(const std::string& call) {
        return std::find(listener.calls.begin(), listener.calls.end(), call) != listener.calls.end();
    }

    Application::App* app = nullptr;
    Controllers::IUIWindowsController* windows = nullptr;
    BehaviourListener listener;
    sciter::om::hasset<Root> root{new Root()};
};

TEST_F(PageBehavioursTest, PagesReportTheirWindowsAndWorkspaceStateOnTheirOwnLoads) {
    XNetWmStateKeeper windowManager(xvfb.display());
    ASSERT_TRUE(windowManager.listening());

    // A second document-complete of a page that has reported its window reports nothing more.
    sciter::om::hasset<PageWindow> twice(new PageWindow(u"this://app/behaviour-twice.html"));
    const HWINDOW twiceHwnd = show(*twice);
    ASSERT_TRUE(runUntil([&] { return noted("completed twice"); }, kColourWaitSeconds));
    EXPECT_EQ(listener.calls, std::vector<std::string>{"opened twice-page"});
    EXPECT_NE(windows->getWindowHandle("twice-page"), nullptr);
    const unsigned long twiceXid = kit->nativeWindowIdForTesting(twiceHwnd);
    ASSERT_NE(twiceXid, 0u);

    // A page whose root uses all workspaces: its window is sticky on the X server once the document completes.
    sciter::om::hasset<PageWindow> spaces(new PageWindow(u"this://app/behaviour-spaces.html"));
    const HWINDOW spacesHwnd = show(*spaces);
    const unsigned long spacesXid = kit->nativeWindowIdForTesting(spacesHwnd);
    ASSERT_NE(spacesXid, 0u);
    auto sticky = [&](unsigned long xid) {
        const auto state = xNetWmState(xvfb.display(), xid);
        return std::find(state.begin(), state.end(), "_NET_WM_STATE_STICKY") != state.end();
    };
    ASSERT_TRUE(runUntil(
        [&] {
            windowManager.serve();
            return heard("opened spaces-page") && sticky(spacesXid);
        },
        kColourWaitSeconds))
        << testing::PrintToString(xNetWmState(xvfb.display(), spacesXid)) << testing::PrintToString(listener.calls);
    // The page without the behaviour stays on its workspace.
    windowManager.serve();
    EXPECT_FALSE(sticky(twiceXid));

    // A page torn down before its document completes reports its closing; the registry, which never had it, says so.
    listener.calls.clear();
    sciter::om::hasset<HoldingPageWindow> held(new HoldingPageWindow(u"this://app/behaviour-held.html"));
    const HWINDOW heldHwnd = show(*held);
    ASSERT_TRUE(runUntil([&] { return noted("parsed") && held->held; }, kColourWaitSeconds));
    HELEMENT heldRoot = nullptr;
    ASSERT_TRUE(SciterGetRootElement(heldHwnd, &heldRoot));
    ASSERT_NE(heldRoot, nullptr) << "the root's behaviour is attached once the page is parsed";
    {
        LogCapture log;
        close(heldHwnd);
        EXPECT_TRUE(runUntil([&] { return log.contains(Log::WRN, "Closing non-existent window held-page"); },
                             kColourWaitSeconds));
    }
    EXPECT_TRUE(listener.calls.empty()) << testing::PrintToString(listener.calls);
    EXPECT_EQ(windows->getWindowHandle("held-page"), nullptr);

    // Closing the others reports each once.
    close(spacesHwnd);
    close(twiceHwnd);
    EXPECT_TRUE(runUntil([&] { return windows->getWindowHandle("twice-page") == nullptr; }, kColourWaitSeconds));
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"closed spaces-page", "closed twice-page"}));

    held = nullptr;
    spaces = nullptr;
    twice = nullptr;
}

}  // namespace
