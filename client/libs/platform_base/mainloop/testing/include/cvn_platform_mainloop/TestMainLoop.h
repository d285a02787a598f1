#pragma once

#include "cvn_platform_mainloop/MainLoop.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace cvn::mainloop {

// Deterministic backend for tests: posted functions run only when the test pumps the queue, and timers fire only
// when the test advances the manual clock. run() pumps and, when idle, jumps the clock to the next timer.
class TestMainLoop final : public MainLoop {
public:
    // The manual clock starts at startMs.
    explicit TestMainLoop(uint64_t startMs = 0);
    ~TestMainLoop() override;

    void run() override;
    void quit() override;
    TimerId addRepeatingTimer(Duration period, std::function<void()> fn) override;
    void removeTimer(TimerId id) override;
    uint64_t nowMs() const override { return m_now; }

    // Main thread only. Runs queued functions, including those they post, until the queue is empty. Throws
    // std::runtime_error after a bounded number of rounds (a function that always posts itself). Returns how many
    // ran.
    size_t runPending();
    // Main thread only. Moves the clock forward by d, firing each timer at each of its deadlines on the way, in
    // deadline order, and pumping the queue after every firing.
    void advance(Duration d);
    // Main thread only. Sleeps until a function is posted into the empty queue, a quit is asked or `bound` passes,
    // as a real loop sleeps between posts (a post from before may end it early). True when the queue holds
    // something.
    bool waitForPost(Duration bound);

    size_t timerCount() const { return m_timers.size(); }

private:
    struct Timer {
        uint64_t deadline;
        uint64_t period;
        std::function<void()> fn;
    };
    bool fireNextTimerUntil(uint64_t limit);
    bool takeQuit();

    uint64_t m_now;
    TimerId m_nextId = 1;
    std::map<TimerId, Timer> m_timers;
    int m_depth = 0;

    // Any thread: wake-ups from posts and quit requests. Shared with the waker, which a posting thread may still
    // hold while the loop goes away.
    struct Wake {
        std::mutex mutex;
        std::condition_variable cv;
        bool posted = false;
        bool quit = false;
    };
    std::shared_ptr<Wake> m_wake;
};

}  // namespace cvn::mainloop
