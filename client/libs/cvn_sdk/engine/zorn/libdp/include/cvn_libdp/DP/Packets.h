#pragma once

#include <cstdint>
#include <string>

namespace DP::Packets {

// Every data-protocol packet starts with its size (header included) and its type, both 32-bit little-endian.
struct Header {
    static constexpr uint32_t kSize = 8;

    uint32_t size = kSize;
    uint32_t type = 0;

    // Exactly kSize bytes.
    std::string encode() const;
};

// Asks a direct server to switch the connection to TLS right after this packet.
struct StartTLS {
    static constexpr uint32_t kType = 2563;
    static constexpr uint32_t kSize = Header::kSize;

    std::string encode() const;
};

// Asks the server to forward the connection to the target: the address as Utils::str2ip reads it.
struct Connect {
    static constexpr uint32_t kType = 2562;
    static constexpr uint32_t kSize = Header::kSize + 6;

    uint32_t address = 0;
    uint16_t port = 0;

    std::string encode() const;
};

struct Bye {
    static constexpr uint32_t kType = 10;
    static constexpr uint32_t kSize = Header::kSize;

    std::string encode() const;
};

}  // namespace DP::Packets
