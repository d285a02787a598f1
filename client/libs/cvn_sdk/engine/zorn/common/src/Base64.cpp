/*
 * Converts between bytes and Base64 text in groups of three bytes and four characters. Both
 * directions write into a buffer that the caller has made large enough, add no terminating zero
 * and return the number of units written. Input that cannot be represented or completed raises an
 * exception.
 */
#include "cvn_common/NCrypt/Base64.h"

#include "cvn_common/Exception.h"

#include <cstdint>

namespace NCrypt {

namespace {

// The largest source whose encoding still fits a 32-bit count.
constexpr uint32_t kMaxEncodeCount = UINT32_MAX / 4 * 3;

}  // namespace

// The array has 65 elements because the literal brings its terminating zero; indices run from 0 to
// 63.
const char Base64StdEnc::direct[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0xFF marks a byte of neither alphabet.
// clang-format off
const uint8_t Base64Dec::revers[256] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,   62, 0xFF,   62, 0xFF,   63,
      52,   53,   54,   55,   56,   57,   58,   59,   60,   61, 0xFF, 0xFF, 0xFF,    0, 0xFF, 0xFF,
    0xFF,    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,   10,   11,   12,   13,   14,
      15,   16,   17,   18,   19,   20,   21,   22,   23,   24,   25, 0xFF, 0xFF, 0xFF, 0xFF,   63,
    0xFF,   26,   27,   28,   29,   30,   31,   32,   33,   34,   35,   36,   37,   38,   39,   40,
      41,   42,   43,   44,   45,   46,   47,   48,   49,   50,   51, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};
// clang-format on

uint32_t Base64StdEnc::encode(const void* source, uint32_t count, char* destination, bool padding) {
    // The limit is 3221225469 bytes, which encode to 4294967292 characters, the last multiple of
    // four that a 32-bit count holds.
    if (count > kMaxEncodeCount) Exception::raisef("BASE64 source of %u bytes is too long", count);
    const auto* in = static_cast<const uint8_t*>(source);
    char* out = destination;
    uint32_t i = 0;
    // Written as a difference because i + 3 could overflow near the top of the range.
    for (; count - i >= 3; i += 3) {
        // Three bytes become one 24-bit number that is cut into four 6-bit indices: "Man" is
        // 0x4D616E and gives 19, 22, 5, 46, or "TWFu".
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = direct[v >> 18];
        *out++ = direct[(v >> 12) & 63];
        *out++ = direct[(v >> 6) & 63];
        *out++ = direct[v & 63];
    }
    const uint32_t rest = count - i;
    if (rest == 1) {
        // One byte fills the first index and two bits of the second: "M" gives "TQ", or "TQ=="
        // with padding.
        const uint32_t v = uint32_t(in[i]) << 16;
        *out++ = direct[v >> 18];
        *out++ = direct[(v >> 12) & 63];
        if (padding) {
            *out++ = '=';
            *out++ = '=';
        }
    } else if (rest == 2) {
        // Two bytes need three characters: "Ma" gives "TWE", or "TWE=" with padding.
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8;
        *out++ = direct[v >> 18];
        *out++ = direct[(v >> 12) & 63];
        *out++ = direct[(v >> 6) & 63];
        if (padding) *out++ = '=';
    }
    return uint32_t(out - destination);
}

uint32_t Base64Dec::decode(const char* source, uint32_t count, void* destination) {
    while (count > 0 && source[count - 1] == '=') --count;
    // Padding is optional, so the count left after removing it decides. A single character over
    // carries 6 bits, too few for a byte; 5 or 9 characters therefore fail.
    if (count % 4 == 1) Exception::raise("BASE64 sequence end unexpectedly");
    const auto* in = reinterpret_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    uint8_t* const begin = out;
    uint32_t i = 0;
    for (; count - i >= 4; i += 4) {
        // The four values are read before the three bytes are written, and output falls behind
        // input with each group, so source and destination may be the same buffer.
        const uint32_t v = uint32_t(revers[in[i]]) << 18 | uint32_t(revers[in[i + 1]]) << 12 |
                           uint32_t(revers[in[i + 2]]) << 6 | revers[in[i + 3]];
        *out++ = uint8_t(v >> 16);
        *out++ = uint8_t(v >> 8);
        *out++ = uint8_t(v);
    }
    const uint32_t rest = count - i;
    if (rest >= 2) {
        // Two characters hold 12 bits, of which the upper 8 form the byte: "TQ" gives 0x4D0000 and
        // then 0x4D. A third character yields a second byte, and leftover low bits are dropped.
        uint32_t v = uint32_t(revers[in[i]]) << 18 | uint32_t(revers[in[i + 1]]) << 12;
        if (rest == 3) v |= uint32_t(revers[in[i + 2]]) << 6;
        *out++ = uint8_t(v >> 16);
        if (rest == 3) *out++ = uint8_t(v >> 8);
    }
    return uint32_t(out - begin);
}

}  // namespace NCrypt
