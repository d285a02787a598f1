/*
 * Exercises the controller for shared-screen windows with its surroundings replaced by in-memory
 * fakes. The fixture hands the controller a set of callbacks: some return fixture fields that a
 * test can change at any time, the others append a line to one call log. Tests then drive it from
 * three sides, through its own methods, through the window registry and through images passed
 * straight to its capture callbacks. They judge it by its state, the number of state signals, and
 * the text and order of the log. Work queued on the main loop runs when a test calls runPending,
 * so tests that check areas or snapshots pump it first. The last test swaps in a real capture
 * thread to check object lifetime.
 */
#include "Meeting/ScreenSharing/ShareWindowsController.h"

#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/ScreenSharing/WhiteboardController.h"
#include "ShareTestFakes.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ShareWindowsControllerTestFile {

using Controller = Meeting::ShareWindowsController;
using Snapshot = Meeting::IWhiteboardSnapshotProvider::WhiteboardSnapshot;

// The window registry: the test opens and closes windows by id.
class Windows final : public Controllers::IUIWindowsController {
public:
    // There is one listener slot: a second add replaces the first, and remove clears it whatever
    // pointer it is given.
    void add(Controllers::UIWindowsControllerListener* l) override { listener = l; }
    void remove(Controllers::UIWindowsControllerListener*) override { listener = nullptr; }
    void* getWindowHandle(const std::string& id) const override {
        const auto it = handles.find(id);
        return it == handles.end() ? nullptr : it->second;
    }
    // The handle is stored before the listener is told, so a lookup made inside the callback
    // already finds the new window. A null handle is stored as well, and getWindowHandle then
    // answers the same as for an unknown id.
    void notifyWindowOpened(const std::string& id, void* handle) override {
        handles[id] = handle;
        if (listener) listener->onWindowOpened(id, handle);
    }
    // The entry is erased before the callback, so a listener that looks the window up while
    // handling the close gets nullptr.
    void notifyWindowClosed(const std::string& id, void*) override {
        handles.erase(id);
        if (listener) listener->onWindowClosed(id);
    }
    Controllers::UIWindowsControllerListener* listener = nullptr;
    std::map<std::string, void*> handles;
};

// The flag and the signal are independent: setting shared emits nothing, so a test that wants the
// controller to notice a change has to fire changed itself.
class Owner final : public Meeting::ShareWindowsOwner {
public:
    bool getSelfShared() const override { return shared; }
    boost::signals2::connection connectSelfShared(std::function<void(bool)> slot) override {
        return changed.connect(std::move(slot));
    }
    bool shared = false;
    boost::signals2::signal<void(bool)> changed;
};

// Turns a handle into a fixed word so log lines can be compared as text, without addresses that
// differ from run to run. Null is tested first and gets its own word, which lets a test tell a
// cleared handle from an unexpected one.
std::string windowName(void* handle, void* share, void* highlight) {
    if (!handle) return "null";
    if (handle == share) return "share";
    if (handle == highlight) return "highlight";
    return "other";
}

