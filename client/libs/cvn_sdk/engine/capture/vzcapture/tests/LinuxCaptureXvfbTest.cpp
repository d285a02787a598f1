/*
 * Runs the capture engine against a real X server started for each test and checks the pixels it
 * returns. The test opens windows through its own X connection, while the engine reads the same
 * server through a connection made by the source factory, so requests are synced before a capture
 * relies on them. Most scenarios follow one path: open windows, choose some with shareOnly,
 * capture, then compare the shared rectangle and single pixels. A pixel that belongs to no shared
 * window is expected to be 0, and a shared one has its alpha byte at 0xFF.
 */
#include "cvn_vzcapture/VZDesktopCapture.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_screencapture/ScreenSource.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/XvfbServer.h"

// GoogleTest first: the X headers define macros (None, Bool) that its names would collide with.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Written into window properties as the owner's process id; kOtherPid + 1 stands for a second
// application.
constexpr uint32_t kOtherPid = 4000001;

// The engine on a private X server, whose windows a client of the test's own opens.
class LinuxCaptureXvfbTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body but not TearDown, which is why the pointers start
    // as null and are checked there.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_xvfb.start(&error)) << error;
        display = XOpenDisplay(m_xvfb.display().c_str());
        ASSERT_TRUE(display);
        const std::string name = m_xvfb.display();
        // The display name is captured by value, so the factory does not reach back into the
        // fixture.
        VZDesktopCapture::setSourceFactoryForTesting([name] {
            std::string reason;
            return cvn::screencapture::ScreenSource::openX11(name, &reason);
        });
        capture = new VZDesktopCapture;
        config = capture->mainConfig();
    }
    void TearDown() override {
        // The facade goes first, while the X server is still running; the server member is
        // destroyed after TearDown, with the fixture.
        if (capture) capture->releaseRef();
        VZDesktopCapture::setSourceFactoryForTesting({});
        if (display) XCloseDisplay(display);
    }

    // A mapped window on top, of one colour (0xRRGGBB); an untitled override-redirect one is a pop-up.
    uint32_t open(int x, int y, int w, int h, uint32_t colour, uint32_t pid, const std::string& title,
                  bool popUp = false) {
        XSetWindowAttributes attrs{};
        attrs.background_pixel = colour;
        attrs.override_redirect = popUp;
        const Window win =
            XCreateWindow(display, DefaultRootWindow(display), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attrs);
        // Xlib takes 32-bit property data as an array of long, even where long has 64 bits.
        // Passing the address of the uint32_t would make it read past the value.
        const long p = long(pid);
        XChangeProperty(display, win, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&p), 1);
        // WM_CLASS is two strings, each ended by a zero byte. The zeros are appended as characters
        // and the length comes from size(), since a C string would stop at the first. The class
        // part contains the pid, so windows with different pids also differ in class.
        const std::string klass = std::string("app") + '\0' + "App" + std::to_string(pid) + '\0';
        XChangeProperty(display, win, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(klass.data()), int(klass.size()));
        if (!title.empty()) XStoreName(display, win, title.c_str());
        // Raising on map makes the order of the open() calls the stacking order, with the last one
        // on top.
        XMapRaised(display, win);
        // Waits until the server has handled the requests; the engine's own connection might
        // otherwise not see the window yet.
        XSync(display, False);
        return uint32_t(win);
    }

    // Null when the current list lacks the window, so callers refresh first.
    const SharedItemInfo* item(uint32_t windowId) {
        for (SharedItemInfo* w : capture->items()->current().windows) {
            if (w->windowId == windowId) return w;
        }
        return nullptr;
    }
    // Shares only the given windows.
    void shareOnly(const std::vector<uint32_t>& windowIds) {
        // Brings the windows opened so far into the list, because a selection is made by item id
        // and not by X window id.
        capture->refresh();
        config->desktopShared = false;
        config->newItemsSelected = false;
        // Clearing the groups clears the windows inside them, so what remains selected is what the
        // next loop adds.
        for (SharedItemInfo* g : capture->items()->current().pgroups) config->selectItem(g->id, false);
        for (uint32_t id : windowIds) {
            // A fatal assertion leaves just this helper, so callers wrap the call in
            // ASSERT_NO_FATAL_FAILURE to stop the test as well.
            ASSERT_TRUE(item(id)) << id;
            config->selectItem(item(id)->id, true);
        }
    }
    static uint32_t pixel(const VZScreenImage* image, int x, int y) {
        uint32_t v;
        // Rows are bytesPerRow apart, which need not be width * 4. Copying the four bytes avoids
        // any demand on alignment.
        std::memcpy(&v, image->pixels + size_t(y) * image->bytesPerRow + size_t(x) * 4, 4);
        return v;
    }

    Display* display = nullptr;
    VZDesktopCapture* capture = nullptr;
    SILConfig* config = nullptr;

