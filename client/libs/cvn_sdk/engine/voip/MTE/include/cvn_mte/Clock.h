#pragma once

#include <cstdint>
#include <functional>

namespace vz::MTE {

// The transports' millisecond clock: the monotonic clock unless a test drives it.
uint64_t clockMs();
// Lower 32 bits; callers compare differences in unsigned 32-bit arithmetic.
inline uint32_t clockMs32() { return static_cast<uint32_t>(clockMs()); }
// Null restores the monotonic clock. Set before any transport exists, cleared after the last one.
void setClockForTesting(std::function<uint64_t()> clock);

}  // namespace vz::MTE
