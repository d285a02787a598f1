#pragma once

#include <cstdint>

namespace NCrypt {

// Base64 with the standard alphabet (RFC 4648).
class Base64StdEnc {
public:
    static const char direct[65];

    // The destination needs room for 4 characters per started group of 3 bytes; no terminating NUL is written.
    // Without padding a final group ends after its 2 or 3 characters. Answers the characters written.
    static uint32_t encode(const void* source, uint32_t count, char* destination, bool padding);
};

// Decodes the standard and the URL-safe alphabet alike.
class Base64Dec {
public:
    // Standard and URL-safe characters map to their values and "=" to 0; every other byte maps to 0xFF.
    static const uint8_t revers[256];

    // The destination needs room for 3 bytes per started group of 4 characters. Trailing "=" (any number) are
    // dropped and a missing padding is accepted; a final group of a single character raises an Exception before
    // anything is written. Other characters are not rejected: their table value spoils the bytes of their group.
    // Answers the bytes written.
    static uint32_t decode(const char* source, uint32_t count, void* destination);
};

}  // namespace NCrypt
