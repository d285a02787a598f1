#include "cvn_common/ASIO/Timer.h"

#include "ThrowKinds.h"
#include "cvn_common/ASIO/EventLoop.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Timers on a loop run by the test thread, with time moved by hand.
class TimerTest : public ::testing::Test {
protected:
    // Moves the clock and runs what became due (and what that posts).
    void advance(uint32_t ms) {
        clock.advance(ms);
        while (loop.safePoll(true)) {
        }
    }
    RefObj::Ptr<ASIO::Timer> makeTimer() { return RefObj::Ptr<ASIO::Timer>(new ASIO::Timer(loop.ioService())); }

    ASIO::EventLoop loop{false};
    cvn::testing::ManualTimerQueue clock{loop.ioService()};
};

}  // namespace

TEST_F(TimerTest, OneShotFiresOnceAtItsDelay) {
    auto timer = makeTimer();
    int fired = 0;
    timer->oneShot(500, [&] { ++fired; });
    advance(499);
    EXPECT_EQ(fired, 0);
    advance(1);
    EXPECT_EQ(fired, 1);
    for (int i = 0; i < 5; ++i) advance(500);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(clock.pendingWaits(), 0u);
}

TEST_F(TimerTest, RepeatingPeriodCountsFromTheEndOfTheCallback) {
    auto timer = makeTimer();
    std::vector<uint64_t> ticks;
    timer->start(100, [&] {
        ticks.push_back(clock.nowMs());
        clock.advance(30);  // A callback that takes 30 ms.
    });
    for (int i = 0; i < 40; ++i) advance(10);
    EXPECT_EQ(ticks, (std::vector<uint64_t>{100, 230, 360, 490}));
}

