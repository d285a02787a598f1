/*
 * Runs processors, each with a thread of its own around an io_context, and checks hooks, handler
 * order, error reports, draining, joining and the rule for which thread may use a context. The
 * usual order is to set the hooks, call start and wait4Run, post work, and finish with stop(true).
 * Hooks and handlers write plain local variables without locks; the tests read these only after
 * wait4Run, a future or the join has put the write before the read. A LogCapture has to exist
 * before the lines it is meant to see are logged.
 */
#include "cvn_common/ASIO/Processor.h"

#include "ThrowKinds.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Long enough for a loaded machine; a wait that reaches it counts as a failure.
constexpr auto kBound = std::chrono::seconds(10);

// Turns the virtual hooks into functions that a test can set. They are read on the processor's
// thread without a lock, so they have to be set before start.
class HookedProcessor : public ASIO::Processor {
public:
    using Processor::Processor;
    // The thread may still call onStop, which uses the members of this class. It is therefore
    // joined here, while they exist, and not left to the base destructor, which runs after they
    // are gone. A test that has already called stop(true) makes this a second, harmless call.
    ~HookedProcessor() override { stop(true); }

    std::function<void()> startHook;
    std::function<void()> stopHook;

protected:
    void onStart() override {
        if (startHook) startHook();
    }
    void onStop() override {
        if (stopHook) stopHook();
    }
};

std::string systemThreadName() {
    // The buffer starts zeroed, so the result is an empty string if the name can't be read. Its 64
    // bytes are more than the 16 that Linux uses for a thread name with its terminator.
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Runs fn on the processor's thread and waits for it, bounded.
template <class Fn>
auto onThread(ASIO::Processor& processor, Fn fn) {
    // The packaged task also stores an exception thrown by fn, and get() raises it again on the
    // calling thread. The posted handler refers to the task on this stack frame, which get() holds
    // until fn has run.
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    boost::asio::post(processor.ioService(), [&task] { task(); });
    if (result.wait_for(kBound) != std::future_status::ready) ADD_FAILURE() << "processor did not run the handler";
    return result.get();
}

bool hasLine(const cvn::testing::LogCapture& capture, uint32_t level, const std::string& text) {
    for (const auto& line : capture.lines())
        if (line.level == level && line.text == text) return true;
    return false;
}

}  // namespace

TEST(ProcessorTest, LifeCycleRunsHooksAndHandlersOnItsOwnThread) {
    cvn::testing::LogCapture capture;
    HookedProcessor processor("APP_MQ");
    std::thread::id startThread, stopThread;
    processor.startHook = [&] { startThread = std::this_thread::get_id(); };
    processor.stopHook = [&] { stopThread = std::this_thread::get_id(); };

    processor.start();
    // Returns once the start hook is through, which is what lets the next lines read startThread
    // without a lock.
    processor.wait4Run();
    // A default id stands for no thread, so this fails if the hook never ran.
    EXPECT_NE(startThread, std::thread::id());
    EXPECT_NE(startThread, std::this_thread::get_id());
    EXPECT_EQ(onThread(processor, [] { return std::this_thread::get_id(); }), startThread);

    // Joins the thread, so the stop hook has finished and the last log lines are written when it
    // returns.
    processor.stop(true);
    EXPECT_EQ(stopThread, startThread);
    processor.wait();  // Joined already: returns at once.
    for (const char* text : {"Processor::run ...", "Process remain tasks", "Processor::run - FINISHED."}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(hasLine(capture, Log::INF, text));
    }
    EXPECT_TRUE(hasLine(capture, Log::DBG, "Processor::start()"));
}

