#pragma once

#include <compare>
#include <cstdint>

namespace UCP {

// A chat's 16-byte identity: two 64-bit words, little-endian on the wire. The top byte of the first word
// tells the kind: below 0x10 a private chat between two users, otherwise a room.
struct ChatID {
    uint64_t w[2] = {0, 0};

    constexpr ChatID() = default;
    constexpr ChatID(uint64_t first, uint64_t second) : w{first, second} {}

    constexpr bool isPrivate() const { return (w[0] >> 56) < 0x10; }
    constexpr bool isUnknown() const { return w[0] == 0 && w[1] == 0; }

    constexpr bool operator==(const ChatID& other) const { return w[0] == other.w[0] && w[1] == other.w[1]; }
    constexpr std::strong_ordering operator<=>(const ChatID& other) const {
        if (auto c = w[0] <=> other.w[0]; c != 0) return c;
        return w[1] <=> other.w[1];
    }
};

// The absence of a chat.
inline constexpr ChatID UNKNOWN_CID{};

}  // namespace UCP
