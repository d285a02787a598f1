#pragma once

#include <cstdint>
#include <functional>

namespace SPC {

// The softphone library's monotonic milliseconds and the lengths it arms its own timers with. Tests replace
// them; the defaults are the real clock and the periods unchanged. Set before any client exists.
struct Timing {
    std::function<uint64_t()> clock;
    std::function<uint32_t(uint32_t)> period;

    static uint64_t nowMs();
    static uint32_t scaled(uint32_t periodMs);
    // Empty members restore the defaults.
    static void setForTesting(Timing timing);
};

}  // namespace SPC