TEST(ProcessorTest, ThreadCarriesItsNameCutToTheSystemLimit) {
    struct Case {
        const char* name;
        const char* systemName;
    };
    // Linux keeps 15 bytes of a thread name: a name of exactly 15 passes whole, and the longer one
    // ends after A_THREAD_NAME_O. name() still returns it in full.
    const Case cases[] = {{"APP_MQ", "APP_MQ"},
                          {"ANALYTICS", "ANALYTICS"},
                          {"FIFTEEN_BYTES_X", "FIFTEEN_BYTES_X"},
                          {"A_THREAD_NAME_OF_TWENTY", "A_THREAD_NAME_O"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookedProcessor processor(c.name);
        std::string inStart;
        processor.startHook = [&] { inStart = systemThreadName(); };
        processor.start();
        processor.wait4Run();
        EXPECT_EQ(inStart, c.systemName);
        EXPECT_EQ(processor.name(), c.name);
        processor.stop(true);
    }
}

TEST(ProcessorTest, PostedHandlersRunInPostingOrder) {
    HookedProcessor processor("ORDER");
    std::vector<int> order;
    // Posted from the start hook, -1 is queued before wait4Run lets the test post its own numbers,
    // so it must come out first.
    processor.startHook = [&] { boost::asio::post(processor.ioService(), [&] { order.push_back(-1); }); };
    processor.start();
    processor.wait4Run();
    for (int i = 0; i < 1000; ++i) boost::asio::post(processor.ioService(), [&order, i] { order.push_back(i); });
    // The stop may arrive while most numbers are still queued; it runs them all before it returns.
    // That gives 1 + 1000 entries, with order[0] = -1 and order[1000] = 999.
    processor.stop(true);

    ASSERT_EQ(order.size(), 1001u);
    for (int i = 0; i <= 1000; ++i) ASSERT_EQ(order[i], i - 1);
}

TEST(ProcessorTest, HandlerExceptionsAreLoggedAndThreadGoesOn) {
    struct Case {
        ThrowKind kind;
        const char* text;
        const char* logged;  // Boost's report spans lines: its start is checked.
    };
    const Case cases[] = {
        {ThrowKind::Engine, "engine failure", "Exception in EventLoop::doLoop() - engine failure"},
        {ThrowKind::Standard, "std failure", "Error in EventLoop::doLoop() - std failure"},
        {ThrowKind::Boost, "boost failure", "Error in EventLoop::doLoop() - "},
        {ThrowKind::Unknown, "", "Error in EventLoop::doLoop() - UNKNOWN"},
    };
    HookedProcessor processor("THROWS");
    processor.start();
    processor.wait4Run();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        // A new capture per case, so the count below sees only this case's report.
        cvn::testing::LogCapture capture;
        boost::asio::post(processor.ioService(), [&] { throwKind(c.kind, c.text); });
        // This handler is queued behind the throwing one. Its answer shows that the thread
        // survived and that the report is already written, so the capture can be searched without
        // waiting.
        EXPECT_TRUE(onThread(processor, [] { return true; }));
        int found = 0;
        for (const auto& line : capture.lines())
            if (line.level == Log::FLT && line.text.rfind(c.logged, 0) == 0 &&
                line.text.find(c.text) != std::string::npos)
                ++found;
        EXPECT_EQ(found, 1);
    }
    processor.stop(true);
}