private:
    cvn::testing::XvfbServer m_xvfb;
};

TEST_F(LinuxCaptureXvfbTest, DesktopCaptureEqualsTheRootArea) {
    open(100, 100, 200, 200, 0xFF0000, kOtherPid, "A");
    open(600, 300, 300, 200, 0x00FF00, kOtherPid + 1, "B");
    const VZScreenImage* image = capture->captureScreen(nullptr);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 1024);
    ASSERT_EQ(image->height, 768);
    EXPECT_EQ(image->sharedRight, 1024);
    EXPECT_EQ(image->sharedBottom, 768);
    // The reference picture comes over the test's own connection, independent of the engine.
    XImage* root = XGetImage(display, DefaultRootWindow(display), 0, 0, 1024, 768, AllPlanes, ZPixmap);
    ASSERT_TRUE(root);
    size_t differing = 0;
    for (int y = 0; y < 768; ++y) {
        for (int x = 0; x < 1024; ++x) {
            // The root's top byte carries no alpha, so it is masked off and set to 0xFF as in the
            // captured image. Counting gives one failure message instead of up to 1024 * 768 =
            // 786432.
            if (pixel(image, x, y) != (uint32_t(XGetPixel(root, x, y) & 0xFFFFFF) | 0xFF000000u)) ++differing;
        }
    }
    XDestroyImage(root);
    EXPECT_EQ(differing, 0u);
}

TEST_F(LinuxCaptureXvfbTest, AWindowSelectionShowsOnlyTheChosenWindows) {
    const uint32_t a = open(100, 100, 200, 200, 0xFF0000, kOtherPid, "A");
    // Opened after A, so it lies on top and covers A from 250 to 300 in both directions.
    open(250, 250, 100, 100, 0x0000FF, kOtherPid, "B of the same application");
    const uint32_t c = open(500, 400, 200, 200, 0x00FF00, kOtherPid + 1, "C");
    ASSERT_NO_FATAL_FAILURE(shareOnly({a, c}));
    const VZScreenImage* image = capture->captureScreen(nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->sharedLeft, 100);
    EXPECT_EQ(image->sharedTop, 100);
    // The union of the chosen windows: A spans 100 to 300 both ways and C spans 500 to 700 by 400
    // to 600, giving 100, 100, 700, 600.
    EXPECT_EQ(image->sharedRight, 700);
    EXPECT_EQ(image->sharedBottom, 600);
    struct Point {
        int x, y;
        uint32_t pixel;
    };
    // (280, 280) lies in both A and B, and A shows as if B were not there. (340, 340) is past A's
    // edge at 300, so leaving B out leaves nothing to draw.
    const Point points[] = {
        {110, 110, 0xFFFF0000u}, {280, 280, 0xFFFF0000u},  // A beneath B, which is not shared
        {340, 340, 0u},                                    // B alone
        {600, 500, 0xFF00FF00u}, {50, 50, 0u},             // outside the shared rectangle
    };
    for (const Point& p : points) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(pixel(image, p.x, p.y), p.pixel);
    }
}

