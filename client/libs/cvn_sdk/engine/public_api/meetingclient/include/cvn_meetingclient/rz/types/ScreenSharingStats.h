#pragma once

#include <cstdint>

// The screen-sharing engine's byte counters and the bit rates since the previous reading anywhere in the process.
struct ScreenSharingStats {
    uint64_t receivedBytes = 0;
    uint64_t sentBytes = 0;
    uint64_t receiveBitrate = 0;
    uint64_t sendBitrate = 0;

    // Stores the counters and computes the rates over the whole seconds since the previous call anywhere in the
    // process (at least one).
    void setBytes(unsigned long long received, unsigned long long sent);
};
