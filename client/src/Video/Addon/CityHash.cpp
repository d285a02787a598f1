/*
 * Computes a 64-bit hash of a byte range, with a separate routine for each class of length: up to
 * 16, 32 and 64 bytes, and a block loop beyond that. The short routines load words from both ends
 * and let them overlap, so every byte counts without padding or a tail loop. Results must stay the
 * same across builds, because stored background copies are named after them; any change to a
 * constant, shift or order of steps gives other names.
 */
#include "Video/Addon/CityHash.h"

#include <cstring>
#include <utility>

namespace Video {

namespace {

constexpr uint64_t k0 = 0xc3a5c85c97cb3127ULL;
constexpr uint64_t k1 = 0xb492b66fbe98f273ULL;
constexpr uint64_t k2 = 0x9ae16a3b2f90404fULL;
constexpr uint64_t kMul = 0x9ddfea08eb382d69ULL;

// Little-endian loads, as the hash is defined on a little-endian machine.
uint64_t fetch64(const char* p) {
    uint64_t v = 0;
    // Goes from the last byte down, so p[0] ends up lowest: 01 02 00 ... gives 0x0201. The cast
    // keeps a negative char from setting all higher bits, and reading by bytes works at any
    // alignment.
    for (int i = 7; i >= 0; --i) v = v << 8 | uint8_t(p[i]);
    return v;
}

uint32_t fetch32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(p[i]);
    return v;
}

// Shift 0 is handled apart because shifting a 64-bit value by 64 is undefined.
uint64_t rotate(uint64_t v, int shift) { return shift == 0 ? v : (v >> shift) | (v << (64 - shift)); }

uint64_t shiftMix(uint64_t v) { return v ^ (v >> 47); }

uint64_t hashLen16(uint64_t u, uint64_t v, uint64_t mul) {
    uint64_t a = (u ^ v) * mul;
    a ^= a >> 47;
    uint64_t b = (v ^ a) * mul;
    b ^= b >> 47;
    return b * mul;
}

uint64_t hashLen16(uint64_t u, uint64_t v) { return hashLen16(u, v, kMul); }

// The length goes into the result in each non-empty branch, so inputs that load the same words but
// differ in length still hash apart.
uint64_t hashLen0to16(const char* s, size_t len) {
    if (len >= 8) {
        const uint64_t mul = k2 + len * 2;
        const uint64_t a = fetch64(s) + k2;
        // Overlaps the first load below 16 bytes: a length of 12 reads bytes 0 to 7 and 4 to 11.
        const uint64_t b = fetch64(s + len - 8);
        const uint64_t c = rotate(b, 37) * mul + a;
        const uint64_t d = (rotate(a, 25) + b) * mul;
        return hashLen16(c, d, mul);
    }
    if (len >= 4) {
        const uint64_t mul = k2 + len * 2;
        const uint64_t a = fetch32(s);
        return hashLen16(len + (a << 3), fetch32(s + len - 4), mul);
    }
    if (len > 0) {
        const uint8_t a = uint8_t(s[0]);
        // First, middle and last byte cover lengths 1 to 3; for 2 the middle and the last are the
        // same byte.
        const uint8_t b = uint8_t(s[len >> 1]);
        const uint8_t c = uint8_t(s[len - 1]);
        const uint32_t y = uint32_t(a) + (uint32_t(b) << 8);
        const uint32_t z = uint32_t(len) + (uint32_t(c) << 2);
        return shiftMix(y * k2 ^ z * k0) * k2;
    }
    return k2;
}

// At length 17 the loads start at 0, 8, 9 and 1; at 32 they meet without overlap.
uint64_t hashLen17to32(const char* s, size_t len) {
    const uint64_t mul = k2 + len * 2;
    const uint64_t a = fetch64(s) * k1;
    const uint64_t b = fetch64(s + 8);
    const uint64_t c = fetch64(s + len - 8) * mul;
    const uint64_t d = fetch64(s + len - 16) * k2;
    return hashLen16(rotate(a + b, 43) + rotate(c, 30) + d, a + rotate(b + k2, 18) + c, mul);
}

std::pair<uint64_t, uint64_t> weakHashLen32WithSeeds(uint64_t w, uint64_t x, uint64_t y, uint64_t z, uint64_t a,
                                                     uint64_t b) {
    a += w;
    b = rotate(b + a + z, 21);
    // Keeps the sum before x and y are added, for the second half of the result.
    const uint64_t c = a;
    a += x;
    a += y;
    b += rotate(a, 44);
    return {a + z, b + c};
}

std::pair<uint64_t, uint64_t> weakHashLen32WithSeeds(const char* s, uint64_t a, uint64_t b) {
    return weakHashLen32WithSeeds(fetch64(s), fetch64(s + 8), fetch64(s + 16), fetch64(s + 24), a, b);
}

// Four words from the front and four from the back: at length 33 the back ones start at byte 1.
uint64_t hashLen33to64(const char* s, size_t len) {
    const uint64_t mul = k2 + len * 2;
    uint64_t a = fetch64(s) * k2;
    uint64_t b = fetch64(s + 8);
    const uint64_t c = fetch64(s + len - 24);
    const uint64_t d = fetch64(s + len - 32);
    const uint64_t e = fetch64(s + 16) * k2;
    const uint64_t f = fetch64(s + 24) * 9;
    const uint64_t g = fetch64(s + len - 8);
    const uint64_t h = fetch64(s + len - 16) * mul;
    const uint64_t u = rotate(a + g, 43) + (rotate(b, 30) + c) * 9;
    const uint64_t v = ((a + g) ^ d) + f + 1;
    // Multiplication carries only upwards, so the byte swap brings the well-mixed high bytes down
    // again.
    const uint64_t w = __builtin_bswap64((u + v) * mul) + h;
    const uint64_t x = rotate(e + f, 42) + c;
    const uint64_t y = (__builtin_bswap64((v + w) * mul) + g) * mul;
    const uint64_t z = e + f + c;
    a = __builtin_bswap64((x + z) * mul + y) + b;
    b = shiftMix((z + a) * mul + d + h) * mul;
    return b + x;
}

}  // namespace