// Member order matters. The log precedes the feature built from it, and the controller and
// whiteboard come after the log, events, windows and capture that their services reach through
// this. Destruction runs in reverse, so the fixture drops its references to those two first.
class ShareWindowsControllerTest : public ::testing::Test {
protected:
    void SetUp() override { make(); }
    // Builds a whole new set of capture, controller and whiteboard, so a test can call it again
    // with a real thread after SetUp has run it with none. The log is not cleared, so entries from
    // an earlier set remain.
    void make(VZDesktopCaptureThread* thread = nullptr) {
        capture = boost::make_shared<ShareTestFakes::Capture>(log, thread);
        Controller::Services services;
        services.windows = [this] { return &windows; };
        // The flag is read on every call rather than captured by value, which is why a test can
        // take the capture away after startup.
        services.capture = [this] { return withCapture ? capture : nullptr; };
        services.updateWindowsLevel = [this](bool reset) { log.record(reset ? "level reset" : "level"); };
        services.setWindowClickThrough = [this](void* w, bool on) {
            log.record("clickThrough " + windowName(w, shareHandle, highlightHandle) + (on ? " on" : " off"));
        };
        services.setWindowFocus = [this](void* w) {
            log.record("focus " + windowName(w, shareHandle, highlightHandle));
        };
        services.setWindowTopmost = [this](const std::string& id, bool on) {
            log.record("topmost " + id + (on ? " on" : " off"));
        };
        services.isHighlightWindowAllowed = [this] { return highlightAllowed; };
        services.addForceCaptureWindow = [this](void* w) {
            log.record("forceCapture " + windowName(w, shareHandle, highlightHandle));
        };
        services.setWindowCaptureHidden = [this](void* w, bool on) {
            log.record("captureHidden " + windowName(w, shareHandle, highlightHandle) + (on ? " on" : " off"));
        };
        services.nowMs = [this] { return now.load(); };
        controller = std::make_shared<Controller>(services);
        controller->stateChanged.connect([this] { ++changes; });
        Meeting::WhiteboardController::Services wb;
        wb.screen = [this] { return &feature; };
        wb.events = &events;
        whiteboard = std::make_shared<Meeting::WhiteboardController>(wb);
        controller->startup(owner, whiteboard);
        // Drops any signals raised during startup, so tests count only what they cause.
        changes = 0;
    }
    std::vector<std::string> calls() const { return log.calls(); }
    // Counts exact matches over the whole log since the fixture was created, so the numbers
    // accumulate and never restart between steps.
    size_t count(const std::string& call) const {
        size_t n = 0;
        for (const auto& c : calls()) n += c == call;
        return n;
    }
    // The image only points into the caller's vector, which must outlive it and must not be
    // resized while the image is in use. Each byte holds its own offset modulo 256, so copied
    // bytes reveal where they came from.
    static VZScreenImage image(std::vector<uint8_t>& pixels, int32_t width, int32_t height, int32_t stride,
                               int32_t left, int32_t top, int32_t right, int32_t bottom) {
        pixels.resize(size_t(stride) * height);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i);
        VZScreenImage img;
        img.pixels = pixels.data();
        img.width = width;
        img.height = height;
        img.bytesPerRow = stride;
        img.sharedLeft = left;
        img.sharedTop = top;
        img.sharedRight = right;
        img.sharedBottom = bottom;
        return img;
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    ShareTestFakes::ScreenFeature feature{log};
    Meeting::MeetingEvents events;
    Windows windows;
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    boost::shared_ptr<ShareTestFakes::Capture> capture;
    bool withCapture = true;
    bool highlightAllowed = true;
    std::atomic<uint64_t> now{100000};
    std::shared_ptr<Controller> controller;
    std::shared_ptr<Meeting::WhiteboardController> whiteboard;
    int changes = 0;
    // Only the addresses of these two ints are used, as distinct non-null window handles.
    int shareWindow = 0;
    int highlightWindow = 0;
    void* shareHandle = &shareWindow;
    void* highlightHandle = &highlightWindow;
};

