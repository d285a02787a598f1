#include "cvn_common/ASIO/EventLoop.h"

#include "ThrowKinds.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

bool hasLine(const cvn::testing::LogCapture& capture, uint32_t level, const std::string& text) {
    for (const auto& line : capture.lines())
        if (line.level == level && line.text == text) return true;
    return false;
}

}  // namespace

TEST(EventLoopTest, SafePollAndRunOneLogHandlerExceptions) {
    struct Case {
        ThrowKind kind;
        bool runOne;
        const char* text;
        const char* logged;  // Whole line, or its start for Boost's multi-line report.
    };
    const Case cases[] = {
        {ThrowKind::Engine, false, "engine poll", "Unhandled exception in IO Service: engine poll"},
        {ThrowKind::Standard, false, "std poll", "Unhandled exception in IO Service: std poll"},
        {ThrowKind::Boost, false, "boost poll", "Unhandled boost exception in IO Service: "},
        {ThrowKind::Unknown, false, "", "Unhandled UNKNOWN exception in IO Service"},
        {ThrowKind::Standard, true, "std run one", "Unhandled exception in IO Service: std run one"},
        {ThrowKind::Boost, true, "boost run one", "Unhandled boost exception in IO Service: "},
        {ThrowKind::Unknown, true, "", "Unhandled UNKNOWN exception in IO Service"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        cvn::testing::LogCapture capture;
        ASIO::EventLoop loop(false);
        bool nextRan = false;
        boost::asio::post(loop.ioService(), [&] { throwKind(c.kind, c.text); });
        boost::asio::post(loop.ioService(), [&] { nextRan = true; });

        if (c.runOne) {
            loop.safeRunOne(false);
        } else {
            EXPECT_TRUE(loop.safePoll(false));
        }
        EXPECT_FALSE(nextRan);
        bool found = false;
        for (const auto& line : capture.lines())
            if (line.level == Log::FLT && line.text.rfind(c.logged, 0) == 0 &&
                line.text.find(c.text) != std::string::npos)
                found = true;
        EXPECT_TRUE(found);

        EXPECT_TRUE(loop.safePoll(false));
        EXPECT_TRUE(nextRan);
        EXPECT_FALSE(loop.safePoll(false));
    }
}

TEST(EventLoopTest, RestartSwitchClearsAStop) {
    ASIO::EventLoop loop(false);
    int ran = 0;
    loop.stopLoop();
    boost::asio::post(loop.ioService(), [&] { ++ran; });
    EXPECT_FALSE(loop.safePoll(false));
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(loop.safePoll(true));
    EXPECT_EQ(ran, 1);
}

TEST(EventLoopTest, DoLoopWithoutIdleHolderEndsWhenOutOfWorkAndSurvivesThrows) {
    cvn::testing::LogCapture capture;
    ASIO::EventLoop loop(false);
    std::vector<int> order;
    boost::asio::post(loop.ioService(), [&] { order.push_back(1); });
    boost::asio::post(loop.ioService(), [&] { throwKind(ThrowKind::Standard, "in the middle"); });
    boost::asio::post(loop.ioService(), [&] {
        order.push_back(2);
        boost::asio::post(loop.ioService(), [&] { order.push_back(3); });
    });

    loop.doLoop();

    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(hasLine(capture, Log::FLT, "Error in EventLoop::doLoop() - in the middle"));
    EXPECT_TRUE(hasLine(capture, Log::DBG, "All tasks completed for EventLoop"));
}

TEST(EventLoopTest, IdleHolderKeepsLoopUntilStopLoop) {
    struct Case {
        const char* name;
        bool stopFirst;  // stopLoop before doLoop starts must still end it.
    };
    const Case cases[] = {{"stop while running", false}, {"stop before the loop", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture capture;
        ASIO::EventLoop loop(true);
        if (c.stopFirst) loop.stopLoop();
        std::promise<void> ran;
        boost::asio::post(loop.ioService(), [&] { ran.set_value(); });
        std::thread thread([&] { loop.doLoop(); });

        if (!c.stopFirst) {
            // Out of posted work, the loop keeps waiting.
            ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
            EXPECT_TRUE(hasLine(capture, Log::DBG, "EventLoop::setupIdleHolder ..."));
        }
        loop.stopLoop();
        thread.join();
        EXPECT_FALSE(capture.contains(Log::PNC, "idle holder lost"));
    }
}

TEST(EventLoopTest, ArmingTheIdleHolderAgainLeavesOneWait) {
    ASIO::EventLoop loop(true);
    loop.setupIdleHolder();
    loop.setupIdleHolder();
    // The first wait completes as cancelled and must not arm again.
    EXPECT_EQ(loop.ioService().poll_one(), 1u);
    EXPECT_EQ(loop.ioService().poll_one(), 0u);
}

TEST(EventLoopTest, RunningInThisThreadOnlyInsideTheLoop) {
    ASIO::EventLoop loop(false);
    bool inside = false;
    boost::asio::post(loop.ioService(), [&] { inside = loop.runningInThisThread(); });
    loop.doLoop();
    EXPECT_TRUE(inside);
    EXPECT_FALSE(loop.runningInThisThread());
}
