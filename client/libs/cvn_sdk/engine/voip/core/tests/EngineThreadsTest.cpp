/*
 * Drives EngineThreads through start, serving, slow or failed start-up, and stop, using hooks that
 * only record what they saw. The fixture owns the io context, the mutex and the owner object; work
 * posted to the context reports the name of the thread that ran it, which tells the primary thread
 * from the backup one. Start-up hooks that block on a promise let a test hold the primary thread
 * in start-up for as long as it needs. The owner's use count shows when the threads have let go of
 * it.
 */
#include "cvn_voip_core/EngineThreads.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using cvn::testing::eventually;
using vz::EngineThreads;

// The buffer holds 16 bytes because that is the Linux limit for a thread name, terminator
// included.
std::string threadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// An engine of nothing but its threads: what each hook saw, and work run on an engine thread.
class EngineThreadsTest : public ::testing::Test {
protected:
    ~EngineThreadsTest() override {
        // Stopping has to come before the reset: unique_ptr clears itself before it deletes, so a
        // stop hook run from the destructor would call through a null pointer.
        if (threads) threads->stop(owner);
        threads.reset();
    }

    void make(std::function<void()> startup) {
        threads = std::make_unique<EngineThreads>(
            io, mutex,
            EngineThreads::Hooks{"Tst", "  TST  ", " TST#2 ",
                                 [this](bool primary) { record(primary ? "begins primary" : "begins backup"); },
                                 [this](bool primary) { record(primary ? "ends primary" : "ends backup"); },
                                 [this] { record("drain"); }, std::move(startup),
                                 [this] {
                                     // The hook counts its runs, so tests can tell a stop that did
                                     // its work from one that was refused or repeated.
                                     stopWorks++;
                                     threads->stopped();
                                 }});
    }
    // Runs work on an engine thread and waits for it; the thread's name.
    std::string onEngine(const std::function<void()>& work = [] {}) {
        std::promise<std::string> done;
        boost::asio::post(io, [&] {
            work();
            done.set_value(threadName());
        });
        auto future = done.get_future();
        // The bound turns a context that nobody serves into a readable mismatch instead of a test
        // that hangs.
        if (future.wait_for(20s) != std::future_status::ready) return "not served";
        return future.get();
    }
    void record(const std::string& what) {
        // Hooks record on engine threads while the test thread reads, so both sides take the lock,
        // and events() returns a copy that can be examined without it.
        std::lock_guard<std::mutex> guard(seenLock);
        seen.push_back(what);
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> guard(seenLock);
        return seen;
    }

    boost::asio::io_context io;
    // Keeps the io context from running out of work, which would make its run() return while the
    // threads are idle.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    Utils::RecursiveMutex mutex;
    // The fixture holds one reference itself, so a use count of 1 means that no engine thread
    // still holds the owner.
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    std::atomic<int> stopWorks{0};
    std::mutex seenLock;
    std::vector<std::string> seen;
    cvn::testing::LogCapture log;
    std::unique_ptr<EngineThreads> threads;
};

}  // namespace

TEST_F(EngineThreadsTest, StartRunsTheStartUpOnThePrimaryThreadAndAStopFromAnotherThreadJoinsIt) {
    std::atomic<bool> startupOnEngineThread{false};
    make([&] { startupOnEngineThread = threads->onEngineThread(); });
    threads->start(owner, 20s);
    EXPECT_TRUE(threads->started());
    // This holds right after start() returns, so start() waited for the start-up to finish, and
    // the start-up ran on the primary thread.
    EXPECT_TRUE(startupOnEngineThread);
    EXPECT_FALSE(threads->onEngineThread());
    bool onEngineThread = false;
    bool engineMayUse = false;
    EXPECT_EQ(onEngine([&] {
                  onEngineThread = threads->onEngineThread();
                  engineMayUse = ASIO::Processor::callerMayUse(io);
              }),
              "  TST  ");
    EXPECT_TRUE(onEngineThread);
    // Started: the io-thread checks hold the io context to the engine thread.
    EXPECT_TRUE(engineMayUse);
    EXPECT_FALSE(ASIO::Processor::callerMayUse(io));
    // A second start is only a warning and leaves the running threads as they are.
    threads->start(owner, 20s);
    EXPECT_TRUE(log.contains(Log::WRN, "[Tst] Already started"));

    std::thread stopper([&] { threads->stop(owner); });
    stopper.join();
    EXPECT_EQ(stopWorks, 1);
    EXPECT_FALSE(threads->running());
    EXPECT_FALSE(threads->started());
    // Joined: the thread let go of the owner, and went through its whole life once.
    EXPECT_EQ(owner.use_count(), 1);
    EXPECT_TRUE(ASIO::Processor::callerMayUse(io));
    EXPECT_EQ(events(), (std::vector<std::string>{"begins primary", "drain", "ends primary"}));
    EXPECT_TRUE(log.contains(Log::EVT, "[Tst] Stopped"));
    // Stopping again does nothing: the stop hook is not run a second time.
    threads->stop(owner);
    EXPECT_EQ(stopWorks, 1);
}

