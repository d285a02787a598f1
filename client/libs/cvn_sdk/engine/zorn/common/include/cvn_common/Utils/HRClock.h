#pragma once

#include <cstdint>

namespace Utils {

// Monotonic time counted from about 0 at start-up.
class HRClock {
public:
    HRClock() = delete;

    static uint64_t msec64();
    static uint64_t nsec64();

    static uint64_t s_baseMSec;
    static uint64_t s_baseNSec;
    static int64_t s_baseUnixTime;
};

}  // namespace Utils
