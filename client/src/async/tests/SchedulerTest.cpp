/*
 * Checks the scheduler and the timed tasks on a simulated main loop, one beat at a time. The
 * fixture's timer drives heartbit, beats() advances the clock, and StepJob notes the clock at each
 * of its steps, so expectations can be written as beat numbers. The scheduler is a global shared
 * by all tests, hence each fixture empties it when it goes. The TimedTaskTest cases run twice, the
 * second time with a clock whose low 32 bits wrap early in the test.
 */
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace async {
namespace {

using cvn::mainloop::kSchedulerBeatPeriod;

// 120 ms; the beat numbers expected below are worked out from this value.
constexpr uint64_t kBeatMs = kSchedulerBeatPeriod.count();

// Finishes after `steps` steps; records the clock at each step.
class StepJob final : public task<StepJob> {
public:
    explicit StepJob(int steps) : steps(steps) {}
    int run() {
        stepTimes.push_back(cvn::mainloop::nowMs());
        // The step count is the number of recorded times: with steps 3, the first two steps return
        // 1 and the third returns -1, which ends the job.
        return static_cast<int>(stepTimes.size()) >= steps ? -1 : 1;
    }
    void restart() {
        // Both resets are needed: state 0 makes the job count as unfinished again, and the emptied
        // record restarts the step count that run() takes from it.
        state = 0;
        stepTimes.clear();
    }

    int steps;
    std::vector<uint64_t> stepTimes;
};

// The main loop with the application's beat: a repeating 0.12 s timer that beats while tasks are pending.
class SchedulerTest : public ::testing::Test {
protected:
    explicit SchedulerTest(uint64_t startMs = 0) : start(startMs), loop(startMs) {
        loop.addRepeatingTimer(kSchedulerBeatPeriod, [] {
            // With nothing pending no beat is run at all, so a list left over from the last beat
            // is not released until another job is added.
            if (active_tasks() != 0) heartbit();
        });
    }
    // Tasks left by a failed test may refer to its dead local variables, so they must be dropped
    // without being stepped.
    ~SchedulerTest() override { force_clear(); }

    // Runs n beats; returns the clock of the last.
    uint64_t beats(int n) {
        for (int i = 0; i < n; ++i) loop.advance(kSchedulerBeatPeriod);
        return loop.nowMs();
    }
    // Beat 0 is the start itself: from a start of 0, beatTime(3) is 360.
    uint64_t beatTime(int n) const { return start + n * kBeatMs; }

    const uint64_t start;
    cvn::mainloop::TestMainLoop loop;
};

TEST_F(SchedulerTest, JobAddedBetweenBeatsRunsOnTheNextBeat) {
    auto job = std::make_shared<StepJob>(3);
    beats(2);
    add_task(job);
    EXPECT_TRUE(job->stepTimes.empty());
    EXPECT_EQ(active_tasks(), 1u);
    beats(3);
    EXPECT_EQ(job->stepTimes, (std::vector<uint64_t>{beatTime(3), beatTime(4), beatTime(5)}));
    EXPECT_TRUE(job->is_done());
    EXPECT_EQ(active_tasks(), 0u);
}

TEST_F(SchedulerTest, JobAddedDuringABeatRunsInTheFollowingBeat) {
    auto inner = std::make_shared<StepJob>(1);
    std::vector<uint64_t> order;
    post([&] {
        add_task(inner);
        order.push_back(loop.nowMs());
    });
    beats(1);
    EXPECT_EQ(order, (std::vector<uint64_t>{beatTime(1)}));
    EXPECT_TRUE(inner->stepTimes.empty());
    beats(1);
    EXPECT_EQ(inner->stepTimes, (std::vector<uint64_t>{beatTime(2)}));
}

TEST_F(SchedulerTest, FinishedJobIsReleasedWhenTheNextBeatBegins) {
    auto job = std::make_shared<StepJob>(1);
    std::weak_ptr<StepJob> weak = job;
    // Stays pending so that the second beat really takes place; the fixture's timer skips beats
    // while no job is active.
    auto keepBeating = std::make_shared<StepJob>(100);
    add_task(job);
    add_task(keepBeating);
    // From here on the scheduler holds the only owning reference, so weak shows when it lets go.
    job.reset();
    beats(1);
    EXPECT_EQ(active_tasks(), 1u);
    EXPECT_FALSE(weak.expired());  // The finished beat's list still holds it.
    beats(1);
    EXPECT_TRUE(weak.expired());
}

TEST_F(SchedulerTest, RefusesFinishedAndDuplicateJobs) {
    auto job = std::make_shared<StepJob>(2);
    add_task(job);
    add_task(job);
    EXPECT_EQ(active_tasks(), 1u);
    beats(1);
    add_task(job);  // Still pending: would be stepped twice per beat.
    beats(2);
    EXPECT_EQ(job->stepTimes, (std::vector<uint64_t>{beatTime(1), beatTime(2)}));

    add_task(job);  // Finished: would never leave the list.
    EXPECT_EQ(active_tasks(), 0u);

    job->restart();  // A restarted task may be added again and runs once per beat.
    add_task(job);
    beats(2);
    // Three beats had passed before the restart, so the two new steps fall on beats 4 and 5.
    EXPECT_EQ(job->stepTimes, (std::vector<uint64_t>{beatTime(4), beatTime(5)}));
}

TEST_F(SchedulerTest, ExceptionInAStepIsLoggedAndTheListGoesOn) {
    cvn::testing::LogCapture capture;
    auto before = std::make_shared<StepJob>(3);
    auto after = std::make_shared<StepJob>(3);
    add_task(before);
    // Added between the two jobs, so the test covers both the job stepped before the throw and the
    // one stepped after it.
    post([] { throw std::runtime_error("step boom"); });
    add_task(after);
    beats(3);
    EXPECT_TRUE(capture.contains(Log::FLT, "step boom"));
    EXPECT_EQ(before->stepTimes.size(), 3u);
    EXPECT_EQ(after->stepTimes.size(), 3u);
    EXPECT_EQ(active_tasks(), 0u);
    bool ran = false;
    // If the throw had left the list marked as running, this later beat would be ignored and the
    // call would not come.
    post([&] { ran = true; });
    beats(1);
    EXPECT_TRUE(ran);
}

TEST_F(SchedulerTest, ForceClearDropsEveryJobWithoutCallingIt) {
    bool called = false;
    // This task and the next would both call at their very first step, so called staying false
    // shows that neither was stepped.
    defer(0, [&] { called = true; });
    waitFor([] { return true; }, [&] { called = true; });
    auto job = std::make_shared<StepJob>(5);
    std::weak_ptr<StepJob> weak = job;
    add_task(std::move(job));
    force_clear();
    EXPECT_EQ(active_tasks(), 0u);
    EXPECT_TRUE(weak.expired());
    beats(2);
    EXPECT_FALSE(called);
}

TEST_F(SchedulerTest, BeatInsideABeatIsIgnored) {
    auto job = std::make_shared<StepJob>(10);
    add_task(job);
    // The job is stepped before this call in the same beat; a nested beat that really ran would
    // step it a second time.
    post([] { EXPECT_FALSE(heartbit()); });
    beats(1);
    EXPECT_EQ(job->stepTimes.size(), 1u);
}

// The timed task kinds, run once from a clock start of 0 and once from just before the 32-bit count wraps.
class TimedTaskTest : public SchedulerTest, public ::testing::WithParamInterface<uint64_t> {
protected:
    TimedTaskTest() : SchedulerTest(GetParam()) {}
};

TEST_P(TimedTaskTest, DeferRunsAtTheFirstBeatAfterItsDelay) {
    struct Case {
        uint32_t delay;
        int beat;
    };
    // A task is armed in beat 1, so it runs in beat 1 plus the delay divided by 120, rounded up:
    // 120 gives 2, 121 gives 3, and 300 gives 1 + 3 = 4.
    const Case cases[] = {{0, 1}, {1, 2}, {kBeatMs, 2}, {kBeatMs + 1, 3}, {300, 4}, {60000, 1 + 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.delay));
        const uint64_t base = loop.nowMs();
        std::optional<uint64_t> ranAt;
        defer(c.delay, [&] { ranAt = loop.nowMs(); });
        beats(c.beat - 1);
        EXPECT_FALSE(ranAt);
        beats(1);
        ASSERT_TRUE(ranAt);
        EXPECT_EQ(*ranAt, base + c.beat * kBeatMs);
        EXPECT_EQ(active_tasks(), 0u);
    }
}

TEST_P(TimedTaskTest, PostRunsAtTheNextBeat) {
    int ran = 0;
    post([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    beats(1);
    EXPECT_EQ(ran, 1);
}

TEST_P(TimedTaskTest, CancelledDeferNeverCallsAndFinishesAtItsNextStep) {
    bool called = false;
    auto task = std::make_shared<deferTask>(300, [&] { called = true; });
    add_task(task);
    beats(1);
    // Sets only the flag, without cancel(), so the task has to wait for the next beat to notice
    // it.
    task->cancelled = true;
    EXPECT_FALSE(task->is_done());
    beats(1);
    EXPECT_TRUE(task->is_done()) << "long before its deadline";
    beats(3);
    EXPECT_FALSE(called);
}

TEST_P(TimedTaskTest, CancelFinishesTheDeferAtOnceWhetherOrNotItWasStepped) {
    for (const bool stepped : {false, true}) {
        SCOPED_TRACE(stepped ? "armed" : "not yet stepped");
        bool called = false;
        auto task = std::make_shared<deferTask>(300, [&] { called = true; });
        add_task(task);
        if (stepped) beats(1);
        task->cancel();
        EXPECT_TRUE(task->is_done());
        // Four beats are enough for a 300 ms delay to run out even when the task was not stepped
        // before, so a call that survived would show.
        beats(4);
        EXPECT_FALSE(called);
    }
}

TEST_P(TimedTaskTest, DeferWithoutDelayCallsAtItsFirstStep) {
    bool called = false;
    auto task = std::make_shared<deferTask>(0, [&] { called = true; });
    (*task)();
    EXPECT_TRUE(called);
    EXPECT_TRUE(task->is_done());
}

TEST_P(TimedTaskTest, PeriodicCallsEveryPeriodWhileTrue) {
    std::vector<uint64_t> calls;
    periodic(250, [&] {
        calls.push_back(loop.nowMs());
        // The size already includes this call, so the third call is the one that returns false.
        return calls.size() < 3;
    });
    beats(12);
    // Armed at beat 1; due at the first beat 250 ms after the arming beat or the previous call.
    EXPECT_EQ(calls, (std::vector<uint64_t>{beatTime(4), beatTime(7), beatTime(10)}));
    // A fourth call would be due only at beat 13, after the beats run here, so it is the empty
    // list that proves the task ended.
    EXPECT_EQ(active_tasks(), 0u);
}

TEST_P(TimedTaskTest, PeriodicReturningFalseFirstIsCalledOnceAfterThePeriod) {
    std::vector<uint64_t> calls;
    periodic(100, [&] {
        calls.push_back(loop.nowMs());
        return false;
    });
    beats(5);
    EXPECT_EQ(calls, (std::vector<uint64_t>{beatTime(2)}));
}

TEST_P(TimedTaskTest, CancellablePeriodicCallsEveryPeriodUntilCancelled) {
    std::vector<uint64_t> calls;
    auto task = std::make_shared<cancellablePeriodicTask>(250, [&] { calls.push_back(loop.nowMs()); });
    add_task(task);
    beats(10);
    EXPECT_EQ(calls, (std::vector<uint64_t>{beatTime(4), beatTime(7), beatTime(10)}));
    task->cancel();
    EXPECT_FALSE(task->is_done()) << "it ends at its next step";
    beats(1);
    EXPECT_TRUE(task->is_done());
    // Reaches beat 17, past beats 13 and 16 where further calls would have fallen.
    beats(6);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(active_tasks(), 0u);
}

TEST_P(TimedTaskTest, CancellablePeriodicCancelledFromItsOwnCallStopsThere) {
    int calls = 0;
    std::shared_ptr<cancellablePeriodicTask> task;
    // The lambda captures the variable by reference because task is still null here and is
    // assigned only once the object exists.
    task = std::make_shared<cancellablePeriodicTask>(100, [&] {
        if (++calls == 2) task->cancel();
    });
    add_task(task);
    beats(10);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(task->is_done());
    task.reset();
}

TEST_P(TimedTaskTest, WaitForWithTimeout) {
    struct Case {
        const char* name;
        uint64_t initialDelay;
        uint32_t timeout;
        int trueFromBeat;  // 0: never
        bool result;
        int reportBeat;
        int firstEvaluationBeat;
    };
    // Polling starts in beat 1 without an initial delay, so a 300 ms time-out passes in beat 4. A
    // 500 ms delay armed at 120 ms is over at 620, hence first evaluation in beat 6 (720 ms); the
    // time-out then ends at 1020, reported in beat 9 (1080 ms).
    const Case cases[] = {
        {"already true", 0, 300, 1, true, 1, 1},
        {"never true", 0, 300, 0, false, 4, 1},
        {"true in the beat the time-out passes", 0, 300, 4, true, 4, 1},
        {"true before the time-out", 0, 1000, 3, true, 3, 1},
        {"initial delay holds back evaluation", 500, 300, 1, true, 6, 6},
        {"initial delay then time-out", 500, 300, 0, false, 9, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t base = loop.nowMs();
        int beat = 0;
        int firstEvaluation = 0;
        std::optional<std::pair<bool, int>> reported;
        waitForWithTimeout(
            [&] {
                if (!firstEvaluation) firstEvaluation = beat;
                return c.trueFromBeat != 0 && beat >= c.trueFromBeat;
            },
            [&](bool ok) {
                reported = {ok, beat};
            },
            c.timeout, c.initialDelay);
        // The callbacks read beat while it advances, so it must be set before the clock moves; the
        // limit of 12 ends the loop if no report comes.
        for (beat = 1; beat <= 12 && !reported; ++beat) beats(1);
        ASSERT_TRUE(reported);
        EXPECT_EQ(reported->first, c.result);
        EXPECT_EQ(reported->second, c.reportBeat);
        EXPECT_EQ(firstEvaluation, c.firstEvaluationBeat);
        EXPECT_EQ(loop.nowMs(), base + c.reportBeat * kBeatMs);
        EXPECT_EQ(active_tasks(), 0u);
    }
}

TEST_P(TimedTaskTest, WaitForCallsOnceWhenTheConditionHolds) {
    bool ready = false;
    int called = 0;
    waitFor([&] { return ready; }, [&] { ++called; });
    beats(3);
    EXPECT_EQ(called, 0);
    ready = true;
    // The first of these beats makes the call; the other two show that it is not repeated.
    beats(3);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(active_tasks(), 0u);
}

TEST_P(TimedTaskTest, CompletionCallbackFollowsTheWatchedJob) {
    auto watched = std::make_shared<StepJob>(1);
    int called = 0;
    completionCallback(watched, [&] { ++called; });
    beats(3);
    EXPECT_EQ(called, 0);  // Never added: never stepped, never done.
    (*watched)();          // Run elsewhere.
    ASSERT_TRUE(watched->is_done());
    EXPECT_EQ(called, 0);
    // The callback task polls the watched job, so the call comes with its next step, not at the
    // moment the job finishes.
    beats(1);
    EXPECT_EQ(called, 1);
    EXPECT_THROW(completionCallback(nullptr, [] {}), Exception);
}

// The second start lies 201 ms before the 32-bit count wraps: beat 1 (+120 ms) falls before the
// wrap and beat 2 (+240 ms) after it, where the count reads 39. A task armed in beat 1 with a
// longer delay therefore has its deadline tested across the wrap.
INSTANTIATE_TEST_SUITE_P(ClockStarts, TimedTaskTest, ::testing::Values(uint64_t{0}, uint64_t{0xFFFFFFFFull - 200}),
                         [](const ::testing::TestParamInfo<uint64_t>& info) {
                             return info.param == 0 ? std::string("FromZero") : std::string("AcrossTheWrap");
                         });

}  // namespace
}  // namespace async