TEST_F(TimerTest, CallbackControlsWhatComesNext) {
    struct Case {
        const char* name;
        bool repeating;
        int action;  // 0: nothing, 1: stop, 2: oneShot(70) with a second callback, 3: start(50) with a second callback
        std::vector<uint64_t> firstTicks;
        std::vector<uint64_t> secondTicks;
    };
    const Case cases[] = {
        {"one-shot", false, 0, {100}, {}},
        {"repeating", true, 0, {100, 200, 300, 400}, {}},
        {"repeating stops itself", true, 1, {100}, {}},
        {"one-shot re-armed as one-shot", false, 2, {100}, {170}},
        {"repeating turned one-shot", true, 2, {100}, {170}},
        {"one-shot turned repeating", false, 3, {100}, {150, 200, 250, 300, 350, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto timer = makeTimer();
        const uint64_t base = clock.nowMs();
        std::vector<uint64_t> first, second;
        auto secondCallback = [&] { second.push_back(clock.nowMs() - base); };
        auto firstCallback = [&] {
            first.push_back(clock.nowMs() - base);
            if (c.action == 1) timer->stop();
            if (c.action == 2) timer->oneShot(70, secondCallback);
            if (c.action == 3) timer->start(50, secondCallback);
        };
        if (c.repeating)
            timer->start(100, firstCallback);
        else
            timer->oneShot(100, firstCallback);
        for (int i = 0; i < 40; ++i) advance(10);
        EXPECT_EQ(first, c.firstTicks);
        EXPECT_EQ(second, c.secondTicks);
        timer->stop();
        advance(1000);
    }
}

TEST_F(TimerTest, RestartReplacesThePendingWait) {
    auto timer = makeTimer();
    std::vector<const char*> fired;
    timer->oneShot(100, [&] { fired.push_back("old"); });
    advance(50);
    timer->oneShot(100, [&] { fired.push_back("new"); });
    advance(50);
    EXPECT_TRUE(fired.empty());
    advance(50);
    EXPECT_EQ(fired, (std::vector<const char*>{"new"}));
}

TEST_F(TimerTest, RestartDropsACompletionAlreadyQueued) {
    // Both waits run out together; the first callback re-arms the second timer while that timer's completion is
    // already queued behind it.
    auto first = makeTimer();
    auto second = makeTimer();
    std::vector<std::pair<const char*, uint64_t>> fired;
    first->oneShot(100, [&] {
        fired.push_back({"first", clock.nowMs()});
        second->oneShot(100, [&] { fired.push_back({"second re-armed", clock.nowMs()}); });
    });
    second->oneShot(100, [&] { fired.push_back({"second original", clock.nowMs()}); });
    advance(100);
    advance(100);
    EXPECT_EQ(fired, (std::vector<std::pair<const char*, uint64_t>>{{"first", 100}, {"second re-armed", 200}}));
}

TEST_F(TimerTest, StopCancelsAndTimerCanStartAgain) {
    auto timer = makeTimer();
    int fired = 0;
    timer->start(100, [&] { ++fired; });
    advance(60);
    timer->stop();
    advance(1000);
    EXPECT_EQ(fired, 0);
    timer->start(100, [&] { ++fired; });
    advance(100);
    EXPECT_EQ(fired, 1);
}

TEST_F(TimerTest, CallbackExceptionsAreLoggedAndTimerGoesOn) {
    struct Case {
        ThrowKind kind;
        const char* text;
        uint32_t level;
        const char* logged;  // Boost's report spans lines: its start is checked.
    };
    const Case cases[] = {
        {ThrowKind::Boost, "boost tick", Log::FLT, "Boost exception in timer callback: "},
        {ThrowKind::Engine, "engine tick", Log::PNC, "Exception in timer callback: engine tick"},
        {ThrowKind::Standard, "std tick", Log::PNC, "Exception in timer callback: std tick"},
        {ThrowKind::Unknown, "", Log::FLT, "Unknown exception in timer callback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        cvn::testing::LogCapture capture;
        auto timer = makeTimer();
        int fired = 0;
        timer->start(100, [&] {
            ++fired;
            throwKind(c.kind, c.text);
        });
        advance(100);
        advance(100);
        EXPECT_EQ(fired, 2);
        bool found = false;
        for (const auto& line : capture.lines())
            if (line.level == c.level && line.text.rfind(c.logged, 0) == 0 &&
                line.text.find(c.text) != std::string::npos)
                found = true;
        EXPECT_TRUE(found);
        timer->stop();
    }
}

TEST_F(TimerTest, PendingTimerOutlivesItsOwnerAndReleasesItsCallback) {
    auto token = std::make_shared<int>(0);
    bool fired = false;
    {
        auto timer = makeTimer();
        timer->oneShot(100, [token, &fired] { fired = true; });
    }
    EXPECT_EQ(token.use_count(), 2);
    advance(100);
    EXPECT_TRUE(fired);
    EXPECT_EQ(token.use_count(), 1);
}

TEST(TimerSteadyClockTest, FiresOnTheProcessorThread) {
    ASIO::Processor processor("TIMERS");
    processor.start();
    processor.wait4Run();
    std::promise<std::thread::id> fired;
    RefObj::Ptr<ASIO::Timer> timer(new ASIO::Timer(processor.ioService()));
    boost::asio::post(processor.ioService(),
                      [&] { timer->oneShot(1, [&] { fired.set_value(std::this_thread::get_id()); }); });
    auto result = fired.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(result.get(), std::this_thread::get_id());
    processor.stop(true);
}

// An owner that arms its timer under its own lock from another thread, right as the io thread finishes the
// previous one-shot's tick: the new wait must survive that tick's end.
TEST(TimerThreadsTest, ArmingUnderTheOwnersLockRacesTheEndOfATick) {
    ASIO::Processor processor("TIMERS");
    processor.start();
    processor.wait4Run();
    cvn::testing::ManualTimerQueue clock(processor.ioService());
    RefObj::Ptr<ASIO::Timer> timer(new ASIO::Timer(processor.ioService()));
    std::mutex owner;
    int fired = 0;  // Guarded by owner.
    const auto firedCount = [&] {
        std::lock_guard<std::mutex> guard(owner);
        return fired;
    };
    const auto waitFired = [&](int count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (firedCount() < count) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    };
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        {
            std::lock_guard<std::mutex> guard(owner);
            timer->oneShot(100, [&] {
                std::lock_guard<std::mutex> inner(owner);
                ++fired;
            });
        }
        clock.advance(100);
        // The callback has run; the tick may still be ending on the io thread while the owner re-arms.
        ASSERT_TRUE(waitFired(2 * round + 1));
        {
            std::lock_guard<std::mutex> guard(owner);
            timer->oneShot(100, [&] {
                std::lock_guard<std::mutex> inner(owner);
                ++fired;
            });
        }
        clock.advance(100);
        ASSERT_TRUE(waitFired(2 * round + 2));
    }
    processor.stop(true);
}