TEST_F(EngineThreadsTest, StopOnAnEngineThreadIsRefusedAndTheThreadsKeepRunning) {
    make([] {});
    threads->start(owner, 20s);
    // A thread cannot wait for its own end, so the call is refused and the engine has to remain
    // fully usable afterwards.
    onEngine([&] { threads->stop(owner); });
    EXPECT_TRUE(log.contains(Log::FLT, "[Tst] stop() refused: called on an engine thread"));
    EXPECT_EQ(stopWorks, 0);
    EXPECT_TRUE(threads->started());
    EXPECT_EQ(onEngine(), "  TST  ");
    threads->stop(owner);
    EXPECT_EQ(stopWorks, 1);
    EXPECT_EQ(owner.use_count(), 1);
}

TEST_F(EngineThreadsTest, FailedStartUpReturnsAtOnceAndKeepsServingPostedWork) {
    make([] { throw std::runtime_error("no kit today"); });
    const auto before = std::chrono::steady_clock::now();
    threads->start(owner, 30s);
    // Far below the 30 s passed to start(), so the failure itself ended the wait rather than the
    // timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_TRUE(log.contains(Log::FLT, "no kit today"));
    EXPECT_FALSE(threads->started());
    // After a failed start-up the engine is running but not started: the thread still serves
    // posted work and still needs a stop.
    EXPECT_TRUE(threads->running());
    EXPECT_EQ(onEngine(), "  TST  ");
    // A failing handler neither ends the thread nor keeps other work from running.
    boost::asio::post(io, [] { throw std::runtime_error("a handler failed"); });
    EXPECT_EQ(onEngine(), "  TST  ");
    EXPECT_TRUE(log.contains(Log::FLT, "a handler failed"));
}

TEST_F(EngineThreadsTest, SlowStartUpIsServedByTheBackupThreadUntilThePrimaryTakesOver) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The future is shared so that the hook can hold its own copy, and its wait is bounded so that
    // a test that ends early does not block the thread forever.
    make([released] { released.wait_for(30s); });
    const auto before = std::chrono::steady_clock::now();
    // The start-up outlasts these 20 ms, so start() gives up waiting and the backup thread begins
    // to serve the io context.
    threads->start(owner, 20ms);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_TRUE(log.contains(Log::WRN, "[Tst] Starting timeout"));
    EXPECT_FALSE(threads->started());
    EXPECT_EQ(onEngine(), " TST#2 ");
    // Not started yet: callers may still run the engine's work themselves.
    EXPECT_TRUE(ASIO::Processor::callerMayUse(io));

    release.set_value();
    ASSERT_TRUE(eventually([&] { return log.contains(Log::EVT, "Backup thread terminated"); }));
    EXPECT_TRUE(threads->started());
    // An empty result means that every message was found, in this order.
    EXPECT_EQ(log.firstMissingInOrder({"Started backup thread", "Interrupting backup thread...",
                                       "Backup thread is interrupted", "Interrupted backup thread",
                                       "Terminating backup thread...", "Backup thread terminated"}),
              "");
    // Only once the backup thread has stopped is the primary one sure to be the thread that serves
    // the next piece of work.
    ASSERT_TRUE(eventually([&] { return log.contains(Log::EVT, "Backup thread is stopped"); }));
    EXPECT_EQ(onEngine(), "  TST  ");
    EXPECT_FALSE(ASIO::Processor::callerMayUse(io));
    threads->stop(owner);
    // The backup thread handed the io context back: only the primary thread drained it.
    const auto seenNow = events();
    EXPECT_EQ(std::count(seenNow.begin(), seenNow.end(), "drain"), 1);
    EXPECT_EQ(std::count(seenNow.begin(), seenNow.end(), "ends backup"), 1);
    EXPECT_EQ(owner.use_count(), 1);
}

TEST_F(EngineThreadsTest, StopDuringAStalledStartUpLeavesThePrimaryThreadBehind) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    make([released] { released.wait_for(30s); });
    threads->start(owner, 20ms);
    const auto before = std::chrono::steady_clock::now();
    threads->stop(owner);
    // The start-up hook may block for up to 30 s, so returning this early shows that stop() did
    // not wait for the primary thread.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_FALSE(threads->running());
    release.set_value();
    // The primary thread ends by itself once its start-up returns and never marks the stopped engine started.
    ASSERT_TRUE(eventually([&] { return owner.use_count() == 1; }));
    EXPECT_FALSE(threads->started());
}
