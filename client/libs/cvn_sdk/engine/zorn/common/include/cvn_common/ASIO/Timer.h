#pragma once

#include "cvn_common/RefObj.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ASIO {

// A one-shot or repeating timer whose callback runs on the io context it was built on. A pending wait holds a
// reference, so an armed timer lives on after its owner releases it. start, oneShot and stop are called on that
// io context's thread (the callback included) or under a lock of the owner's; the timer's own state has a lock of
// its own, since the io thread finishes a tick after the callback has returned and the owner's lock is gone.
class Timer : public RefObj {
public:
    using Callback = std::function<void()>;

    explicit Timer(boost::asio::io_context& io);
    ~Timer() override;

    // Repeats every periodMs, measured from the end of the previous callback; replaces any pending wait.
    void start(uint32_t periodMs, Callback callback);
    void oneShot(uint32_t delayMs, Callback callback);
    // Disarms and drops the callback; safe inside the callback.
    void stop();

private:
    // With m_lock held.
    void arm(uint32_t delayMs) REQUIRES(m_lock);
    void onTick(uint64_t generation, bool expired);

    struct Wait;
    Utils::Mutex m_lock;  // Guards everything below; never held while the callback runs.
    std::shared_ptr<const Callback> m_callback GUARDED_BY(m_lock);
    std::unique_ptr<Wait> m_wait GUARDED_BY(m_lock);
    uint32_t m_period GUARDED_BY(m_lock) = 0;
    bool m_armed GUARDED_BY(m_lock) = false;
    // Tells a completion already queued when the timer was re-armed or stopped from a current one.
    uint64_t m_generation GUARDED_BY(m_lock) = 0;
};

}  // namespace ASIO
