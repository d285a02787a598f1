#include "Meeting/Spaces/ScreenSpacesController.h"

#include "cvn_testing/XvfbServer.h"

// GoogleTest first: the X headers define macros (None, Bool) that its names would collide with.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace Meeting {
namespace {

using namespace std::chrono_literals;

// A private X server as the environment's display, whose current desktop a client of the test's own (standing in
// for the window manager) sets.
class ScreenSpacesControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* d = std::getenv("DISPLAY")) m_saved = d;
        std::string error;
        ASSERT_TRUE(m_xvfb.start(&error)) << error;
        ::setenv("DISPLAY", m_xvfb.display().c_str(), 1);
        wm = XOpenDisplay(m_xvfb.display().c_str());
        ASSERT_TRUE(wm);
        setDesktop(0);
    }
    void TearDown() override {
        if (wm) XCloseDisplay(wm);
        if (m_saved) {
            ::setenv("DISPLAY", m_saved->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }
    void setDesktop(long desktop) {
        XChangeProperty(wm, DefaultRootWindow(wm), XInternAtom(wm, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&desktop), 1);
        XSync(wm, False);
    }
    // Turns the main loop for a while, long enough for the server's events to arrive.
    static void turnLoop() {
        const auto until = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < until) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    Display* wm = nullptr;

private:
    cvn::testing::XvfbServer m_xvfb;
    std::optional<std::string> m_saved;
};

TEST_F(ScreenSpacesControllerTest, SignalsOncePerDesktopSwitchAndNotAfterTheMeeting) {
    int signals = 0;
    auto spaces = std::make_shared<ScreenSpacesController>();
    spaces->signals.spaceChanged.connect([&] { ++signals; });
    spaces->start();
    turnLoop();
    EXPECT_EQ(signals, 0);
    struct Step {
        long desktop;
        int signals;
    };
    const Step steps[] = {{1, 1}, {1, 1}, {2, 2}, {0, 3}};  // the same desktop written again is no switch
    for (const Step& s : steps) {
        SCOPED_TRACE(s.desktop);
        setDesktop(s.desktop);
        turnLoop();
        EXPECT_EQ(signals, s.signals);
    }
    // The meeting is over: its observer is gone and later switches reach nobody.
    spaces.reset();
    setDesktop(3);
    turnLoop();
    EXPECT_EQ(signals, 3);
}

TEST_F(ScreenSpacesControllerTest, WithoutADisplayNothingIsWatched) {
    ::unsetenv("DISPLAY");
    auto spaces = std::make_shared<ScreenSpacesController>();
    int signals = 0;
    spaces->signals.spaceChanged.connect([&] { ++signals; });
    spaces->start();
    setDesktop(5);
    turnLoop();
    EXPECT_EQ(signals, 0);
}

}  // namespace
}  // namespace Meeting
