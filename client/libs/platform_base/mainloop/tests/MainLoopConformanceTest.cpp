/*
 * Checks that the GLib and test backends keep the same promises: posts run in order and never
 * inline, timers repeat until removed, a quit ends one run, nested loops work and exceptions do
 * not stop the loop. The fixture gives each parameterized test a fresh loop and a log sink that
 * records lines for later checks. Test bodies usually post work or add timers first, then call
 * run(), which blocks until some callback or thread asks to quit. The last tests drive the manual
 * clock and queue of the test backend directly.
 */
#include "cvn_platform_mainloop/LogSink.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cvn::mainloop {
namespace {

struct Backend {
    const char* name;
    std::unique_ptr<MainLoop> (*create)();
};

// The loop's lines, as the composition root's sink would receive them.
struct SinkLines {
    // Lines and lock are statics because the sink is a plain function without a context argument.
    // The lock lets lines be logged from one thread while another reads them.
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<LogLevel, std::string>>& lines() {
        static std::vector<std::pair<LogLevel, std::string>> l;
        return l;
    }
    static void sink(LogLevel level, const char* line) {
        std::lock_guard<std::mutex> guard(lock());
        lines().emplace_back(level, line);
    }
    static bool contains(LogLevel level, const std::string& text) {
        std::lock_guard<std::mutex> guard(lock());
        for (const auto& [l, line] : lines())
            if (l == level && line.find(text) != std::string::npos) return true;
        return false;
    }
};

// Short periods keep the GLib runs brief; the test backend jumps its clock instead.
constexpr Duration kShortPeriod{5};

class MainLoopConformanceTest : public ::testing::TestWithParam<Backend> {
protected:
    // The old lines are cleared and the sink is installed before the loop is made, so whatever the
    // backend logs while starting is recorded for this test alone.
    void SetUp() override {
        {
            std::lock_guard<std::mutex> guard(SinkLines::lock());
            SinkLines::lines().clear();
        }
        setLogSink(&SinkLines::sink);
        loop = GetParam().create();
    }
    // The loop goes first, while the sink is still installed, so lines logged during its
    // destruction are kept too. A test that has already reset the loop is fine here, as a second
    // reset does nothing.
    void TearDown() override {
        loop.reset();
        setLogSink(nullptr);
    }

    std::unique_ptr<MainLoop> loop;
};

TEST_P(MainLoopConformanceTest, PostRunsLaterInOrderNeverInline) {
    std::vector<int> ran;
    post_to_main_thread([&] {
        ran.push_back(1);
        // Posted from the main thread, inside a posted function: still queued behind what is already there.
        post_to_main_thread([&] { ran.push_back(3); });
        EXPECT_EQ(ran.size(), 1u);
    });
    post_to_main_thread([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    // Posting the quit from inside a post puts it behind the 3. The queue starts as 1, 2, this
    // function; running 1 appends 3, and running this one appends the quit, so the order is 1, 2,
    // 3, quit.
    post_to_main_thread([&] { post_to_main_thread([&] { loop->quit(); }); });
    loop->run();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_P(MainLoopConformanceTest, KeepsFifoOrderAcrossThreeThreads) {
    constexpr int kPerThread = 300;
    constexpr int kThreads = 3;
    std::mutex postMutex;
    int nextTicket = 0;
    std::vector<int> ran;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                // The ticket is taken in the same critical section as the post, so ticket order is post order.
                std::lock_guard<std::mutex> guard(postMutex);
                const int ticket = nextTicket++;
                // The ticket is captured by value because the local is gone by the time the
                // function runs. The vector needs no lock, since it is touched by the main thread
                // alone until run() returns.
                post_to_main_thread([&, ticket] {
                    EXPECT_TRUE(isMainThread());
                    ran.push_back(ticket);
                    // The 900th function asks for the quit, so by then all three threads have made
                    // their last post and the joins below cannot wait on the loop.
                    if (ran.size() == kPerThread * kThreads) loop->quit();
                });
            }
        });
    }
    loop->run();
    for (auto& t : threads) t.join();
    ASSERT_EQ(ran.size(), size_t(kPerThread * kThreads));
    for (int i = 0; i < kPerThread * kThreads; ++i) ASSERT_EQ(ran[i], i);
}

