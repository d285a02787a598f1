#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Protocols/AppDebugPlugin.h"
#include "cvn_common/Utils/IBuffer.h"
#include "cvn_platform_screencapture/TestScreenSource.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_testing/XvfbServer.h"
#include "cvn_vzcapture/VZDCTDbgPlugin.h"
#include "cvn_vzcapture/VZDesktopCapture.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <X11/Xlib.h>
#include <cstdlib>
#include <optional>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace desktop_capture_listeners_test {
namespace {

// Counts the captures of the facade's engine.
class CountingEngine final : public IVZCapture {
public:
    explicit CountingEngine(std::atomic<int>* captures) : IVZCapture(4, false), m_captures(captures) {
        m_image.width = m_image.height = 1;
    }
    VZScreenImage const* captureScreen(SharedItemsList*, SILConfig*) override {
        ++*m_captures;
        return &m_image;
    }

private:
    std::atomic<int>* m_captures;
    VZScreenImage m_image;
};

// What one listener was told, in order.
class RecordingListener : public VZDesktopCaptureThread::Listener {
public:
    explicit RecordingListener(std::vector<std::string>* log, std::string name, SILConfig* config = nullptr)
        : Listener(config), m_log(log), m_name(std::move(name)) {}
    bool isReadyForDC() override { return ready; }
    void onVZDCLAdded() override { ++added; }
    void onVZDCLRemoved() override { ++removed; }
    void onVZDCTImageWillCpature() override { m_log->push_back(m_name + " will"); }
    void onVZDCTImageCaptured(VZScreenImage const* image, unsigned) override {
        m_log->push_back(m_name + (image ? " image" : " null"));
        last = image;
    }
    std::atomic<bool> ready{true};
    std::atomic<int> added{0};
    std::atomic<int> removed{0};
    VZScreenImage const* last = nullptr;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

class DesktopCaptureListenersTest : public ::testing::Test {
protected:
    void SetUp() override {
        VZDesktopCapture::setSourceFactoryForTesting(
            [] { return std::make_unique<cvn::screencapture::TestScreenSource>(); });
        VZDesktopCapture::EngineFactory engines;
        engines.engines = {{4, 0}};
        engines.create = [this](MonitorInfo const&, unsigned, bool) { return new CountingEngine(&captures); };
        VZDesktopCapture::setEngineFactoryForTesting(engines);
        thread = VZDesktopCaptureThread::createInstance(nullptr, 40);
    }
    void TearDown() override {
        thread->stopDCT();
        VZDesktopCaptureThread::destroyInstance(thread);
        VZDesktopCapture::setSourceFactoryForTesting({});
        VZDesktopCapture::setEngineFactoryForTesting({});
    }

