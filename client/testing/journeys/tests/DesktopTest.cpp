#include "cvn_journeys/Desktop.h"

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
