/*
 * Steps the ready-made tasks and hands new ones to the scheduler. Each run() works as a resumable
 * function: the number it returns is the state in which its next step enters, with 0 as the first
 * step and kDone as the end. While a task has to wait, its step compares the clock with a
 * deadline, or polls a condition or another job, and returns until a later step. The free
 * functions at the end wrap the given callables in shared tasks and pass them to add_task.
 */
#include "async/Tasks/Tasks.h"

#include "async/TaskList.h"

#include "cvn_common/Exception.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace async {
namespace {

uint32_t now() { return static_cast<uint32_t>(cvn::mainloop::nowMs()); }

// deadline was armed as (time at arming + delay) in 32-bit arithmetic.
bool reached(uint32_t deadline, uint32_t delay) {
    // Comparing elapsed time rather than now() with deadline survives the wrap: with delay 300
    // armed 100 ms before it, deadline is 200; at count 150 the elapsed time is 250, not yet due,
    // and at 200 it is 300, due.
    const uint32_t armedAt = deadline - delay;
    return static_cast<uint32_t>(now() - armedAt) >= delay;
}

// A plain cast would keep only the low 32 bits and turn 4294967301 ms into 5 ms.
uint32_t clampDelay(uint64_t ms) { return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX)); }

// Resume points.
constexpr int kDone = -1;
constexpr int kWaiting = 1;
constexpr int kPolling = 2;

}  // namespace

int deferTask::run() {
    switch (state) {
        case 0:
            deadline = now() + delay;
            [[fallthrough]];
        case kWaiting:
            // Tested before the deadline, so a cancelled task ends at its next step instead of
            // staying until the delay is over.
            if (cancelled) return kDone;
            if (!reached(deadline, delay)) return kWaiting;
            fn();
            return kDone;
        default:
            return kDone;
    }
}

int throttleCallTask::run() {
    constexpr int kForTrigger = 1;
    constexpr int kForDue = 2;
    switch (state) {
        case 0:
            if (!active) return kDone;
            [[fallthrough]];
        case kForTrigger:
            if (!pending) return kForTrigger;
            if (active && leading) fn();
            [[fallthrough]];
        case kForDue:
            if (active && !reached(dueTime, period)) return kForDue;
            if (active && !leading) fn();
            // Stays set until the period is over, which makes trigger() return early: with period
            // 300, triggers at 1100 and 1200 fold into the one made at 1000. A trigger from inside
            // fn is dropped for the same reason.
            pending = false;
            return active ? kForTrigger : kDone;
        default:
            return kDone;
    }
}

void throttleCallTask::trigger() {
    if (pending) return;
    pending = true;
    dueTime = now() + period;
    (*this)();
}

void deferTask::cancel() {
    cancelled = true;
    deadline = 0;
    (*this)();
}

int periodicTask::run() {
    switch (state) {
        case 0:
            if (!active) return kDone;
            deadline = now() + period;
            [[fallthrough]];
        case kWaiting:
            if (!reached(deadline, period)) return kWaiting;
            active = fn();
            if (!active) return kDone;
            // Counted from the end of this call, not from the old deadline, so periods missed
            // through late beats are not made up.
            deadline = now() + period;
            return kWaiting;
        default:
            return kDone;
    }
}

int cancellablePeriodicTask::run() {
    switch (state) {
        case 0:
            if (!active) return kDone;
            deadline = now() + period;
            [[fallthrough]];
        case kWaiting:
            if (!active) return kDone;
            if (!reached(deadline, period)) return kWaiting;
            fn();
            // fn may have cancelled this very task.
            if (!active) return kDone;
            deadline = now() + period;
            return kWaiting;
        default:
            return kDone;
    }
}

int completionCallbackTask::run() {
    if (state != 0 && state != kWaiting) return kDone;
    if (!watched->is_done()) return kWaiting;
    fn();
    return kDone;
}

int waitForTask::run() {
    if (state != 0 && state != kWaiting) return kDone;
    if (!condition()) return kWaiting;
    fn();
    return kDone;
}

int waitForWithTimeoutTask::run() {
    switch (state) {
        case 0:
            if (initial_delay != 0) deadline = now() + clampDelay(initial_delay);
            [[fallthrough]];
        case kWaiting:
            if (initial_delay != 0 && !reached(deadline, clampDelay(initial_delay))) return kWaiting;
            // The same field now times the polling, so the time-out starts only after the initial
            // delay; a timeout of 0 still evaluates the condition once.
            deadline = now() + timeout;
            [[fallthrough]];
        case kPolling:
            if (condition()) {
                fn(true);
                return kDone;
            }
            if (reached(deadline, timeout)) {
                fn(false);
                return kDone;
            }
            return kPolling;
        default:
            return kDone;
    }
}

void defer(uint32_t delay, std::function<void()> fn) { add_task(std::make_shared<deferTask>(delay, std::move(fn))); }

void post(std::function<void()> fn) { defer(0, std::move(fn)); }

void periodic(uint32_t period, std::function<bool()> fn) {
    add_task(std::make_shared<periodicTask>(period, std::move(fn)));
}

void completionCallback(std::shared_ptr<job> watched, std::function<void()> fn) {
    // Checked here because the task dereferences watched at every step while it waits.
    if (!watched) Exception::raise("completionCallback: no job to watch");
    add_task(std::make_shared<completionCallbackTask>(std::move(watched), std::move(fn)));
}

void waitFor(std::function<bool()> condition, std::function<void()> fn) {
    add_task(std::make_shared<waitForTask>(std::move(condition), std::move(fn)));
}

void waitForWithTimeout(std::function<bool()> condition, std::function<void(bool)> fn, uint32_t timeout,
                        uint64_t initial_delay) {
    add_task(std::make_shared<waitForWithTimeoutTask>(std::move(condition), std::move(fn), timeout, initial_delay));
}

}  // namespace async
