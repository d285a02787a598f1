#include "cvn_vzcapture/VZDesktopCaptureThread.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/StreamTesting.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace desktop_capture_test {
namespace {

// Threads of this process with that name, as the kernel lists them.
int capturingThreads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "VZDCT") ++count;
    }
    return count;
}

class CountingListener : public VZDesktopCaptureThread::Listener {
public:
    void onVZDCTStarted() override { ++started; }
    void onVZDCTStoped() override { ++stopped; }
    void onVZDCTImageCaptured(VZScreenImage const*, unsigned) override {}
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
};

// Unsets a variable for the test's length.
class WithoutEnv {
public:
    explicit WithoutEnv(const char* name) : m_name(name) {
        if (const char* value = std::getenv(name)) m_saved = value;
        unsetenv(name);
    }
    ~WithoutEnv() {
        if (m_saved) setenv(m_name, m_saved->c_str(), 1);
    }

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

bool ticksPass(int32_t from, int32_t count, std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) {
    boost::asio::io_context idle;
    return cvn::testing::runUntil(
        idle, [&] { return VZDesktopCaptureThread::tickCount() >= from + count; }, bound);
}

TEST(DesktopCaptureThreadTest, TicksOnlyBetweenStartAndStopAndNeverStartsTwice) {
    WithoutEnv display("DISPLAY");
    WithoutEnv wayland("WAYLAND_DISPLAY");
    cvn::testing::LogCapture log;
    CountingListener listener;
    VZDesktopCaptureThread* thread = VZDesktopCaptureThread::createInstance(&listener, 40);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(capturingThreads(), 0);
    EXPECT_EQ(listener.started, 0);

    thread->startDCT();
    EXPECT_EQ(capturingThreads(), 1);
    EXPECT_TRUE(ticksPass(VZDesktopCaptureThread::tickCount(), 2));
    EXPECT_THROW(
        {
            try {
                thread->startDCT();
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "LinuxDesktopCaptureThread::startDCT() - already started");
                throw;
            }
        },
        Exception);

    thread->stopDCT();
    EXPECT_EQ(capturingThreads(), 0);
    EXPECT_EQ(listener.started, 1);
    EXPECT_EQ(listener.stopped, 1);
    EXPECT_TRUE(log.contains(Log::INF, "Starting ..."));
    EXPECT_TRUE(log.contains(Log::INF, "FINISHED."));
    const int32_t frozen = VZDesktopCaptureThread::tickCount();
    EXPECT_FALSE(ticksPass(frozen, 1, std::chrono::milliseconds(200))) << "a stopped thread ticked";

    // Stopped for good: no second life, and a second stop is harmless.
    EXPECT_THROW(thread->startDCT(), Exception);
    thread->stopDCT();
    EXPECT_EQ(listener.stopped, 1);

    // Another holder keeps the object past the creator's release.
    RefObj::Ptr<VZDesktopCaptureThread> holder(thread, true);
    VZDesktopCaptureThread::destroyInstance(thread);
    EXPECT_EQ(holder->refCount(), 1);
    VZDesktopCaptureThread::destroyInstance(nullptr);
}

TEST(DesktopCaptureThreadTest, ReleasingARunningThreadStopsItFirst) {
    cvn::testing::LogCapture log;
    CountingListener listener;
    VZDesktopCaptureThread* thread = VZDesktopCaptureThread::createInstance(&listener, 1);
    thread->startDCT();
    VZDesktopCaptureThread::destroyInstance(thread);
    EXPECT_EQ(capturingThreads(), 0);
    EXPECT_EQ(listener.stopped, 1);
    EXPECT_TRUE(log.contains(Log::FLT, "destroyed while running"));
}

}  // namespace
}  // namespace desktop_capture_test
