#pragma once

#include "cvn_common/Utils/ThreadSafety.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>

namespace camera {

// A thread of its own running posted tasks one at a time, in order, and repeating timers between them.
class TaskQueue {
public:
    using Duration = std::chrono::steady_clock::duration;

    explicit TaskQueue(std::string name);
    // Ends the thread after the running task; tasks and timers still waiting are dropped.
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    void post(std::function<void()> task);
    // Calls task every period from one period on until cancelled; answers the timer's id (never 0).
    uint64_t repeat(Duration period, std::function<void(uint64_t timer)> task);
    // After this returns the timer fires no more, unless it is being fired on this queue right now.
    void cancel(uint64_t timer);
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    struct Timer {
        Duration period;
        std::chrono::steady_clock::time_point due;
        std::function<void(uint64_t)> task;
    };
    void run();

    Utils::Mutex m_lock;
    std::condition_variable m_wake;
    std::multimap<uint64_t, std::function<void()>> m_tasks GUARDED_BY(m_lock);  // by posting order
    std::map<uint64_t, Timer> m_timers GUARDED_BY(m_lock);
    uint64_t m_next GUARDED_BY(m_lock) = 1;
    uint64_t m_changes GUARDED_BY(m_lock) = 0;
    bool m_stop GUARDED_BY(m_lock) = false;
    std::thread m_thread;
};

}  // namespace camera
