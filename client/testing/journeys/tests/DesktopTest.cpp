#include "cvn_journeys/Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cvn_testing/ChildProcess.h"
#include "cvn_testing/XvfbServer.h"

namespace cvn::journeys {
namespace {

// Two colours whose bytes all differ, split left and right of a column and above and below a row of the screen: a
// grab of an area across both lines must give each pixel's red, green and blue in order, row by row.
TEST(DesktopGrab, GivesTheScreensPixelsAsRgbRows) {
    const std::filesystem::path output = testing::tempPath("journey-desktop");
    Desktop desktop(output, "64x48");
    std::string error;
    ASSERT_TRUE(desktop.start(&error)) << error;
    Display* d = XOpenDisplay(desktop.display().c_str());
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    GC gc = XCreateGC(d, root, 0, nullptr);
    const unsigned long left = 0x123456, right = 0xabcdef, below = 0x0f8001;
    XSetForeground(d, gc, left);
    XFillRectangle(d, root, gc, 0, 0, 20, 30);
    XSetForeground(d, gc, right);
    XFillRectangle(d, root, gc, 20, 0, 44, 30);
    XSetForeground(d, gc, below);
    XFillRectangle(d, root, gc, 0, 30, 64, 18);
    XSync(d, False);

    const Picture picture = desktop.grab(15, 27, 9, 5);
    ASSERT_EQ(picture.width, 9);
    ASSERT_EQ(picture.height, 5);
    ASSERT_EQ(picture.rgb.size(), size_t(9 * 5 * 3));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) {
            const unsigned long want = 27 + y >= 30 ? below : 15 + x < 20 ? left : right;
            const uint8_t* got = &picture.rgb[size_t(y * 9 + x) * 3];
            EXPECT_EQ(got[0], (want >> 16) & 0xff) << x << "," << y;
            EXPECT_EQ(got[1], (want >> 8) & 0xff) << x << "," << y;
            EXPECT_EQ(got[2], want & 0xff) << x << "," << y;
        }
    XFreeGC(d, gc);
    XCloseDisplay(d);
    std::filesystem::remove_all(output);
}

// The windows a program maps on its own (override-redirect) are its menus when their type says so: a journey reads
// them back before it sends keys to a menu. Each case's window beside a menu of the process that is always open.
TEST(DesktopMenus, ListsTheProcesssOpenMenusAndNothingElse) {
    const std::filesystem::path output = testing::tempPath("journey-desktop");
    Desktop desktop(output, "320x240");
    std::string error;
    ASSERT_TRUE(desktop.start(&error)) << error;
    Display* d = XOpenDisplay(desktop.display().c_str());
    ASSERT_NE(d, nullptr);
    const unsigned long pid = 4242;
    const auto window = [&](bool unmanaged, bool mapped, unsigned long owner, const char* type) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = unmanaged ? True : False;
        const Window w = XCreateWindow(d, DefaultRootWindow(d), 10, 20, 50, 40, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect, &attributes);
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&owner), 1);
        if (type) {
            const Atom atom = XInternAtom(d, type, False);
            XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&atom), 1);
        }
        if (mapped) XMapRaised(d, w);
        XSync(d, False);
        return w;
    };
    const Window open = window(true, true, pid, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU");
    struct Case {
        const char* what;
        bool unmanaged;
        bool mapped;
        unsigned long owner;
        const char* type;
        bool listed;
    };
    const Case cases[] = {
        {"its submenu", true, true, pid, "_NET_WM_WINDOW_TYPE_POPUP_MENU", true},
        {"a menu of its own kind", true, true, pid, "_NET_WM_WINDOW_TYPE_MENU", true},
        {"its tooltip", true, true, pid, "_NET_WM_WINDOW_TYPE_TOOLTIP", false},
        {"an unmanaged window without a type", true, true, pid, nullptr, false},
        {"a menu not mapped", true, false, pid, "_NET_WM_WINDOW_TYPE_POPUP_MENU", false},
        {"another process's menu", true, true, pid + 1, "_NET_WM_WINDOW_TYPE_POPUP_MENU", false},
        {"a managed window of a menu's type", false, true, pid, "_NET_WM_WINDOW_TYPE_MENU", false},
    };
    for (const Case& c : cases) {
        const Window w = window(c.unmanaged, c.mapped, c.owner, c.type);
        // A managed window is mapped once the window manager has framed it.
        if (!c.unmanaged) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<unsigned long> ids;
        for (const ShownWindow& m : desktop.menus(pid_t(pid))) ids.push_back(m.id);
        const std::vector<unsigned long> want =
            c.listed ? std::vector<unsigned long>{open, w} : std::vector<unsigned long>{open};
        EXPECT_EQ(ids, want) << c.what;
        XDestroyWindow(d, w);
        XSync(d, False);
    }
    const auto menus = desktop.menus(pid_t(pid));
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].x, 10);
    EXPECT_EQ(menus[0].y, 20);
    EXPECT_EQ(menus[0].width, 50);
    EXPECT_EQ(menus[0].height, 40);
    XCloseDisplay(d);
    std::filesystem::remove_all(output);
}

// Servers started side by side, as the suites' desks and the walks' screens are, while others stop: a client of each
// reaches that server (told apart by its screen's width) for as long as it runs.
TEST(DesktopServers, EachOfManyStartedSideBySideIsReachable) {
    XInitThreads();
    constexpr int kThreads = 12, kRounds = 8;
    std::atomic<int> missed{0};
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const int width = 64 + 8 * (t * kRounds + round);
                testing::XvfbServer server(std::to_string(width) + "x48");
                std::string error;
                if (!server.start(&error)) {
                    errors[t] = error;
                    return;
                }
                // Once now and once after the others' servers of this round have had time to stop.
                for (int look = 0; look < 2; ++look) {
                    if (look == 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    Display* d = XOpenDisplay(server.display().c_str());
                    if (!d || DisplayWidth(d, DefaultScreen(d)) != width) ++missed;
                    if (d) XCloseDisplay(d);
                }
            }
        });
    for (auto& thread : threads) thread.join();
    for (const auto& error : errors) EXPECT_EQ(error, "");
    EXPECT_EQ(missed.load(), 0) << "of " << 2 * kThreads * kRounds << " looks";
}

}  // namespace
}  // namespace cvn::journeys
