#pragma once

#include "cvn_testing/Loopback.h"

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace cvn::testing {

// Runs the main loop's posted work until the condition holds; false when the bound ran out first.
inline bool pumpUntil(cvn::mainloop::TestMainLoop& loop, const std::function<bool()>& condition,
                      Millis bound = kWaitBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        loop.runPending();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(Millis(1));
    }
}

// Holds a fake peer's answer until the test lets it go (or the bound runs out).
class Gate {
public:
    void open() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_open = true;
        }
        m_cond.notify_all();
    }
    bool wait(Millis bound = kWaitBound) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cond.wait_for(lock, bound, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_open = false;  // Guarded by m_lock.
};

}  // namespace cvn::testing