TEST(ProcessorTest, HookExceptionsAreLoggedAndThreadGoesOn) {
    struct Case {
        bool inStart;
        ThrowKind kind;
        const char* text;
        const char* logged;
    };
    const Case cases[] = {
        {true, ThrowKind::Engine, "s1", "Exception in Processor::onStart() - s1"},
        {true, ThrowKind::Boost, "s2", "Boost erro in Processor::onStart() - "},
        {true, ThrowKind::Standard, "s3", "Error in Processor::onStart() - s3"},
        {true, ThrowKind::Unknown, "", "Error in Processor::onStart() - UNKNOWN"},
        {false, ThrowKind::Engine, "e1", "Exception in Processor::onStop() - e1"},
        {false, ThrowKind::Boost, "e2", "Boost error in Processor::onStop() - "},
        {false, ThrowKind::Standard, "e3", "Error in Processor::onStop() - e3"},
        {false, ThrowKind::Unknown, "", "Error in Processor::onStop() - UNKNOWN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        cvn::testing::LogCapture capture;
        HookedProcessor processor("HOOKS");
        bool drained = false;
        // Refers to locals declared after the processor, which are destroyed before it. The
        // stop(true) at the end of the loop body is needed to end the thread while they still
        // exist.
        auto thrower = [&] { throwKind(c.kind, c.text); };
        if (c.inStart) {
            processor.startHook = thrower;
        } else {
            processor.stopHook = [&] {
                // Posted before the throw: the final drain still runs it.
                boost::asio::post(processor.ioService(), [&] { drained = true; });
                thrower();
            };
        }
        processor.start();
        processor.wait4Run();
        // A start hook that threw must not keep the loop from running handlers.
        EXPECT_TRUE(onThread(processor, [] { return true; }));
        processor.stop(true);
        if (!c.inStart) {
            EXPECT_TRUE(drained);
        }
        // Counted only after the join, when the reports of both hooks are certain to be in the
        // capture.
        int found = 0;
        for (const auto& line : capture.lines())
            if (line.level == Log::FLT && line.text.rfind(c.logged, 0) == 0 &&
                line.text.find(c.text) != std::string::npos)
                ++found;
        EXPECT_EQ(found, 1);
        EXPECT_TRUE(hasLine(capture, Log::INF, "Processor::run - FINISHED."));
    }
}

TEST(ProcessorTest, StopWithWaitRunsQueuedWorkBeforeReturning) {
    HookedProcessor processor("DRAIN");
    std::vector<std::string> order;
    // Records its own place in the order and posts one more handler: work that was already queued
    // runs before onStop, and work that onStop posts still runs after it.
    processor.stopHook = [&] {
        order.push_back("onStop");
        boost::asio::post(processor.ioService(), [&] { order.push_back("posted by onStop"); });
    };
    processor.start();
    processor.wait4Run();
    // Holds the thread until the stop has been requested, so the rest is still queued when the loop ends.
    std::promise<void> blocking;
    boost::asio::post(processor.ioService(), [&] {
        blocking.set_value();
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        // Polls instead of blocking on a signal, since the stop flag of the context is what the
        // test waits for. The deadline lets the test fail with its own entry in the order instead
        // of hanging.
        while (!processor.ioService().stopped() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        order.push_back(processor.ioService().stopped() ? "blocker" : "blocker never saw the stop");
    });
    for (int i = 0; i < 3; ++i)
        boost::asio::post(processor.ioService(), [&order, i] { order.push_back("queued " + std::to_string(i)); });

    // Once the blocker is known to run, the three queued handlers can't start before the stop, so
    // they can only be run by the drain.
    ASSERT_EQ(blocking.get_future().wait_for(kBound), std::future_status::ready);
    processor.stop(true);

    EXPECT_EQ(order,
              (std::vector<std::string>{"blocker", "queued 0", "queued 1", "queued 2", "onStop", "posted by onStop"}));
}

TEST(ProcessorTest, StartsOnlyOnce) {
    struct Case {
        const char* name;
        bool stopFirst;
    };
    // A processor is good for one start: the second raises an exception whether the thread still
    // runs or has been joined.
    const Case cases[] = {{"while running", false}, {"after stop", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookedProcessor processor("ONCE");
        processor.start();
        if (c.stopFirst) processor.stop(true);
        try {
            processor.start();
            // Does not leave the function, so the other case is still tried.
            ADD_FAILURE() << "second start did not raise";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "ASIO::Processor already started");
        }
    }
}

TEST(ProcessorTest, WaitOnOwnThreadFailsInsteadOfBlocking) {
    HookedProcessor processor("SELFJOIN");
    processor.start();
    processor.wait4Run();
    std::error_code code;
    std::string what;
    // The exception is caught inside the handler and copied out, because escaping from it would
    // end as a log line or in the future. stop(false) only asks for the end, as a join from this
    // thread would again be a join of itself.
    onThread(processor, [&] {
        try {
            processor.wait();
        } catch (const std::system_error& e) {
            code = e.code();
            what = e.what();
        }
        processor.stop(false);
        return 0;
    });
    EXPECT_EQ(code, std::errc::resource_deadlock_would_occur);
    EXPECT_NE(what.find("boost thread: trying joining itself"), std::string::npos);
    // The refused join left the thread joinable, so this one, from the test's thread, really waits
    // for it.
    processor.wait();
}

TEST(ProcessorTest, UnstartedProcessorStopsAtOnce) {
    // With no thread to join, both calls have to return; a hang is the failure looked for here.
    ASIO::Processor processor("IDLE");
    processor.stop(true);
    processor.wait();
    SUCCEED();
}

TEST(ProcessorTest, DestroyedUnjoinedJoinsItsThread) {
    cvn::testing::LogCapture capture;
    std::promise<void> ran;
    {
        // A plain Processor, because the destructor of HookedProcessor would join first and the
        // base class would find nothing left to do.
        ASIO::Processor processor("FORGOTTEN");
        processor.start();
        boost::asio::post(processor.ioService(), [&] { ran.set_value(); });
        // Makes sure that the thread is running when the scope ends.
        ASSERT_EQ(ran.get_future().wait_for(kBound), std::future_status::ready);
    }
    // The destructor reports the missing join and then does it itself, so the thread's final line
    // is in the capture too.
    EXPECT_TRUE(hasLine(capture, Log::PNC, "Processor FORGOTTEN destroyed before its thread was joined"));
    EXPECT_TRUE(hasLine(capture, Log::INF, "Processor::run - FINISHED."));
}

TEST(ProcessorTest, OnlyItsOwnThreadMayUseTheContextItRuns) {
    HookedProcessor processor("OWNER");
    bool inStartHook = false;
    processor.startHook = [&] { inStartHook = processor.onOwnThread(); };
    boost::asio::io_context unowned;
    // A context without an owner is open to any caller. Ownership lasts from the start of the
    // processor's thread to its end, and the start hook already falls within it.
    EXPECT_TRUE(ASIO::Processor::callerMayUse(processor.ioService())) << "not started: nobody owns it yet";

    processor.start();
    processor.wait4Run();
    EXPECT_TRUE(inStartHook);
    EXPECT_FALSE(processor.onOwnThread());
    EXPECT_FALSE(ASIO::Processor::callerMayUse(processor.ioService()));
    EXPECT_TRUE(onThread(processor, [&] { return ASIO::Processor::callerMayUse(processor.ioService()); }));
    EXPECT_TRUE(onThread(processor, [&] { return processor.onOwnThread(); }));
    EXPECT_TRUE(ASIO::Processor::callerMayUse(unowned)) << "a context driven by hand has no owner";

    processor.stop(true);
    EXPECT_TRUE(ASIO::Processor::callerMayUse(processor.ioService())) << "its thread has ended";
}

TEST(ProcessorTest, MarkedThreadsShareTheContextTheyRunWhileTheirMarksLive) {
    boost::asio::io_context io;
    std::promise<void> marked, unmarkFirst, firstGone, release;
    std::shared_future<void> unmark = unmarkFirst.get_future().share();
    std::shared_future<void> released = release.get_future().share();
    std::promise<bool> secondMayUse;
    // The mark lives in an inner scope while the thread goes on until release. What ends the first
    // thread's share is thus shown to be the end of the mark and not that of the thread.
    std::thread first([&] {
        {
            const ASIO::IoThreadMark mark(io, std::this_thread::get_id());
            marked.set_value();
            unmark.wait_for(kBound);
        }
        firstGone.set_value();
        released.wait_for(kBound);
    });
    marked.get_future().wait_for(kBound);
    EXPECT_FALSE(ASIO::Processor::callerMayUse(io));
    std::promise<void> secondMarked;
    // Marks the same context while the first mark is still held, so two owners exist at once
    // before the first one leaves.
    std::thread second([&] {
        const ASIO::IoThreadMark mark(io, std::this_thread::get_id());
        secondMarked.set_value();
        secondMayUse.set_value(ASIO::Processor::callerMayUse(io));
        released.wait_for(kBound);
    });
    secondMarked.get_future().wait_for(kBound);
    EXPECT_TRUE(secondMayUse.get_future().get()) << "a second marked thread of the same context";
    unmarkFirst.set_value();
    firstGone.get_future().wait_for(kBound);
    EXPECT_FALSE(ASIO::Processor::callerMayUse(io)) << "the second mark still holds it";
    release.set_value();
    first.join();
    second.join();
    EXPECT_TRUE(ASIO::Processor::callerMayUse(io)) << "no mark is left";
    // The check must also accept a null pointer, as an object not yet bound to a context would
    // pass. The attribute covers builds in which the macro expands to nothing.
    [[maybe_unused]] const boost::asio::io_context* unbound = nullptr;
    CVN_DCHECK_IO_THREAD(unbound);
}

TEST(ProcessorDeathTest, IoThreadCheckAbortsACallFromAnotherThread) {
#ifdef NDEBUG
    GTEST_SKIP() << "the thread checks are compiled out of release builds";
#endif
    // The child process waits for the thread to run first, because before the start the context
    // has no owner and the check would pass. The pattern expects the place of the failed check in
    // the message.
    EXPECT_DEATH(
        {
            ASIO::Processor processor("CHECKED");
            processor.start();
            processor.wait4Run();
            CVN_DCHECK_IO_THREAD(processor.ioService());
        },
        "io-thread call from another thread at .*ProcessorTest\\.cpp");
}
