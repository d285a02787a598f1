#pragma once

#include "async/Task.h"

#include <cstdint>
#include <functional>
#include <memory>

// The ready-made task kinds of the main-thread scheduler. Times are milliseconds of the main loop's monotonic clock
// kept as an unsigned 32-bit count; a deadline is reached once the unsigned 32-bit time elapsed since arming is at
// least the delay, so the wrap of the count never stalls a task. Every delay is rounded up to the next beat.
namespace async {

// Runs fn once, in the first beat at which delay ms have passed since its first step. Setting `cancelled` before
// then drops the call, and the task finishes at its next step.
class deferTask final : public task<deferTask> {
public:
    deferTask(uint32_t delay, std::function<void()> fn) : fn(std::move(fn)), delay(delay) {}
    int run();
    // Marks the timer cancelled and steps it once, so it has finished on return without calling fn.
    void cancel();

    uint32_t deadline = 0;
    std::function<void()> fn;
    uint32_t delay;
    bool cancelled = false;
};

// Calls fn every period ms (the first call one period after its first step) while fn returns true.
class periodicTask final : public task<periodicTask> {
public:
    periodicTask(uint32_t period, std::function<bool()> fn) : fn(std::move(fn)), period(period) {}
    int run();

    uint32_t deadline = 0;
    std::function<bool()> fn;
    uint32_t period;
    bool active = true;
};

// Calls fn every period ms (the first call one period after its first step) until cancelled; it reports done at its
// first step after cancel().
class cancellablePeriodicTask final : public task<cancellablePeriodicTask> {
public:
    cancellablePeriodicTask(uint32_t period, std::function<void()> fn) : period(period), fn(std::move(fn)) {}
    int run();
    void cancel() {
        active = false;
        deadline = 0;
    }

    bool active = true;
    uint32_t deadline = 0;
    uint32_t period;
    std::function<void()> fn;
};

// Calls fn at most once per period: the first trigger of a burst fixes the due time (trigger + period), and fn
// runs at the first step at or after it (or at the trigger when leading). An inactive task ends at its next step
// without calling.
class throttleCallTask final : public task<throttleCallTask> {
public:
    throttleCallTask(std::function<void()> fn, uint32_t period, bool leading = false)
        : fn(std::move(fn)), period(period), leading(leading) {}
    int run();
    // Marks a call due; steps the task at once when none was.
    void trigger();
    // Makes the next step end the task without calling.
    void stop() {
        active = false;
        pending = true;
        dueTime = 0;
    }

    std::function<void()> fn;
    uint32_t period;
    uint32_t dueTime = 0;
    bool active = true;
    bool pending = false;
    bool leading;
};

// Calls fn once the watched job reports done; it never steps the watched job itself.
class completionCallbackTask final : public task<completionCallbackTask> {
public:
    completionCallbackTask(std::shared_ptr<job> watched, std::function<void()> fn)
        : watched(std::move(watched)), fn(std::move(fn)) {}
    int run();

    std::shared_ptr<job> watched;
    std::function<void()> fn;
};

// Calls fn once the condition holds; no time limit.
class waitForTask final : public task<waitForTask> {
public:
    waitForTask(std::function<bool()> condition, std::function<void()> fn)
        : condition(std::move(condition)), fn(std::move(fn)) {}
    int run();

    std::function<bool()> condition;
    std::function<void()> fn;
};

// After initial_delay ms, polls the condition each beat: fn(true) once it holds, fn(false) once timeout ms have
// passed first. The condition is evaluated before the time-out is tested.
class waitForWithTimeoutTask final : public task<waitForWithTimeoutTask> {
public:
    waitForWithTimeoutTask(std::function<bool()> condition, std::function<void(bool)> fn, uint32_t timeout,
                           uint64_t initial_delay)
        : condition(std::move(condition)), fn(std::move(fn)), timeout(timeout), initial_delay(initial_delay) {}
    int run();

    uint32_t deadline = 0;
    std::function<bool()> condition;
    std::function<void(bool)> fn;
    uint32_t timeout;
    uint64_t initial_delay;
};

// Each creates its task and adds it to the main-thread scheduler. Main thread only.
void defer(uint32_t delay, std::function<void()> fn);
void post(std::function<void()> fn);
void periodic(uint32_t period, std::function<bool()> fn);
// Raises an Exception for a null job.
void completionCallback(std::shared_ptr<job> watched, std::function<void()> fn);
void waitFor(std::function<bool()> condition, std::function<void()> fn);
void waitForWithTimeout(std::function<bool()> condition, std::function<void(bool)> fn, uint32_t timeout,
                        uint64_t initial_delay);

}  // namespace async