TEST_F(LinuxCaptureXvfbTest, PopUpsFollowTheirApplication) {
    const uint32_t shared = open(100, 100, 300, 300, 0xFF0000, kOtherPid, "Shared");
    open(500, 100, 300, 300, 0x00FF00, kOtherPid + 1, "Other");
    ASSERT_NO_FATAL_FAILURE(shareOnly({shared}));
    // The menu is opened after the selection and is never chosen itself; it gets its state from
    // the window of its process beneath it.
    const uint32_t menu = open(150, 150, 80, 120, 0xFFFF00, kOtherPid, "", true);
    const uint32_t foreign = open(550, 150, 80, 120, 0x00FFFF, kOtherPid + 1, "", true);
    (void)menu, (void)foreign;
    const VZScreenImage* image = capture->captureScreen(nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(image, 160, 160), 0xFFFFFF00u);  // the shared application's menu
    EXPECT_EQ(pixel(image, 560, 160), 0u);           // the other one's: nothing
}

TEST_F(LinuxCaptureXvfbTest, AForceCaptureWindowIsAlwaysIn) {
    const uint32_t shared = open(100, 100, 300, 300, 0xFF0000, kOtherPid, "Shared");
    // Owned by the test process and not selected, so being registered as a draw-tool window is its
    // one reason to be captured.
    const uint32_t tool = open(700, 500, 100, 100, 0x0000FF, uint32_t(getpid()), "Highlight");
    ASSERT_NO_FATAL_FAILURE(shareOnly({shared}));
    capture->addDrawToolWindow(tool);
    const VZScreenImage* image = capture->captureScreen(nullptr);
    ASSERT_TRUE(image);
    // The shared window ends at x = 400 and the tool starts at 700, so the union without the tool
    // excludes this point.
    EXPECT_EQ(pixel(image, 750, 550), 0u);  // drawn, but outside the shared rectangle, which it does not widen
    EXPECT_EQ(image->sharedRight, 400);
    capture->delDrawToolWindow(tool);
    // This one covers 300 to 350, within the shared window's 100 to 400, so its colour must appear
    // without moving the right edge.
    const uint32_t overlapping = open(300, 300, 50, 50, 0x0000FF, uint32_t(getpid()), "Frame");
    capture->addDrawToolWindow(overlapping);
    image = capture->captureScreen(nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(image, 320, 320), 0xFF0000FFu);
    EXPECT_EQ(image->sharedRight, 400);
}

TEST_F(LinuxCaptureXvfbTest, AWindowMarkedHiddenFromCapturesNeverShows) {
    const uint32_t shared = open(100, 100, 300, 300, 0xFF0000, kOtherPid, "Shared");
    const uint32_t frame = open(150, 150, 100, 100, 0x0000FF, uint32_t(getpid()), "Highlight");
    const long one = 1;
    // The property has to be a long here too, for the same format of 32.
    XChangeProperty(display, frame, XInternAtom(display, "_CVN_CAPTURE_HIDDEN", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&one), 1);
    // The mark must be on the server before the engine takes its window snapshot.
    XSync(display, False);
    // Chosen itself, and the whole desktop shared: the shared window shows where the frame lies.
    ASSERT_NO_FATAL_FAILURE(shareOnly({shared, frame}));
    // The two modes take different routes to "shared", and the mark has to win over both. The
    // point (200, 200) lies inside the frame, so red there means the frame was skipped and not
    // painted as a hole.
    for (const bool desktop : {false, true}) {
        SCOPED_TRACE(desktop ? "desktop" : "windows");
        config->desktopShared = desktop;
        const VZScreenImage* image = capture->captureScreen(nullptr);
        ASSERT_TRUE(image);
        EXPECT_EQ(pixel(image, 200, 200), 0xFFFF0000u);
    }
}

TEST_F(LinuxCaptureXvfbTest, AMostlyTransparentSelectionIsRefused) {
    const uint32_t a = open(0, 0, 10, 10, 0xFF0000, kOtherPid, "Corner");
    const uint32_t b = open(1000, 740, 20, 20, 0x00FF00, kOtherPid, "Other corner");
    // The rectangle around both corners is 1020 by 760, or 775200 pixels, of which the windows
    // cover 100 + 400 = 500.
    ASSERT_NO_FATAL_FAILURE(shareOnly({a, b}));
    cvn::testing::LogCapture log;
    EXPECT_EQ(capture->captureScreen(nullptr), nullptr);
    EXPECT_TRUE(log.contains(Log::WRN, "VZC:: too much transparent pixels found (rect)"));
}