// Bursts from another thread, each posted once the loop has drained the one before and gone back to sleep: the
// first post of every burst finds the queue empty and must wake the loop, the others ride on that wake.
TEST_P(MainLoopConformanceTest, EveryBurstIntoADrainedQueueRunsPromptly) {
    constexpr int kRounds = 40;
    constexpr int kBurst = 3;
    std::atomic<int> ran{0};
    std::atomic<int> lateRound{-1};
    std::thread poster([&] {
        for (int round = 0; round < kRounds && lateRound < 0; ++round) {
            for (int i = 0; i < kBurst; ++i) post_to_main_thread([&] { ++ran; });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // Waits for the running total: after round 0 it must reach 3, after round 1 it must
            // reach 6, and so on to 120.
            while (ran < (round + 1) * kBurst) {
                if (std::chrono::steady_clock::now() > deadline) {
                    // A late burst ends the outer loop as well, so the quit below is still reached
                    // and the test fails with a message instead of hanging. The 5 second limit is
                    // also shorter than the 30 seconds after which the idle test backend throws.
                    lateRound = round;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            // Long enough for the loop to fall asleep again.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        loop->quit();
    });
    loop->run();
    poster.join();
    EXPECT_EQ(lateRound, -1) << "a burst waited for a wake that never came";
    EXPECT_EQ(ran, kRounds * kBurst);
}

// A quit asked while no loop runs is remembered and used up by the next run(). The second run()
// then has to work normally and end on its own quit.
TEST_P(MainLoopConformanceTest, QuitBeforeRunEndsTheNextRun) {
    loop->quit();
    loop->run();  // Returns at once; a hang here fails the test by its time-out.
    bool ran = false;
    post_to_main_thread([&] {
        ran = true;
        loop->quit();
    });
    loop->run();
    EXPECT_TRUE(ran);
}

TEST_P(MainLoopConformanceTest, QuitFromAnotherThreadEndsRun) {
    std::thread quitter;
    // The thread is started by a posted function, so its quit can arrive only once run() is under
    // way. It is joined before the fixture destroys the loop it uses.
    post_to_main_thread([&] { quitter = std::thread([&] { loop->quit(); }); });
    loop->run();
    quitter.join();
}

TEST_P(MainLoopConformanceTest, RepeatingTimerFiresUntilRemoved) {
    int fired = 0;
    TimerId id = 0;
    // The callback captures the id by reference because it is known only after this call returns.
    // That is early enough, since callbacks fire no sooner than run().
    id = loop->addRepeatingTimer(kShortPeriod, [&] {
        ASSERT_TRUE(isMainThread());
        if (++fired == 3) {
            loop->removeTimer(id);
            // Were the timer still there, the test backend would keep firing it before this runs.
            post_to_main_thread([&] { loop->quit(); });
        }
    });
    loop->run();
    EXPECT_EQ(fired, 3);
}

// The depth variable marks the phase: 1 in the outer loop, 2 while the nested one runs. Beats are
// counted only at 2, so the counts prove that timers and posts are served by the inner run().
TEST_P(MainLoopConformanceTest, TimerAndPostsKeepRunningInNestedLoop) {
    int depth = 0;
    int beatsInNested = 0;
    std::vector<int> postsInNested;
    TimerId beat = loop->addRepeatingTimer(kShortPeriod, [&] {
        if (depth != 2) return;
        ++beatsInNested;
        // The beat number is copied into the post, so a function that runs late still records its
        // own beat.
        post_to_main_thread([&, n = beatsInNested] { postsInNested.push_back(n); });
        // Posted after the number 3, so that number is recorded before the nested loop ends. This
        // quit is taken by the inner run(); the outer one needs the quit posted below.
        if (beatsInNested == 3) post_to_main_thread([&] { loop->quit(); });
    });
    post_to_main_thread([&] {
        depth = 2;
        loop->run();  // A modal loop started by a posted function.
        depth = 1;
        loop->removeTimer(beat);
        post_to_main_thread([&] { loop->quit(); });
    });
    depth = 1;
    loop->run();
    EXPECT_EQ(beatsInNested, 3);
    EXPECT_EQ(postsInNested, (std::vector<int>{1, 2, 3}));
}

TEST_P(MainLoopConformanceTest, ExceptionsAreLoggedAndTheLoopGoesOn) {
    int afterwards = 0;
    int timerThrows = 0;
    TimerId id = 0;
    post_to_main_thread([] { throw std::runtime_error("posted boom"); });
    post_to_main_thread([&] { ++afterwards; });
    // The first throw must leave the timer in place, or the count would never reach 2. On the
    // second firing the removal and the quit come before the throw and must still hold.
    id = loop->addRepeatingTimer(kShortPeriod, [&] {
        if (++timerThrows == 2) {
            loop->removeTimer(id);
            loop->quit();
        }
        throw std::runtime_error("timer boom");
    });
    loop->run();
    EXPECT_EQ(afterwards, 1);
    EXPECT_EQ(timerThrows, 2);
    EXPECT_TRUE(SinkLines::contains(LogLevel::Fault, "posted boom"));
    EXPECT_TRUE(SinkLines::contains(LogLevel::Fault, "timer boom"));
}

TEST_P(MainLoopConformanceTest, MainThreadIsTheLoopsThread) {
    EXPECT_TRUE(isMainThread());
    // Starts as true so that the check fails unless the other thread really stored false.
    bool other = true;
    std::thread([&] { other = isMainThread(); }).join();
    EXPECT_FALSE(other);
}

TEST_P(MainLoopConformanceTest, OnlyOneMainLoopAtATime) {
    EXPECT_THROW(TestMainLoop second, std::logic_error);
    // The failed constructor must not have replaced or cleared the loop that is already current.
    EXPECT_EQ(MainLoop::current(), loop.get());
}

TEST_P(MainLoopConformanceTest, ClockIsMonotonicMilliseconds) {
    const uint64_t before = nowMs();
    int fired = 0;
    TimerId id = 0;
    id = loop->addRepeatingTimer(kShortPeriod, [&] {
        if (++fired < 2) return;
        loop->removeTimer(id);
        loop->quit();
    });
    loop->run();
    // Two periods of 5 ms make 10; one is taken off for rounding, so at least 9 must have passed.
    EXPECT_GE(nowMs() - before, uint64_t(2 * kShortPeriod.count() - 1));  // whole milliseconds
}

// What was posted and never ran goes with the loop in the order it was posted: enough posts to fill the queue's
// storage blocks several times over.
TEST_P(MainLoopConformanceTest, PostsLeftAtTheEndGoInTheOrderTheyWerePosted) {
    struct Token {
        Token(std::vector<int>* gone, int index) : gone(gone), index(index) {}
        ~Token() { gone->push_back(index); }
        std::vector<int>* gone;
        int index;
    };
    std::vector<int> gone;
    constexpr int kPosts = 100;
    for (int i = 0; i < kPosts; ++i) {
        // The local pointer goes at the end of each pass, leaving the queued function as the
        // token's owner. Sharing one token among copies of the function makes its index appear
        // once, when the last copy dies.
        const auto token = std::make_shared<Token>(&gone, i);
        post_to_main_thread([token] { (void)token; });
    }
    // Destroyed here rather than in TearDown, because the tokens write to a vector that is local
    // to this test.
    loop.reset();
    std::vector<int> expected(kPosts);
    for (int i = 0; i < kPosts; ++i) expected[size_t(i)] = i;
    EXPECT_EQ(gone, expected);
}

// Runs each parameterized test once per backend, with the backend's name as the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Backends, MainLoopConformanceTest,
                         ::testing::Values(Backend{"GLib", &createGLibMainLoop},
                                           Backend{"Test",
                                                   [] { return std::unique_ptr<MainLoop>(new TestMainLoop()); }}),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

TEST(TestMainLoopTest, AdvanceFiresEachDeadlineOnTheWay) {
    TestMainLoop loop(1000);
    std::vector<uint64_t> firedAt;
    std::vector<uint64_t> postedAt;
    loop.addRepeatingTimer(kSchedulerBeatPeriod, [&] {
        firedAt.push_back(loop.nowMs());
        post_to_main_thread([&] { postedAt.push_back(loop.nowMs()); });
    });
    // The target is 1000 + 370 = 1370. The deadlines 1120, 1240 and 1360 fall within it, the next
    // at 1480 does not, and the clock ends on the target rather than on the last deadline.
    loop.advance(std::chrono::milliseconds(370));
    EXPECT_EQ(firedAt, (std::vector<uint64_t>{1120, 1240, 1360}));
    // A function posted by a timer runs before the clock moves on.
    EXPECT_EQ(postedAt, firedAt);
    EXPECT_EQ(loop.nowMs(), 1370u);
}

// A post made while no loop exists is kept, and creating the loop does not run it; the first pump
// does.
TEST(TestMainLoopTest, PostsWithoutALoopWaitForTheNextOne) {
    bool ran = false;
    post_to_main_thread([&] { ran = true; });
    TestMainLoop loop;
    EXPECT_FALSE(ran);
    EXPECT_EQ(loop.runPending(), 1u);
    EXPECT_TRUE(ran);
}

TEST(TestMainLoopTest, WaitForPostWakesOnAnotherThreadsPostAndOtherwiseWaitsItsBound) {
    TestMainLoop loop;
    const auto idleStart = std::chrono::steady_clock::now();
    // With nothing posted, the wait must last its whole bound and answer false.
    EXPECT_FALSE(loop.waitForPost(std::chrono::milliseconds(30)));
    EXPECT_GE(std::chrono::steady_clock::now() - idleStart, std::chrono::milliseconds(30));

    bool ran = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        post_to_main_thread([&] { ran = true; });
    });
    const auto start = std::chrono::steady_clock::now();
    const bool woke = loop.waitForPost(std::chrono::seconds(10));
    const auto waited = std::chrono::steady_clock::now() - start;
    poster.join();
    EXPECT_TRUE(woke);
    // The post comes after about 20 ms and the bound is 10 seconds, so finishing within 5 shows
    // that the post ended the wait and not the bound.
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_FALSE(ran);  // waiting runs nothing
    EXPECT_EQ(loop.runPending(), 1u);
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace cvn::mainloop
