#pragma once

#include <cstdint>

namespace UCP {

// The 16 bytes at the start of every chat packet, all little-endian.
struct PacketHeader {
    uint32_t length = 0;  // whole packet, header included
    uint32_t flags = 0;   // bits 0-23 flags, bits 24-31 the channel
    uint32_t command = 0;
    uint32_t requestId = 0;  // 0 in unsolicited packets

    static constexpr uint32_t kSize = 16;

    // Reads the header from 16 bytes that need no alignment.
    static PacketHeader read(const uint8_t* bytes);
    uint32_t channel() const { return flags >> 24; }
};

// Bits of the header's flag word.
enum PacketFlag : uint32_t {
    PF_RESPONSE = 0x1,
    PF_LAST_RESPONSE = 0x2,
    PF_REMOVED = 0x4,
    PF_HISTORY = 0x8,
    PF_FROM_GUEST = 0x10000,
    PF_TO_GUEST = 0x20000,
    PF_TRANSACTION = 0x40000,
    PF_NOTIFICATION = 0x80000,
};

// The largest packet the chat service may announce.
inline constexpr uint32_t kMaxPacketSize = 8388608;

// Highest command number of the protocol tables.
inline constexpr uint32_t kMaxCommand = 41;

}  // namespace UCP