TEST_F(LinuxCaptureXvfbTest, NothingSelectedGivesAnEmptyGoodImage) {
    open(100, 100, 100, 100, 0xFF0000, kOtherPid, "A");
    // An empty choice gives a valid image with an empty shared rectangle, unlike the mostly
    // transparent selection, which gives null.
    ASSERT_NO_FATAL_FAILURE(shareOnly({}));
    const VZScreenImage* image = capture->captureScreen(nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->sharedRight, 0);
    EXPECT_EQ(pixel(image, 150, 150), 0u);
}

TEST_F(LinuxCaptureXvfbTest, OwnWindowsOtherThanTheMainOneAreNotListedWhenHidden) {
    const uint32_t main = open(100, 100, 100, 100, 0xFF0000, uint32_t(getpid()), "Corvana");
    const uint32_t controls = open(300, 100, 100, 30, 0x00FF00, uint32_t(getpid()), "Share controls");
    capture->refresh();
    // No main window has been named yet, so own windows are still listed like others.
    EXPECT_TRUE(item(controls));
    capture->setSelfMainWindow(main, true, true);
    // The new rule takes effect when the windows are enumerated again.
    capture->refresh();
    EXPECT_TRUE(item(main));
    EXPECT_FALSE(item(controls));
}

TEST_F(LinuxCaptureXvfbTest, CapturesTheSelectedMonitor) {
    const Window root = DefaultRootWindow(display);
    // Allocated with room for no outputs, so this monitor exists by its geometry alone.
    XRRMonitorInfo* left = XRRAllocateMonitor(display, 0);
    left->name = XInternAtom(display, "left", False);
    left->x = 0, left->y = 0, left->width = 400, left->height = 768, left->mwidth = 100, left->mheight = 200;
    XRRSetMonitor(display, root, left);
    XRRFreeMonitors(left);
    // The server's one output moves into the primary monitor, which replaces the output's own.
    XRRScreenResources* res = XRRGetScreenResources(display, root);
    ASSERT_TRUE(res && res->noutput > 0);
    XRRMonitorInfo* right = XRRAllocateMonitor(display, 1);
    // The output id is copied out before the resources that hold it are freed.
    right->outputs[0] = res->outputs[0];
    XRRFreeScreenResources(res);
    right->name = XInternAtom(display, "right", False);
    right->primary = True;
    // Starts where the left monitor ends: 400 + 624 = 1024, the full screen width.
    right->x = 400, right->y = 0, right->width = 624, right->height = 768, right->mwidth = 100, right->mheight = 200;
    XRRSetMonitor(display, root, right);
    XRRFreeMonitors(right);
    XSync(display, False);
    open(450, 100, 100, 100, 0x00FF00, kOtherPid, "On the primary");
    open(50, 100, 100, 100, 0xFF0000, kOtherPid, "On the left");
    capture->refresh();
    ASSERT_EQ(capture->monitors()->size(), 2u);
    // The primary monitor comes first although it lies to the right, so index 1 is the left one.
    EXPECT_EQ((*capture->monitors())[0].label, "1. Monitor [624x768]");
    EXPECT_EQ((*capture->monitors())[1].left, 0);
    const VZScreenImage* image = capture->captureScreen(nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 624);
    // Image coordinates start at the monitor's corner: (60, 110) is (460, 110) on the root, inside
    // the window opened at 450.
    EXPECT_EQ(pixel(image, 60, 110), 0xFF00FF00u);
    config->selectMonitor(1);
    image = capture->captureScreen(nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 400);
    // The same image point now means (60, 110) on the root, because this monitor starts at 0, and
    // so falls in the red window.
    EXPECT_EQ(pixel(image, 60, 110), 0xFFFF0000u);
}

}  // namespace
