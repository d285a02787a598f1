#pragma once

#include "cvn_common/ASIO/TimerQueue.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_voip_core/EngineThreads.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace vz {

// What the voice and video engines share: the io context their threads run (with a test's timer queue on it), the
// engine lock, the test hooks an engine takes when it is constructed and started, and the work posted to the
// engine thread and waited for under the engine lock. Each kind of engine (the tag) keeps its own hooks.
template <class Tag>
class EngineBase {
public:
    using TimerQueueMaker = std::function<std::unique_ptr<ASIO::ITimerQueue>(boost::asio::io_context&)>;

    // How long start() waits for the primary thread's start-up work before it starts the backup thread.
    static constexpr std::chrono::milliseconds kStartupWait{10000};

    // Tests, for engines started (or constructed) from then on: a shorter start-up wait (zero restores the default);
    // work run inside the start-up (to make it slow or fail); a timer queue for the engine's timers, made on the new
    // engine's io context and owned by it (empty restores the steady clock).
    static void setStartupWaitForTesting(std::chrono::milliseconds wait) {
        Hooks& h = hooks();
        Utils::LockGuard guard(h.lock);
        h.startupWait = wait;
    }
    static void setStartupWorkForTesting(std::function<void()> work) {
        Hooks& h = hooks();
        Utils::LockGuard guard(h.lock);
        h.startupWork = std::move(work);
    }
    static void setTimerQueueForTesting(TimerQueueMaker make) {
        Hooks& h = hooks();
        Utils::LockGuard guard(h.lock);
        h.timerQueue = std::move(make);
    }

    EngineBase(const EngineBase&) = delete;
    EngineBase& operator=(const EngineBase&) = delete;

    // Any thread.
    boost::asio::io_context& ioService() { return m_io; }

protected:
    // tag: the log tag of refusals ("ViE").
    explicit EngineBase(const char* tag) : m_tag(tag) {
        Hooks& h = hooks();
        Utils::LockGuard guard(h.lock);
        if (!h.timerQueue) return;
        m_timerQueue = h.timerQueue(m_io);
        ASIO::setTimerQueueForTesting(m_io, m_timerQueue.get());
    }
    ~EngineBase() { ASIO::setTimerQueueForTesting(m_io, nullptr); }

    static std::chrono::milliseconds startupWait() {
        Hooks& h = hooks();
        Utils::LockGuard guard(h.lock);
        return h.startupWait.count() > 0 ? h.startupWait : kStartupWait;
    }
    static std::function<void()> testStartupWork() {
        Hooks& h = hooks();
        Utils::LockGuard guard(h.lock);
        return h.startupWork;
    }

    // Runs work on the engine thread under the engine lock and waits for it; false when called on an engine thread
    // (nobody could serve it) or when the threads are not started. The owner keeps the engine alive meanwhile.
    bool postAndWaitLocked(EngineThreads& threads, const std::shared_ptr<void>& owner, const char* what,
                           const std::function<void()>& work) {
        if (threads.onEngineThread()) {
            LOGF(Log::FLT, "[%s] %s refused: called on an engine thread", m_tag, what);
            return false;
        }
        Utils::RecursiveUniqueLock lock(m_mutex);
        if (!threads.started()) return false;
        // Each request waits for its own completion, also when another one is served first. The handler takes the
        // engine lock, so it cannot finish before this caller waits.
        auto done = std::make_shared<bool>(false);
        boost::asio::post(m_io, [this, owner, done, &threads, &work] {
            Utils::RecursiveLockGuard guard(m_mutex);
            try {
                work();
            } catch (const std::exception& e) {
                LOGF(Log::FLT, "%s", e.what());
            }
            *done = true;
            threads.condition().notify_all();
        });
        // Served also when a stop comes in between: an ending thread runs what was posted before it stopped.
        lock.wait(threads.condition(), [&] { return *done; });
        return true;
    }

    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work{m_io.get_executor()};
    // The engine lock. Recursive: channels called under it call back into the engine.
    mutable Utils::RecursiveMutex m_mutex;

private:
    struct Hooks {
        Utils::Mutex lock;
        std::chrono::milliseconds startupWait GUARDED_BY(lock){0};
        std::function<void()> startupWork GUARDED_BY(lock);
        TimerQueueMaker timerQueue GUARDED_BY(lock);
    };
    // Defined once, in the engine's own library, so that its tests and the engine share one set.
    static Hooks& hooks();

    const char* const m_tag;
    // A test's clock for the engine's timers; goes after them (they are the derived engine's) and before the io
    // context.
    std::unique_ptr<ASIO::ITimerQueue> m_timerQueue;
};

}  // namespace vz