    // Listeners of a thread that is not started, registered by running the posted registration here.
    VZDesktopCaptureThread* thread = nullptr;
    std::atomic<int> captures{0};
    std::vector<std::string> log;
};

TEST_F(DesktopCaptureListenersTest, ListenersOfOneSelectionShareOneCapture) {
    struct Case {
        const char* what;
        bool secondOwnSelection;
        bool firstReady;
        int captures;
        int willCaptures;
    };
    const Case cases[] = {
        {"same selection", false, true, 1, 2},
        {"different selections", true, true, 2, 2},  // the second capture sends no second notice
        {"first not ready", false, false, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        captures = 0;
        // One listener given at creation, the other registered on the running thread.
        RecordingListener a(&log, "a");
        a.ready = c.firstReady;
        VZDesktopCaptureThread* t = VZDesktopCaptureThread::createInstance(&a, 40);
        RecordingListener b(&log, "b", c.secondOwnSelection ? t->capture()->createNewConfig() : nullptr);
        t->startDCT();
        t->addListener(&b);
        // Registration runs on the capture thread; wait for it, then stop ticking there and tick here.
        boost::asio::io_context idle;
        ASSERT_TRUE(cvn::testing::runUntil(
            idle, [&] { return b.added == 1; }, std::chrono::seconds(5)));
        t->stopDCT();
        captures = 0;
        log.clear();
        const int32_t before = VZDesktopCaptureThread::captureCount();
        t->tickForTesting();
        EXPECT_EQ(captures, c.captures);
        int will = 0;
        for (const auto& line : log) will += line.find(" will") != std::string::npos;
        EXPECT_EQ(will, c.willCaptures);
        if (c.firstReady) {
            EXPECT_EQ(VZDesktopCaptureThread::captureCount() - before, 2);
            if (!c.secondOwnSelection) {
                EXPECT_EQ(a.last, b.last);
            }
        } else {
            EXPECT_EQ(a.last, nullptr);
        }
        VZDesktopCaptureThread::destroyInstance(t);
    }
}

TEST_F(DesktopCaptureListenersTest, TheEngineGoesAfter401IdleTicks) {
    RecordingListener a(&log, "a");
    VZDesktopCaptureThread* t = VZDesktopCaptureThread::createInstance(&a, 40);
    t->tickForTesting();
    EXPECT_EQ(t->capture()->currentEngine(), 4u);
    a.ready = false;
    cvn::testing::LogCapture lines;
    for (int i = 0; i < 400; ++i) t->tickForTesting();
    EXPECT_EQ(t->capture()->currentEngine(), 4u);
    EXPECT_FALSE(lines.contains(Log::DBG, "VZDCT reset capture engine by idle ..."));
    t->tickForTesting();
    EXPECT_EQ(t->capture()->currentEngine(), kNoCaptureEngine);
    EXPECT_TRUE(lines.contains(Log::DBG, "VZDCT reset capture engine by idle ..."));
    // A ready listener brings it back.
    a.ready = true;
    t->tickForTesting();
    EXPECT_EQ(t->capture()->currentEngine(), 4u);
    VZDesktopCaptureThread::destroyInstance(t);
}

TEST_F(DesktopCaptureListenersTest, PostedCallsFollowTheThreadsLife) {
    RecordingListener a(&log, "a");
    EXPECT_THROW(thread->postCall([] {}), std::runtime_error);
    EXPECT_THROW(thread->addListener(&a), std::runtime_error);
    thread->startDCT();
    boost::asio::io_context idle;
    // Told each time, whether or not the set changed.
    thread->addListener(&a);
    thread->addListener(&a);
    thread->removeListener(&a);
    thread->removeListener(&a);
    ASSERT_TRUE(cvn::testing::runUntil(
        idle, [&] { return a.removed == 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(a.added, 2);
    std::atomic<bool> ran{false};
    thread->postCall([&] { ran = true; });
    ASSERT_TRUE(cvn::testing::runUntil(
        idle, [&] { return ran.load(); }, std::chrono::seconds(5)));
    thread->stopDCT();
    thread->addListener(&a);  // dropped
    EXPECT_EQ(a.added, 2);
    EXPECT_THROW(thread->startDCT(), Exception);
}

// Captures that take their time on the test clock and sum their parts' times into the image, as the X11 engine
// does; the call numbered `failing` (from 1) gives no image.
class TimedEngine final : public IVZCapture {
public:
    TimedEngine(uint64_t* now, std::vector<unsigned> costs, int failing)
        : IVZCapture(4, false), m_now(now), m_costs(std::move(costs)), m_failing(failing) {
        m_image.width = m_image.height = 1;
        // A failure reaches the thread rather than making the facade try another engine.
        m_keepOnFailure = true;
    }
    VZScreenImage const* captureScreen(SharedItemsList*, SILConfig*) override {
        const unsigned call = ++m_calls;
        *m_now += m_costs[(call - 1) % m_costs.size()];
        if (int(call) == m_failing) return nullptr;
        m_image.grabUs += 10 * call;
        m_image.mapUs += 20 * call;
        m_image.clipUs += 30 * call;
        m_image.samples += 1;
        return &m_image;
    }

private:
    uint64_t* m_now;
    std::vector<unsigned> m_costs;
    int m_failing;
    unsigned m_calls = 0;
    VZScreenImage m_image;
};

// What the console's plug-ins write.
class ConsoleText final : public Protocols::AppDebugPlugins::Transport {
public:
    void sendRaw(ASIO::IOStream*, const char* data, size_t length) override { text.append(data, length); }
    void sendBuffer(ASIO::IOStream*, Utils::IBuffer* buffer) override {
        text.append(reinterpret_cast<const char*>(buffer->bufferData()), buffer->bufferSize());
        buffer->destroyBuffer();
    }
    void cmdStarted(ASIO::IOStream*) override {}
    void cmdResult(ASIO::IOStream*, const std::string&) override {}
    std::string text;
};

class DesktopCaptureStatisticsTest : public DesktopCaptureListenersTest {
protected:
    void SetUp() override {
        DesktopCaptureListenersTest::SetUp();
        VZDesktopCaptureThread::resetStatisticsForTesting();
        VZDesktopCaptureThread::setClockForTesting([this] { return now; });
        VZDesktopCapture::EngineFactory engines;
        engines.engines = {{4, 0}};
        engines.create = [this](MonitorInfo const&, unsigned, bool) { return new TimedEngine(&now, {5, 7, 9}, 2); };
        VZDesktopCapture::setEngineFactoryForTesting(engines);
        Protocols::AppDebugPlugins::setTransport(&console);
    }
    void TearDown() override {
        Protocols::AppDebugPlugins::setTransport(nullptr);
        VZDesktopCaptureThread::setClockForTesting({});
        VZDesktopCaptureThread::resetStatisticsForTesting();
        DesktopCaptureListenersTest::TearDown();
    }
    // The report lines logged since the capture began, each without its line end.
    static std::vector<std::string> reports(const cvn::testing::LogCapture& lines) {
        std::vector<std::string> found;
        for (const auto& line : lines.lines())
            if (line.level == Log::EVT && line.text.find("VZ capture stats: ") != std::string::npos)
                found.push_back(line.text);
        return found;
    }
    std::string runCommand(VZDCT_DbgPlugin& plugin, const char* command, bool* handled) {
        console.text.clear();
        *handled = plugin.appDbgRunCommand(reinterpret_cast<ASIO::IOStream*>(&console), Utils::EString(command), {});
        return console.text;
    }

    // Far from the process clock's values that earlier reports may have left.
    uint64_t now = 100000000;
    ConsoleText console;
};

TEST_F(DesktopCaptureStatisticsTest, ReportsEveryThirtySecondsOfCaptureTime) {
    RecordingListener a(&log, "a");
    VZDesktopCaptureThread* t = VZDesktopCaptureThread::createInstance(&a, 40);
    cvn::testing::LogCapture lines;
    const uint64_t start = now;
    t->tickForTesting();  // 5 ms; the first report
    ASSERT_EQ(reports(lines).size(), 1u);
    EXPECT_EQ(reports(lines)[0],
              "VZ capture stats: \r\n"
              "    Viziano DCT total ticks                         : 1\r\n"
              "    Viziano DCT idle  ticks                         : 0\r\n"
              "    Viziano DCT snapshots success                   : 1\r\n"
              "    Viziano DCT snapshots failed                    : 0\r\n"
              "    Viziano DCT balance valued                      : 1\r\n"
              "    Viziano DCT snapshot time [min/avg/max, last] ms: 5/5/5, 5\r\n"
              "    Viziano DCT snapshot parts (grab, map, clip)  us: 10,20,30");

    now = start + 100;
    t->tickForTesting();  // fails (7 ms): counted, not timed
    now = start + 29999;
    t->tickForTesting();  // 9 ms, started one ms short of the period
    EXPECT_EQ(reports(lines).size(), 1u);
    now = start + 30000;
    t->tickForTesting();  // 5 ms, the period reached at its start
    ASSERT_EQ(reports(lines).size(), 2u);
    // The parts are the averages since the last report only: calls 3 and 4 (call 1 went into the first).
    EXPECT_EQ(reports(lines)[1],
              "VZ capture stats: \r\n"
              "    Viziano DCT total ticks                         : 4\r\n"
              "    Viziano DCT idle  ticks                         : 0\r\n"
              "    Viziano DCT snapshots success                   : 3\r\n"
              "    Viziano DCT snapshots failed                    : 1\r\n"
              "    Viziano DCT balance valued                      : 1\r\n"
              "    Viziano DCT snapshot time [min/avg/max, last] ms: 5/6/9, 5\r\n"
              "    Viziano DCT snapshot parts (grab, map, clip)  us: 35,70,105");
    ASSERT_NE(a.last, nullptr);
    EXPECT_EQ(a.last->samples, 0u) << "the report takes the engine's sums";
    EXPECT_EQ(a.last->grabUs, 0u);

    // The console shows the same figures, with the parts as of that report.
    VZDCT_DbgPlugin plugin;
    bool handled = false;
    now += 30;
    t->tickForTesting();  // 7 ms, no report
    EXPECT_EQ(runCommand(plugin, "vzdct_stat", &handled),
              "Viziano DCT total ticks                        : 5\r\n"
              "Viziano DCT idle  ticks                        : 0\r\n"
              "Viziano DCT snapshots success                  : 4\r\n"
              "Viziano DCT snapshots failed                   : 1\r\n"
              "Viziano DCT balance valued                     : 0\r\n"
              "Viziano DCT snapshot time [min/avg/max | last] : 5/6/9 | 7\r\n"
              "Viziano DCT snapshot parts (grab, map, clip) us: 35,70,105\r\n");
    EXPECT_TRUE(handled);
    VZDesktopCaptureThread::destroyInstance(t);
}

TEST_F(DesktopCaptureStatisticsTest, ConsoleKnowsOnlyItsOneCommand) {
    VZDCT_DbgPlugin plugin;
    plugin.appDbgShowSupportedCommands(reinterpret_cast<ASIO::IOStream*>(&console));
    EXPECT_EQ(console.text,
              "  --- Viziano Capture Thread plugin commands ---\r\n"
              "  vzdct_stat - Show Viziano Capture Thread statistic\r\n");
    for (const char* other : {"vzdct_stat ", "vzdct_sta", "VZDCT_STAT", "vzdct_statx", ""}) {
        SCOPED_TRACE(other);
        bool handled = true;
        EXPECT_EQ(runCommand(plugin, other, &handled), "");
        EXPECT_FALSE(handled);
    }
    // Idle ticks show the current run of them.
    RecordingListener a(&log, "a");
    a.ready = false;
    VZDesktopCaptureThread* t = VZDesktopCaptureThread::createInstance(&a, 40);
    for (int i = 0; i < 3; ++i) t->tickForTesting();
    bool handled = false;
    const std::string text = runCommand(plugin, "vzdct_stat", &handled);
    EXPECT_NE(text.find("Viziano DCT idle  ticks                        : 3\r\n"), std::string::npos) << text;
    VZDesktopCaptureThread::destroyInstance(t);
}

// The width and height in a PNG's header.
std::pair<uint32_t, uint32_t> pngSize(const std::vector<uint8_t>& png) {
    if (png.size() < 24) return {0, 0};
    auto be = [&](size_t at) {
        return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
    };
    return {be(16), be(20)};
}

// A cursor of that size on the root window of the display.
void defineCursor(Display* d, unsigned width, unsigned height) {
    const Window root = DefaultRootWindow(d);
    std::vector<char> bits(size_t((width + 7) / 8) * height, char(0xFF));
    const Pixmap shape = XCreateBitmapFromData(d, root, bits.data(), width, height);
    XColor fg{}, bg{};
    fg.red = fg.green = fg.blue = 0xFFFF;
    const Cursor cursor = XCreatePixmapCursor(d, shape, shape, &fg, &bg, 1, 1);
    XDefineCursor(d, root, cursor);
    XFreePixmap(d, shape);
    XFreeCursor(d, cursor);
    XSync(d, False);
}

TEST(DesktopCaptureCursorTest, ReportsThePointerOnTheCapturedMonitorAndItsShape) {
    cvn::testing::XvfbServer xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(&error)) << error;
    std::optional<std::string> saved;
    if (const char* d = std::getenv("DISPLAY")) saved = d;
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    Display* d = XOpenDisplay(xvfb.display().c_str());
    ASSERT_TRUE(d);
    VZDesktopCaptureThread* t = VZDesktopCaptureThread::createInstance(nullptr, 40);
    defineCursor(d, 10, 20);
    XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, 321, 123);
    XSync(d, False);

    CursorInfo info;
    t->getCursorInfo(info);
    EXPECT_EQ(info.x, 321);
    EXPECT_EQ(info.y, 123);
    EXPECT_TRUE(info.shapeChanged);  // no shape fetched yet
    CursorShapeInfo shape;
    t->getCursorShape(shape);
    EXPECT_EQ(pngSize(shape.png), std::make_pair(10u, 20u));
    EXPECT_EQ(shape.hotX, 1);
    t->getCursorInfo(info);
    EXPECT_FALSE(info.shapeChanged);
    // A text beam far taller than wide is cut to one and a half times its width.
    defineCursor(d, 4, 30);
    t->getCursorInfo(info);
    EXPECT_TRUE(info.shapeChanged);
    t->getCursorShape(shape);
    EXPECT_EQ(pngSize(shape.png), std::make_pair(4u, 6u));

    VZDesktopCaptureThread::destroyInstance(t);
    XCloseDisplay(d);
    if (saved) {
        ::setenv("DISPLAY", saved->c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

}  // namespace
}  // namespace desktop_capture_listeners_test
