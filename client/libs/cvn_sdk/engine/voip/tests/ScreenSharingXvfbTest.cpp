// A window on a private X server, captured by the presenter's facade, reaches the viewer's agent through the data
// network as the X server shows it.
#include "ScreenSharingPeers.h"
#include "cvn_platform_screencapture/ScreenSource.h"
#include "cvn_testing/XvfbServer.h"
#include "cvn_vzcapture/VZDesktopCapture.h"
#include "cvn_vzcapture/VZDesktopCaptureThread.h"

// GoogleTest first: the X headers define macros (None, Bool) that its names would collide with.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace screen_sharing_xvfb_test {

using namespace screen_sharing_peers;

// Serves both as the raw background pixel handed to the X server and as the expected colour, so
// the check relies on pixel words laid out as red, green, blue: 0x33, 0x66, 0xCC.
constexpr uint32_t kWindowColour = 0x3366CC;

class ScreenSharingXvfbTest : public SharingFixture {
protected:
    // The window has to be on the server before the capture thread starts, and the factory and the
    // global thread pointer are set before startDCT() for the same reason.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(xvfb.start(&error)) << error;
        display = XOpenDisplay(xvfb.display().c_str());
        ASSERT_TRUE(display);
        XSetWindowAttributes attrs{};
        attrs.background_pixel = kWindowColour;
        const Window window = XCreateWindow(display, DefaultRootWindow(display), 100, 120, 300, 200, 0, CopyFromParent,
                                            InputOutput, CopyFromParent, CWBackPixel, &attrs);
        XMapRaised(display, window);
        // Xlib buffers requests; this round trip makes the server process the creation and mapping
        // before anything captures the screen.
        XSync(display, False);
        const std::string name = xvfb.display();
        // The name is captured by value because the factory is kept after this function's locals
        // are gone.
        VZDesktopCapture::setSourceFactoryForTesting([name] {
            std::string reason;
            return cvn::screencapture::ScreenSource::openX11(name, &reason);
        });
        captureThread = VZDesktopCaptureThread::createInstance(nullptr, 40);
        VZDesktopCaptureThread::setGlobalCaptureThread(captureThread);
        captureThread->startDCT();
    }
    // GoogleTest runs this even when an assertion in SetUp() failed, hence the null checks. The
    // facades end first, then the thread is stopped, unregistered and destroyed, and the display
    // closes while the xvfb member still exists.
    void TearDown() override {
        endFacades();
        if (captureThread) {
            captureThread->stopDCT();
            VZDesktopCaptureThread::setGlobalCaptureThread(nullptr);
            VZDesktopCaptureThread::destroyInstance(captureThread);
        }
        VZDesktopCapture::setSourceFactoryForTesting({});
        if (display) XCloseDisplay(display);
    }

    // What the X server shows, as ARGB words without alpha.
    std::vector<uint32_t> rootPixels(int width, int height) {
        XImage* root =
            XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        std::vector<uint32_t> out;
        // A failed XGetImage gives an empty vector, which the caller's size assertion turns into a
        // test failure.
        if (!root) return out;
        out.reserve(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) out.push_back(uint32_t(XGetPixel(root, x, y)) & 0xFFFFFF);
        }
        XDestroyImage(root);
        return out;
    }

    cvn::testing::XvfbServer xvfb;
    Display* display = nullptr;
    VZDesktopCaptureThread* captureThread = nullptr;
};

TEST_F(ScreenSharingXvfbTest, ACapturedWindowReachesTheViewersAgent) {
    presenter = facade(presenterAgent, kPresenter);
    viewer = facade(viewerAgent, kViewer);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    const std::vector<uint32_t> shown = rootPixels(width, height);
    ASSERT_EQ(shown.size(), size_t(width) * size_t(height));
    int distance = -1;
    ASSERT_TRUE(cvn::testing::runUntil(
        io,
        [&] {
            distance = viewerAgent.worstDistance(shown, width, height);
            // A negative distance does not count as a match, however small the permitted loss is.
            return distance >= 0 && distance <= kCodecLoss;
        },
        Millis(20000)))
        << "the viewer's image against the X server's, distance " << distance << " after " << viewerAgent.imageCount()
        << " images";
    std::lock_guard<std::mutex> lock(viewerAgent.m_lock);
    // Row 200, column 250 lies inside the window, which covers columns 100 to 399 and rows 120 to
    // 319.
    const uint32_t inside = viewerAgent.pixels[size_t(200) * size_t(width) + 250];
    for (int shift = 0; shift < 24; shift += 8) {
        // Channels are compared one by one, so an error in blue (0xCC, shift 0) cannot spill into
        // green (0x66, shift 8).
        EXPECT_LE(std::abs(int(inside >> shift & 0xFF) - int(kWindowColour >> shift & 0xFF)), kCodecLoss)
            << "the window's colour";
    }
}

}  // namespace screen_sharing_xvfb_test
