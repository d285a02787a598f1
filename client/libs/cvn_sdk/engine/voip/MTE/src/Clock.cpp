/*
 * Gives the time in milliseconds from the high-resolution clock, or from a replacement function
 * when a test has installed one.
 */
#include "cvn_mte/Clock.h"

#include "cvn_common/Utils/HRClock.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <memory>
#include <mutex>

namespace vz::MTE {
namespace {

Utils::Mutex s_clockLock;
std::shared_ptr<std::function<uint64_t()>> s_clock GUARDED_BY(s_clockLock);

}  // namespace

uint64_t clockMs() {
    std::shared_ptr<std::function<uint64_t()>> clock;
    {
        // Only the pointer is copied under the lock; the call runs outside it, so a replacement
        // may call setClockForTesting() without deadlock.
        Utils::LockGuard guard(s_clockLock);
        clock = s_clock;
    }
    return clock ? (*clock)() : Utils::HRClock::msec64();
}

void setClockForTesting(std::function<uint64_t()> clock) {
    Utils::LockGuard guard(s_clockLock);
    s_clock = clock ? std::make_shared<std::function<uint64_t()>>(std::move(clock)) : nullptr;
}

}  // namespace vz::MTE
