/*
 * Runs posted tasks and repeating timers on one thread. The public methods change the two maps
 * under m_lock, and run picks one piece of work under it, waiting tasks before due timers. The
 * work is called with the lock released, so it may itself post, repeat or cancel on this queue.
 */
#include "TaskQueue.h"

#include <pthread.h>

namespace camera {

TaskQueue::TaskQueue(std::string name) {
    m_thread = std::thread([this, name = std::move(name)] {
        // Linux takes thread names of at most 15 characters and refuses longer ones.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        run();
    });
}

// Must not run on the queue's own thread, which cannot join itself.
TaskQueue::~TaskQueue() {
    {
        Utils::LockGuard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void TaskQueue::post(std::function<void()> task) {
    {
        Utils::LockGuard lock(m_lock);
        m_tasks.emplace(m_next++, std::move(task));
        ++m_changes;
    }
    m_wake.notify_all();
}

uint64_t TaskQueue::repeat(Duration period, std::function<void(uint64_t)> task) {
    uint64_t id;
    {
        Utils::LockGuard lock(m_lock);
        // Tasks and timers share one counter starting at 1, which leaves 0 free to mean no timer.
        id = m_next++;
        m_timers.emplace(id, Timer{period, std::chrono::steady_clock::now() + period, std::move(task)});
        ++m_changes;
    }
    m_wake.notify_all();
    return id;
}

void TaskQueue::cancel(uint64_t timer) {
    Utils::LockGuard lock(m_lock);
    m_timers.erase(timer);
    ++m_changes;
}

void TaskQueue::run() {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        std::function<void()> task;
        std::function<void(uint64_t)> tick;
        uint64_t tickId = 0;
        {
            Utils::UniqueLock lock(m_lock);
            for (;;) {
                if (m_stop) return;
                if (!m_tasks.empty()) {
                    task = std::move(m_tasks.begin()->second);
                    m_tasks.erase(m_tasks.begin());
                    break;
                }
                const Clock::time_point now = Clock::now();
                // Nothing due: look again at least once a minute.
                Clock::time_point earliest = now + std::chrono::minutes(1);
                Timer* next = nullptr;
                for (auto& [id, timer] : m_timers)
                    if (timer.due < earliest) {
                        earliest = timer.due;
                        next = &timer;
                        tickId = id;
                    }
                if (next != nullptr && earliest <= now) {
                    // A tick that came late is not made up for.
                    next->due = std::max(next->due + next->period, now);
                    // Copied, not moved: the timer needs it for later ticks, and the tick may
                    // cancel its own timer.
                    tick = next->task;
                    break;
                }
                // A changed count ends the wait early, as a new task or an earlier timer may have
                // come in.
                const uint64_t seen = m_changes;
                lock.waitUntil(m_wake, earliest, [&]() REQUIRES(m_lock) { return m_stop || m_changes != seen; });
            }
        }
        if (task)
            task();
        else
            tick(tickId);
    }
}

}  // namespace camera
