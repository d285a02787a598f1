#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace cvn::mainloop {

using Duration = std::chrono::milliseconds;
using TimerId = uint64_t;

// The scheduler's beat; every scheduler delay is rounded up to it.
inline constexpr Duration kSchedulerBeatPeriod{120};

// The main thread's event loop. Constructing a backend makes it the process main loop and the constructing thread
// the main thread; only one may exist at a time. Functions handed over with post_to_main_thread run on it in the
// order they were posted, interleaved with its timers.
class MainLoop {
public:
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;
    virtual ~MainLoop();

    // Main thread only. Runs posted functions and timers until quit(). A run started inside a running one nests
    // (a modal loop); posted functions and timers keep running in it, and quit() ends the innermost run.
    virtual void run() = 0;
    // Any thread. Ends the innermost run; with no run in progress the next run() returns at once.
    virtual void quit() = 0;
    // Main thread only. Calls fn every period, first one period from now, until the timer is removed. An
    // exception escaping fn is logged at FLT and the timer goes on.
    virtual TimerId addRepeatingTimer(Duration period, std::function<void()> fn) = 0;
    // Main thread only. Unknown ids are ignored.
    virtual void removeTimer(TimerId id) = 0;
    // Milliseconds of the loop's monotonic clock.
    virtual uint64_t nowMs() const = 0;

    // The process main loop, or null.
    static MainLoop* current();

protected:
    // Throws std::logic_error when another main loop exists.
    MainLoop();
    // Called by a backend once it can drain the queue: wake() is then called after every post into an empty queue,
    // from the posting thread; the backend looks at the queue before it sleeps and drains it until it is empty.
    // Clearing it (an empty function) stops the calls.
    void setWaker(std::function<void()> wake);
    // Runs at most the number of functions queued when it is called, one at a time, so that a nested loop started
    // by one of them goes on in order. Returns how many ran.
    static size_t drainQueue();
    static bool queueEmpty();
};

// The GLib backend over the default GMainContext.
std::unique_ptr<MainLoop> createGLibMainLoop();

// True on the thread that created the process main loop.
bool isMainThread();
// The process main loop's clock, or a monotonic clock when there is none.
uint64_t nowMs();

// Aborts with a PNC line when a main loop exists and the caller is on another thread.
void checkMainThread(const char* file, int line);

}  // namespace cvn::mainloop

#ifndef NDEBUG
#define CVN_DCHECK_MAIN_THREAD() ::cvn::mainloop::checkMainThread(__FILE__, __LINE__)
#else
#define CVN_DCHECK_MAIN_THREAD() \
    do {                         \
    } while (0)
#endif