// The steps share one controller, so their order matters. The event count is per step, while
// additions and removals are running totals. Moving from monitor 1 to 0 therefore expects one
// event with additions still at 1: the listener stays registered across the move. The monitor
// index also survives a close.
TEST_F(ShareWindowsControllerTest, ShowAndCloseSendOneEventPerChange) {
    const struct {
        const char* what;
        std::function<void(Controller&)> act;
        int events;
        bool shown;
        uint32_t monitor;
        size_t additions, removals;
    } steps[] = {
        // No monitor yet: all ones.
        {"close while nothing is shown", [](Controller& c) { c.closeShareWindows(); }, 0, false, UINT32_MAX, 0, 0},
        {"show monitor 1", [](Controller& c) { c.showShareWindows(1); }, 1, true, 1, 1, 0},
        {"show monitor 1 again", [](Controller& c) { c.showShareWindows(1); }, 0, true, 1, 1, 0},
        {"move to monitor 0", [](Controller& c) { c.showShareWindows(0); }, 1, true, 0, 1, 0},
        {"close", [](Controller& c) { c.closeShareWindows(); }, 1, false, 0, 1, 1},
        {"close again", [](Controller& c) { c.closeShareWindows(); }, 0, false, 0, 1, 1},
        {"whiteboard window", [](Controller& c) { c.showWhiteboardWindow(); }, 1, false, 0, 1, 1},
        {"whiteboard window again", [](Controller& c) { c.showWhiteboardWindow(); }, 0, false, 0, 1, 1},
        {"whiteboard closed", [](Controller& c) { c.closeWhiteboardWindow(); }, 1, false, 0, 1, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        changes = 0;
        s.act(*controller);
        EXPECT_EQ(changes, s.events);
        EXPECT_EQ(controller->getState().shareWindowsShown, s.shown);
        EXPECT_EQ(controller->getState().shareWindowsMonitorIdx, s.monitor);
        EXPECT_EQ(count("capture.addListener"), s.additions);
        EXPECT_EQ(count("capture.removeListener"), s.removals);
    }
    controller->shutdown();
}

TEST_F(ShareWindowsControllerTest, WithoutTheDefaultCaptureMethodNothingIsShown) {
    highlightAllowed = false;
    controller->showShareWindows(0);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(controller->getState().shareWindowsShown);
    EXPECT_EQ(count("capture.addListener"), 0u);
    controller->shutdown();
}

// The missing capture is reported in the log, but it does not stop the state from changing to
// shown.
TEST_F(ShareWindowsControllerTest, AMissingCaptureIsLoggedAndTheWindowsStillOpen) {
    withCapture = false;
    controller->showShareWindows(0);
    EXPECT_TRUE(controller->getState().shareWindowsShown);
    EXPECT_TRUE(log.contains(Log::FLT, "No valid RZ capture feature found"));
    controller->shutdown();
}

TEST_F(ShareWindowsControllerTest, ImagesComeOnceASecondAndAtOnceAfterAShow) {
    std::vector<uint8_t> pixels;
    const VZScreenImage img = image(pixels, 4, 2, 16, 0, 0, 4, 2);
    controller->showShareWindows(0);
    EXPECT_TRUE(controller->isReadyForDC()) << "the first image comes at once";
    controller->onVZDCTImageCaptured(&img, 0);
    const struct {
        uint64_t advance;
        // The advances add up: readiness is checked 0, 999, 1000 and 1001 ms after the image.
        // Exactly 1000 is still too early, so the interval has to be exceeded, not just reached.
        bool ready;
    } steps[] = {{0, false}, {999, false}, {1, false}, {1, true}};
    for (const auto& s : steps) {
        now += s.advance;
        EXPECT_EQ(controller->isReadyForDC(), s.ready) << "after " << s.advance;
    }
    controller->onVZDCTImageCaptured(&img, 0);
    EXPECT_FALSE(controller->isReadyForDC());
    // The result is ignored; asking is what counts. The request reaches the controller through the
    // whiteboard it was given at startup.
    whiteboard->getWhiteboardSnapshot();
    EXPECT_TRUE(controller->isReadyForDC()) << "a snapshot request lets the next image through";
    controller->showShareWindows(1);
    // This image uses up the allowance gained so far, so the readiness checked below can only come
    // from the next change of monitor.
    controller->onVZDCTImageCaptured(&img, 0);
    controller->showShareWindows(0);
    EXPECT_TRUE(controller->isReadyForDC()) << "a new monitor lets the next image through";
    controller->shutdown();
}

TEST_F(ShareWindowsControllerTest, TwoImagesOfTheSameAreaSendOneEvent) {
    std::vector<uint8_t> pixels;
    const VZScreenImage a = image(pixels, 8, 8, 32, 1, 2, 7, 8);
    controller->showShareWindows(0);
    // Showing the windows raises an event of its own, which must not be counted with the images.
    changes = 0;
    controller->onVZDCTImageCaptured(&a, 0);
    controller->onVZDCTImageCaptured(&a, 0);
    // A null image is tolerated: it adds no event and leaves the area from the previous image in
    // place.
    controller->onVZDCTImageCaptured(nullptr, 0);
    loop.runPending();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(controller->getState().shareWindowsArea, (Controller::Rect{1, 2, 7, 8}));
    controller->closeShareWindows();
    EXPECT_EQ(controller->getState().shareWindowsArea, Controller::Rect());
    controller->shutdown();
}

// The capture reports the shared part in its monitor's own coordinates; the pages place the frame on the desktop.
TEST_F(ShareWindowsControllerTest, TheAreaLiesOnTheDesktopAtTheSharedMonitorsPlace) {
    cvn::testing::FakeMonitorsList monitors;
    monitors.push_back({"Left", 0, 0, 512, 768});
    monitors.push_back({"Right", 512, 0, 1024, 768});
    monitors.push_back({"Above left", -1280, -200, 0, 824});
    capture->monitorList = &monitors;
    // The monitor's left and top are added to both corners. For monitor 1 at (512, 0), 40 and 300
    // become 552 and 812. For monitor 2 at (-1280, -200), the corner (10, 20) becomes (-1270,
    // -180). An all-zero area is not shifted, otherwise it would read 512, 0, 512, 0.
    const struct {
        int32_t monitor;
        Controller::Rect captured;
        Controller::Rect shown;
    } cases[] = {
        {0, {0, 0, 512, 768}, {0, 0, 512, 768}},
        {1, {0, 0, 512, 768}, {512, 0, 1024, 768}},
        {1, {0, 0, 0, 0}, {0, 0, 0, 0}},  // nothing shared yet
        {2, {10, 20, 110, 220}, {-1270, -180, -1170, 20}},
        {1, {40, 50, 300, 400}, {552, 50, 812, 400}},
        {7, {0, 0, 640, 480}, {0, 0, 640, 480}},  // a monitor the capture does not list
    };
    std::vector<uint8_t> pixels;
    for (const auto& c : cases) {
        // Another index while shown moves the windows; a monitor shown afresh starts from the list again.
        if (c.monitor == 7) controller->closeShareWindows();
        controller->showShareWindows(c.monitor);
        const VZScreenImage img =
            image(pixels, 8, 8, 32, c.captured.left, c.captured.top, c.captured.right, c.captured.bottom);
        // The image is delivered without asking isReadyForDC first, so the clock need not advance
        // between cases.
        controller->onVZDCTImageCaptured(&img, 0);
        loop.runPending();
        const auto area = controller->getState().shareWindowsArea;
        EXPECT_EQ(area, c.shown) << "monitor " << c.monitor << ": " << area.left << "," << area.top << "," << area.right
                                 << "," << area.bottom;
    }
    controller->shutdown();
    // The capture belongs to the fixture and outlives this local list, so the pointer is cleared
    // before the list goes away.
    capture->monitorList = nullptr;
}

TEST_F(ShareWindowsControllerTest, AWideStrideSnapshotHoldsExactlyTheRows) {
    std::vector<uint8_t> pixels;
    // 3 pixels a row, 16 bytes apart: 4 surplus bytes each row.
    const VZScreenImage img = image(pixels, 3, 2, 16, 0, 0, 3, 2);
    controller->showShareWindows(0);
    std::optional<std::vector<uint8_t>> got;
    Snapshot meta;
    // The callback owns the pixel buffer and must release it with std::free. The bytes are copied
    // out first; meta keeps the stale pointer, so only its sizes may be read afterwards.
    controller->requestWhiteboardSnapshot([&](Snapshot s) {
        meta = s;
        got = std::vector<uint8_t>(s.pixels, s.pixels + s.size);
        std::free(s.pixels);
    });
    controller->onVZDCTImageCaptured(&img, 0);
    loop.runPending();
    // Stops the test here if no snapshot came, since the checks below dereference got.
    ASSERT_TRUE(got);
    EXPECT_EQ(meta.width, 3u);
    EXPECT_EQ(meta.height, 2u);
    EXPECT_EQ(meta.size, 24u);
    // Each row has 3 pixels of 4 bytes, so 12 bytes are kept out of 16: bytes 0 to 11, then 16 to
    // 27. Together they make the 24 bytes expected above.
    std::vector<uint8_t> expected(pixels.begin(), pixels.begin() + 12);
    expected.insert(expected.end(), pixels.begin() + 16, pixels.begin() + 28);
    EXPECT_EQ(*got, expected);

    got.reset();
    controller->onVZDCTImageCaptured(&img, 0);
    loop.runPending();
    EXPECT_FALSE(got) << "one snapshot per request";
    controller->shutdown();
}

TEST_F(ShareWindowsControllerTest, ADrawingToolGivesTheShareWindowTheMouseAndTheFocus) {
    windows.notifyWindowOpened("highlight", highlightHandle);
    windows.notifyWindowOpened("share", shareHandle);
    // The null handle does no harm here because the topmost service is given the window id, not
    // the handle.
    windows.notifyWindowOpened("si2s", nullptr);
    const auto opened = calls();
    EXPECT_NE(std::find(opened.begin(), opened.end(), "clickThrough highlight on"), opened.end());
    EXPECT_NE(std::find(opened.begin(), opened.end(), "captureHidden highlight on"), opened.end());
    EXPECT_EQ(std::find(opened.begin(), opened.end(), "captureHidden share on"), opened.end());
    EXPECT_NE(std::find(opened.begin(), opened.end(), "forceCapture share"), opened.end());
    EXPECT_EQ(opened.back(), "topmost si2s on");

    feature.presenter = true;
    RefObj::Ptr<WhiteBoard::Painter> painter(new WhiteBoard::LocalPainter(1, 5, 32, 32, 0xFFFFFFFF));
    whiteboard->screenSharingRequestedPainterReady(painter);
    // Each tail is the complete list of calls a step may add, in order. Changing from one drawing
    // tool to another repeats all three calls, choosing the same tool again adds none, and going
    // back to no tool restores click-through without touching the focus.
    const struct {
        Meeting::WhiteboardController::State::Tool tool;
        std::vector<std::string> tail;
    } steps[] = {
        {Meeting::WhiteboardController::State::Tool::Pen, {"level", "clickThrough share off", "focus share"}},
        {Meeting::WhiteboardController::State::Tool::Eraser, {"level", "clickThrough share off", "focus share"}},
        {Meeting::WhiteboardController::State::Tool::Eraser, {}},
        {Meeting::WhiteboardController::State::Tool::None, {"level", "clickThrough share on"}},
    };
    for (const auto& s : steps) {
        const auto before = calls().size();
        whiteboard->setTool(s.tool);
        // calls() returns a fresh copy, so the result is kept in a variable to make both iterators
        // below belong to the same vector.
        const auto after = calls();
        EXPECT_EQ(std::vector<std::string>(after.begin() + long(before), after.end()), s.tail);
    }
    windows.notifyWindowClosed("share", shareHandle);
    EXPECT_EQ(calls().back(), "clickThrough null on");
    controller->shutdown();
    EXPECT_EQ(calls().back(), "clickThrough null on");
    // The last line reads the same as before the shutdown, so this entry just ahead of it proves
    // that the shutdown wrote a new pair.
    EXPECT_EQ(calls()[calls().size() - 2], "level reset");
}

// Against a real capture thread (nothing to capture without a display): the controller outlives its last outside
// reference until the thread has confirmed the removal.
TEST_F(ShareWindowsControllerTest, TheCaptureThreadNeverCallsAGoneController) {
    // The value is copied into a string because the pointer from getenv may not stay valid once
    // the variable is removed.
    std::optional<std::string> display;
    if (const char* d = std::getenv("DISPLAY")) display = d;
    ::unsetenv("DISPLAY");
    VZDesktopCaptureThread* thread = VZDesktopCaptureThread::createInstance(nullptr, 20);
    thread->startDCT();
    make(thread);
    controller->showShareWindows(0);
    controller->closeShareWindows();
    controller->shutdown();
    // A weak reference watches without keeping the controller alive. After the fixture lets go, it
    // expires only when every other owner has done so too.
    const std::weak_ptr<Controller> watch = controller;
    controller.reset();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits for another thread, so it polls and leaves as soon as the object is gone; five seconds
    // is only the limit for a failing run.
    while (!watch.expired() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A non-fatal check, so that a failure still lets the thread be stopped and destroyed and
    // DISPLAY be restored for later tests in the process.
    EXPECT_TRUE(watch.expired()) << "the thread's removal drops the last reference";
    thread->stopDCT();
    VZDesktopCaptureThread::destroyInstance(thread);
    if (display) ::setenv("DISPLAY", display->c_str(), 1);
}

}  // namespace ShareWindowsControllerTestFile
