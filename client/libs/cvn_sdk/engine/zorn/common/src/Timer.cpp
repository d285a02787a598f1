#include "cvn_common/ASIO/Timer.h"

#include "TimerQueueService.h"
#include "cvn_common/ASIO/TimerQueue.h"
#include "cvn_common/Log/Logger.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

namespace ASIO {

// One pending wait at a time, on the steady clock or on the queue installed for the io context.
struct Timer::Wait {
    explicit Wait(boost::asio::io_context& io) : queue(installedTimerQueue(io)) {
        if (!queue) steady.emplace(io);
    }

    void start(uint32_t delayMs, ITimerQueue::Completion done) {
        if (queue) {
            queueId = queue->asyncWait(delayMs, std::move(done));
            return;
        }
        steady->expires_after(std::chrono::milliseconds(delayMs));
        steady->async_wait([done = std::move(done)](const boost::system::error_code& error) { done(!error); });
    }

    void cancel() {
        if (queue)
            queue->cancel(queueId);
        else
            steady->cancel();
    }

    ITimerQueue* const queue;  // Installed by a test; outlives the timers built while it is installed.
    uint64_t queueId = 0;
    std::optional<boost::asio::steady_timer> steady;
};

Timer::Timer(boost::asio::io_context& io) : m_wait(std::make_unique<Wait>(io)) {}

Timer::~Timer() = default;

void Timer::start(uint32_t periodMs, Callback callback) {
    Utils::LockGuard guard(m_lock);
    m_callback = std::make_shared<const Callback>(std::move(callback));
    if (m_armed) m_wait->cancel();
    m_period = periodMs;
    arm(periodMs);
}

void Timer::oneShot(uint32_t delayMs, Callback callback) {
    Utils::LockGuard guard(m_lock);
    m_callback = std::make_shared<const Callback>(std::move(callback));
    if (m_armed) m_wait->cancel();
    m_period = 0;
    arm(delayMs);
}

void Timer::stop() {
    Utils::LockGuard guard(m_lock);
    m_callback.reset();
    m_period = 0;
    ++m_generation;
    if (!m_armed) return;
    m_wait->cancel();
    m_armed = false;
}

void Timer::arm(uint32_t delayMs) {
    m_armed = true;
    const uint64_t generation = ++m_generation;
    m_wait->start(delayMs, [self = RefObj::Ptr<Timer>(this, true), generation](bool expired) {
        self->onTick(generation, expired);
    });
}

void Timer::onTick(uint64_t generation, bool expired) {
    std::shared_ptr<const Callback> callback;
    {
        Utils::LockGuard guard(m_lock);
        if (!expired || generation != m_generation) return;
        m_armed = false;
        // Held here so that the callback may replace or drop itself.
        callback = m_callback;
    }
    try {
        if (callback && *callback) (*callback)();
    } catch (const boost::exception& e) {
        LOGF(Log::FLT, "Boost exception in timer callback: %s", boost::diagnostic_information(e).c_str());
    } catch (const std::exception& e) {
        LOGF(Log::PNC, "Exception in timer callback: %s", e.what());
    } catch (...) {
        LOGF(Log::FLT, "Unknown exception in timer callback");
    }
    std::shared_ptr<const Callback> released;
    {
        Utils::LockGuard guard(m_lock);
        // Re-armed or stopped meanwhile, from the callback or from another thread under its owner's lock: that
        // call decided what comes next.
        if (generation != m_generation) return;
        if (m_period != 0) {
            arm(m_period);
            return;
        }
        // A finished one-shot lets go of what its callback holds, outside the lock.
        released.swap(m_callback);
    }
}

}  // namespace ASIO
