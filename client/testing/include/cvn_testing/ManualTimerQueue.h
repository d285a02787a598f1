#pragma once

#include "cvn_common/ASIO/TimerQueue.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace cvn::testing {

// A manual clock for the ASIO::Timer objects of one io context: timers built on it while this lives wait on
// advance instead of the steady clock. Build it before the timers and destroy it after them.
class ManualTimerQueue : public ASIO::ITimerQueue {
public:
    explicit ManualTimerQueue(boost::asio::io_context& io);
    ~ManualTimerQueue() override;
    ManualTimerQueue(const ManualTimerQueue&) = delete;
    ManualTimerQueue& operator=(const ManualTimerQueue&) = delete;

    // Any thread. Moves the clock on and posts every wait that has run out to the io context, earliest first;
    // they run when the io context next runs its handlers.
    void advance(uint32_t ms);
    uint64_t nowMs() const;
    size_t pendingWaits() const;

    uint64_t asyncWait(uint32_t delayMs, Completion done) override;
    void cancel(uint64_t id) override;

private:
    boost::asio::io_context& m_io;
    mutable std::mutex m_lock;
    uint64_t m_now = 0;
    uint64_t m_nextId = 1;
    // Keyed by (expiry, id): ties run in the order they were armed.
    std::map<std::pair<uint64_t, uint64_t>, Completion> m_waits;
};

}  // namespace cvn::testing
