// The program's windows registry fed by a real page: the main window page reports its window through its
// "ui-window" behaviour, and the program's attention requests mark that window urgent on the X server.
#include "Application/App.h"
#include "Composition/AppLinux.h"
#include "Composition/Composition.h"
#include "Platform/Platform.h"
#include "UIWindows/IUIWindowsController.h"
#include "cvn_testing/app/ProgramWiring.h"

#include "cvn_platform_windows/WindowState.h"

#include "WebKitFixture.h"
#include "cvn_app_ui_testing/XHints.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {
extern const unsigned char mainWindowPages[];
extern const size_t mainWindowPages_size;
}  // namespace cvn::testing

namespace {

using namespace cvn::testing;

class RecordingListener final : public Controllers::UIWindowsControllerListener {
public:
    void onWindowOpened(const std::string& id, void* handle) override {
        calls.push_back("opened " + id);
        handles.push_back(handle);
    }
    void onWindowClosed(const std::string& id) override { calls.push_back("closed " + id); }
    std::vector<std::string> calls;
    std::vector<void*> handles;
};

class ProgramWindowsTest : public WebKitFixture {
protected:
    ProgramWindowsTest() : WebKitFixture(mainWindowPages, mainWindowPages_size) {}

    // The urgency hint as the X server holds it in the window's WM_HINTS.
    bool urgent(unsigned long xid) { return xUrgencyHint(xvfb.display(), xid); }
};

TEST_F(ProgramWindowsTest, MainPageReportsItsWindowAndAttentionMarksIt) {
    Application::ProgramParts parts = cvn::testing::controllersOnly();
    // The kit is the test's: no UI host, and none of the devices or hot keys; the attention is the program's.
    parts.makeApp = [](Application::App::Environment env) {
        env.createUIHost = nullptr;
        env.createDevicesMonitor = nullptr;
        env.createShortcuts = nullptr;
        env.createSystemSession = nullptr;
        return std::make_unique<Application::AppLinux>(std::move(env));
    };
    auto& app = Application::compose(std::move(parts));
    app.controllers().setup(app);
    auto tray = app.environment().createTray();
    ASSERT_TRUE(tray);
    // The registry as the program's parts find it.
    auto* windows = app.environment().commandLine.windows();
    ASSERT_NE(windows, nullptr);
    RecordingListener listener;
    windows->add(&listener);

    sciter::om::hasset<Root> root(new Root());
    ASSERT_TRUE(SciterSetGlobalAsset(root.ptr()));
    sciter::om::hasset<PageWindow> window(new PageWindow(u"this://app/mainwindow.html"));
    HWINDOW hwnd = window->get_hwnd();
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return windows->getWindowHandle("main") != nullptr; }, kColourWaitSeconds));

    // Once, under the page's id, with the view whose window is the kit window's.
    void* gtkWindow = SciterGetNativeWindow(hwnd);
    ASSERT_NE(gtkWindow, nullptr);
    EXPECT_EQ(cvn::windows::windowOf(windows->getWindowHandle("main")), gtkWindow);
    EXPECT_EQ(listener.calls, std::vector<std::string>{"opened main"});
    EXPECT_EQ(windows->getWindowHandle("main-proxy"), nullptr);

    const unsigned long xid = kit->nativeWindowIdForTesting(hwnd);
    ASSERT_NE(xid, 0u);
    EXPECT_FALSE(urgent(xid));
    struct Step {
        const char* what;
        std::function<void()> act;
        bool urgent;
    };
    const Step steps[] = {
        {"an unread count asks for attention", [] { platform().setUnreadCounter(3); }, true},
        {"mode 0 withdraws it", [] { platform().requestAttention(Platform::WRA_CANCEL); }, false},
        {"an informational request", [] { platform().requestAttention(Platform::WRA_INFORMATIONAL); }, true},
        {"a critical request after it", [] { platform().requestAttention(Platform::WRA_CRITICAL); }, true},
        {"withdrawn again", [] { platform().requestAttention(Platform::WRA_CANCEL); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_TRUE(runUntil([&] { return urgent(xid) == step.urgent; }, 20));
    }

    // The proxy window's page reports its own window under its own id.
    sciter::om::hasset<PageWindow> proxy(new PageWindow(u"this://app/proxywindow.html"));
    HWINDOW proxyHwnd = proxy->get_hwnd();
    SciterWindowExec(proxyHwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN, 0);
    ASSERT_TRUE(runUntil([&] { return windows->getWindowHandle("main-proxy") != nullptr; }, kColourWaitSeconds));
    EXPECT_EQ(cvn::windows::windowOf(windows->getWindowHandle("main-proxy")), SciterGetNativeWindow(proxyHwnd));
    EXPECT_NE(windows->getWindowHandle("main-proxy"), windows->getWindowHandle("main"));

    // Closing a window takes it out of the registry with the view it came with.
    SciterWindowExec(proxyHwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    EXPECT_TRUE(runUntil([&] { return windows->getWindowHandle("main-proxy") == nullptr; }, kColourWaitSeconds));
    SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 1);
    EXPECT_TRUE(runUntil([&] { return windows->getWindowHandle("main") == nullptr; }, kColourWaitSeconds));
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"opened main", "opened main-proxy", "closed main-proxy", "closed main"}));
    // With no main window, a request marks nothing and fails nothing.
    platform().requestAttention(Platform::WRA_INFORMATIONAL);

    proxy = nullptr;
    window = nullptr;
    SciterReleaseGlobalAsset(root.ptr());
    windows->remove(&listener);
    tray.reset();
    app.controllers().cleanup(app);
    Application::resetForTesting();
}

}  // namespace