// Reads exactly len bytes and no terminator; with length 0 the pointer is not touched.
uint64_t CityHash64(const char* s, size_t len) {
    if (len <= 32) return len <= 16 ? hashLen0to16(s, len) : hashLen17to32(s, len);
    if (len <= 64) return hashLen33to64(s, len);

    // Longer inputs: the last 64 bytes seed the state, then 64-byte blocks from the start.
    uint64_t x = fetch64(s + len - 40);
    uint64_t y = fetch64(s + len - 16) + fetch64(s + len - 56);
    uint64_t z = hashLen16(fetch64(s + len - 48) + len, fetch64(s + len - 24));
    auto v = weakHashLen32WithSeeds(s + len - 64, len, z);
    auto w = weakHashLen32WithSeeds(s + len - 32, y + k1, x);
    x = x * k1 + fetch64(s);
    // Rounds down to whole blocks but leaves 1 to 64 bytes out: 128 becomes 64, one pass, and 129
    // becomes 128, two. The bytes left out are already in the seeds, which need the full length
    // and so come first.
    len = (len - 1) & ~size_t(63);
    do {
        x = rotate(x + y + v.first + fetch64(s + 8), 37) * k1;
        y = rotate(y + v.second + fetch64(s + 48), 42) * k1;
        x ^= w.second;
        y += v.first + fetch64(s + 40);
        z = rotate(z + w.first, 33) * k1;
        v = weakHashLen32WithSeeds(s, v.second * k1, x + w.first);
        w = weakHashLen32WithSeeds(s + 32, z + w.second, y + fetch64(s + 16));
        std::swap(z, x);
        s += 64;
        len -= 64;
    } while (len != 0);
    return hashLen16(hashLen16(v.first, w.first) + shiftMix(y) * k1 + z, hashLen16(v.second, w.second) + x);
}

}  // namespace Video
