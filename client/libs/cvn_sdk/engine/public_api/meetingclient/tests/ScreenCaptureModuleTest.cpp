#include "ScreenCaptureProxy.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/ChildCheck.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace rz::screen_capture_module_test {
namespace {

// Lines of that level that are exactly the text.
size_t lines(const cvn::testing::LogCapture& log, uint32_t level, const std::string& text) {
    size_t n = 0;
    for (const auto& line : log.lines()) n += line.level == level && line.text == text;
    return n;
}

// Nothing here captures: no display, so the facade has no desktop.
class NoDisplay {
public:
    NoDisplay() {
        if (const char* d = std::getenv("DISPLAY")) m_saved = d;
        ::unsetenv("DISPLAY");
    }
    ~NoDisplay() {
        if (m_saved) ::setenv("DISPLAY", m_saved->c_str(), 1);
    }

private:
    std::optional<std::string> m_saved;
};

TEST(ScreenCaptureModuleTest, OwnsTheThreadItMadeAndKeepsOneMadeBefore) {
    NoDisplay noDisplay;
    {
        ScreenCaptureProxy module;
        EXPECT_STREQ(module.moduleName(), "screen_capture");
        EXPECT_NE(VZDesktopCaptureThread::s_globalCaptureThread.load(), nullptr);
    }
    EXPECT_EQ(VZDesktopCaptureThread::s_globalCaptureThread.load(), nullptr);

    VZDesktopCaptureThread* before = VZDesktopCaptureThread::createInstance(nullptr, 40);
    VZDesktopCaptureThread::setGlobalCaptureThread(before);
    const int32_t refs = before->refCount();
    {
        ScreenCaptureProxy module;
        module.start();
    }
    // Stopped (it cannot run again), still registered and alive.
    EXPECT_EQ(VZDesktopCaptureThread::s_globalCaptureThread.load(), before);
    EXPECT_EQ(before->refCount(), refs);
    EXPECT_THROW(before->startDCT(), std::exception);
    VZDesktopCaptureThread::setGlobalCaptureThread(nullptr);
    VZDesktopCaptureThread::destroyInstance(before);
}

TEST(ScreenCaptureModuleTest, StartAndStopActOnce) {
    NoDisplay noDisplay;
    cvn::testing::LogCapture log;
    ScreenCaptureProxy module;
    EXPECT_THROW(module.addListener(nullptr), std::runtime_error);  // the thread does not run yet
    module.start();
    module.start();  // a second start of the thread would raise
    module.stop();
    module.stop();
    EXPECT_EQ(lines(log, Log::INF, "Starting ..."), 1u);
    EXPECT_EQ(lines(log, Log::INF, "FINISHED."), 1u);
    module.onSdkTerminate();
}

TEST(ScreenCaptureModuleTest, IgnoredAndForceCapturedWindowsAreOneSet) {
    NoDisplay noDisplay;
    ScreenCaptureProxy module;
    const auto& always = module.sharedItems()->m_drawToolWindows;
    module.addIgnoreWindow(5);
    module.addForceCaptureWindow(6);
    EXPECT_EQ(always, (std::set<uint32_t>{5, 6}));
    module.removeForceCaptureWindow(5);
    module.removeIgnoreWindow(6);
    EXPECT_TRUE(always.empty());
    // The configuration calls reach the main selection and the items list.
    module.setShareDesktop(false);
    module.setShareNewWindows(false);
    EXPECT_FALSE(module.mainConfig()->desktopShared);
    EXPECT_FALSE(module.mainConfig()->newItemsSelected);
    module.setMainWindow(42);
    EXPECT_EQ(module.sharedItems()->m_mainWindow, 42u);
    EXPECT_TRUE(module.sharedItems()->m_keepMainWindow && module.sharedItems()->m_hideOwnWindows);
    EXPECT_EQ(module.currentEngine(), kNoCaptureEngine);
}

// The SDK declares the module once, however often it is asked for.
TEST(ScreenCaptureModuleDeathTest, OneModuleIsDeclaredOnce) {
    EXPECT_EXIT(
        {
            ::unsetenv("DISPLAY");
            cvn::testing::LogCapture log;
            CVN_CHILD_CHECK(InitAPI({}));
            const auto module = capture::getScreenCapture();
            CVN_CHILD_CHECK(module && capture::getScreenCapture() == module);
            CVN_CHILD_CHECK(lines(log, Log::EVT, "added sdk module - screen_capture") == 1);
            module->start();
            CVN_CHILD_CHECK(ReleaseAPI());
            // The SDK's end stopped the capture.
            CVN_CHILD_CHECK(lines(log, Log::INF, "FINISHED.") == 1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rz::screen_capture_module_test
