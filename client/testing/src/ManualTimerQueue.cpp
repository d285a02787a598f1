/*
 * Stands in for the timers of one io_context with a clock that moves when a test calls advance.
 * Waits sit in a map ordered by due time, then id. Whichever method takes a wait out does so under
 * the lock and then posts its completion to the io_context, so it runs on a later turn of that
 * context: with true when the time ran out, with false when it was cancelled.
 */
#include "cvn_testing/ManualTimerQueue.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <vector>

namespace cvn::testing {

ManualTimerQueue::ManualTimerQueue(boost::asio::io_context& io) : m_io(io) { ASIO::setTimerQueueForTesting(io, this); }

ManualTimerQueue::~ManualTimerQueue() {
    ASIO::setTimerQueueForTesting(m_io, nullptr);
    decltype(m_waits) left;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        left.swap(m_waits);
    }
    // Dropped outside the lock: a completion may hold the last reference to its timer.
}

void ManualTimerQueue::advance(uint32_t ms) {
    std::vector<Completion> due;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_now += ms;
        // The bound is inclusive: at m_now 100 a wait of 50 is due at 150, and advance(50) fires
        // it. Waits due together are posted in the order they were asked for, since ids grow.
        while (!m_waits.empty() && m_waits.begin()->first.first <= m_now) {
            due.push_back(std::move(m_waits.begin()->second));
            m_waits.erase(m_waits.begin());
        }
    }
    for (auto& done : due) boost::asio::post(m_io, [done = std::move(done)] { done(true); });
}

uint64_t ManualTimerQueue::nowMs() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_now;
}

size_t ManualTimerQueue::pendingWaits() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_waits.size();
}

uint64_t ManualTimerQueue::asyncWait(uint32_t delayMs, Completion done) {
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        id = m_nextId++;
        // Like the steady clock, a zero delay has already run out.
        if (delayMs > 0) {
            m_waits.emplace(std::make_pair(m_now + delayMs, id), std::move(done));
            return id;
        }
    }
    boost::asio::post(m_io, [done = std::move(done)] { done(true); });
    return id;
}

void ManualTimerQueue::cancel(uint64_t id) {
    // Stays empty when the id has already fired or is unknown, and then nothing is posted.
    Completion done;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_waits.begin(); it != m_waits.end(); ++it) {
            if (it->first.second != id) continue;
            done = std::move(it->second);
            m_waits.erase(it);
            break;
        }
    }
    if (done) boost::asio::post(m_io, [done = std::move(done)] { done(false); });
}

}  // namespace cvn::testing
