#pragma once

#include <cstddef>

namespace Utils {

// Asks, without waiting, for the cache lines of `bytes` bytes from `p` on, to be written soon: for an object filled
// a moment later whose memory another thread touched last or that left the cache. Never faults.
inline void prefetchForWrite(const void* p, size_t bytes) {
    constexpr size_t kLine = 64;
    const char* at = static_cast<const char*>(p);
    for (size_t n = 0; n < bytes; n += kLine) {
#if defined(__x86_64__)
        // The compiler's own prefetch reads unless the target names the write form.
        asm volatile("prefetchw %0" : : "m"(at[n]));
#else
        __builtin_prefetch(at + n, 1, 3);
#endif
    }
}

}  // namespace Utils
