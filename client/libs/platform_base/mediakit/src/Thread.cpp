/*
 * Gives a thread a queue of tasks that other threads can fill and the thread itself drains.
 * WrapCurrentThread builds the instance in a thread-local slot, PostTask appends under the lock,
 * and ProcessMessages runs tasks in posting order on the thread that constructed the object.
 * Pointers from Current are borrowed and end with UnwrapCurrentThread or with the thread.
 */
#include "cvn_platform_mediakit/Thread.h"

#include "cvn_platform_mediakit/Log.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace mediakit {

struct Thread::Impl {
    Clock clock;
    std::thread::id owner;
    mutable Utils::Mutex lock;
    std::deque<std::function<void()>> queue GUARDED_BY(lock);
};

namespace {
thread_local std::unique_ptr<Thread> t_current;
}

Thread::Thread(Clock clock) : m_impl(std::make_unique<Impl>()) {
    m_impl->clock = clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); });
    m_impl->owner = std::this_thread::get_id();
}

Thread::~Thread() = default;

Thread* Thread::Current() { return t_current.get(); }

Thread* Thread::WrapCurrentThread(Clock clock) {
    if (!t_current) t_current.reset(new Thread(std::move(clock)));
    return t_current.get();
}

void Thread::UnwrapCurrentThread() { t_current.reset(); }

void Thread::PostTask(std::function<void()> task) {
    Utils::LockGuard guard(m_impl->lock);
    m_impl->queue.push_back(std::move(task));
}

bool Thread::IsCurrent() const { return m_impl->owner == std::this_thread::get_id(); }

bool Thread::ProcessMessages(int maxMs) {
    if (!IsCurrent()) return false;
    // The budget is tested before a task starts and cannot interrupt one, so a slow task overruns
    // it.
    const auto deadline = m_impl->clock() + std::chrono::milliseconds(maxMs);
    while (m_impl->clock() < deadline) {
        std::function<void()> task;
        {
            // Held for the pop alone, so a running task may call PostTask, and the new task can
            // still run in this same call. An empty queue ends the pump early.
            Utils::LockGuard guard(m_impl->lock);
            if (m_impl->queue.empty()) break;
            task = std::move(m_impl->queue.front());
            m_impl->queue.pop_front();
        }
        // A failing message must not take the pumping thread down with it.
        try {
            task();
        } catch (const std::exception& e) {
            LogMessage::Log(LS_ERROR, std::string("message failed: ") + e.what(), "Thread");
        } catch (...) {
            LogMessage::Log(LS_ERROR, "message failed", "Thread");
        }
    }
    return true;
}

size_t Thread::PendingForTesting() const {
    Utils::LockGuard guard(m_impl->lock);
    return m_impl->queue.size();
}

}  // namespace mediakit
