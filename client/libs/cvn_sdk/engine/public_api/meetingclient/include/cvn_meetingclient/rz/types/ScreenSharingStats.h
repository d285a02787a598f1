#pragma once

#include <cstdint>

// The screen-sharing engine's byte counters and the bit rates since the previous reading anywhere in the process.
struct ScreenSharingStats {
    uint64_t receivedBytes = 0;
    uint64_t sentBytes = 0;
    uint64_t receiveBitrate = 0;
    uint64_t sendBitrate = 0;

    // Stores the counters and computes the rates over the whole seconds since the previous call (at least one).
    void setBytes(unsigned long long received, unsigned long long sent);

    // Shared by every reader in the process; the second of the last reading and the bits it saw.
    static int64_t lastBitrateUpdate;
    static uint64_t lastReceivedBits;
    static uint64_t lastSendBits;
};
