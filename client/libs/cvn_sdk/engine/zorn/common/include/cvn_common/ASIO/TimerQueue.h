#pragma once

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <functional>

namespace ASIO {

// The time source and the waits of the ASIO::Timer objects of one io context. Without one installed, timers
// wait on the steady clock; tests install a manual one to drive time.
class ITimerQueue {
public:
    // Runs on the io context: true when the delay ran out, false when the wait was cancelled.
    using Completion = std::function<void(bool expired)>;

    virtual ~ITimerQueue();
    // Returns an id for cancel.
    virtual uint64_t asyncWait(uint32_t delayMs, Completion done) = 0;
    // Completes a pending wait as cancelled; nothing when it has already completed.
    virtual void cancel(uint64_t id) = 0;
};

// Timers built on io from now on use queue, which must outlive them; null restores the steady clock.
void setTimerQueueForTesting(boost::asio::io_context& io, ITimerQueue* queue);

}  // namespace ASIO
