/*
 * Packs values of up to 32 bits into a caller's buffer, highest bit first, and reads them back in
 * the same order. The writer borrows its buffer and stops for good once a value does not fit,
 * while the reader works on its own copy and raises when bits run out. The run and zero-count
 * codes of the coefficient coder sit on top: their tables are joined once, handed out for writing
 * and searched bit by bit for reading. A few rectangle and wrapping version-number helpers stand
 * beside them.
 */
#include "cvn_vzcodec/viziano_codec.h"

#include <algorithm>
#include <cstring>

#include "cvn_common/Exception.h"

namespace vz {

// Entry n has the n lowest bits set. The 33rd entry covers n = 32, where computing (1 << n) - 1 in
// 32 bits would be undefined.
const uint32_t bs_bit_mask[33] = {
    0x0,       0x1,       0x3,        0x7,        0xF,        0x1F,       0x3F,     0x7F,      0xFF,
    0x1FF,     0x3FF,     0x7FF,      0xFFF,      0x1FFF,     0x3FFF,     0x7FFF,   0xFFFF,    0x1FFFF,
    0x3FFFF,   0x7FFFF,   0xFFFFF,    0x1FFFFF,   0x3FFFFF,   0x7FFFFF,   0xFFFFFF, 0x1FFFFFF, 0x3FFFFFF,
    0x7FFFFFF, 0xFFFFFFF, 0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF,
};

Rect operator&(const Rect& a, const Rect& b) {
    Rect r;
    r.x = std::max(a.x, b.x);
    r.y = std::max(a.y, b.y);
    r.w = std::min(a.x + a.w, b.x + b.w) - r.x;
    r.h = std::min(a.y + a.h, b.y + b.h) - r.y;
    // Rectangles that merely touch pass this test: x 0..4 and x 4..8 give x = 4 with w = 0, so
    // callers must test for emptiness and not for a default Rect.
    if (r.w < 0 || r.h < 0) return Rect{};
    return r;
}

Rect operator|(const Rect& a, const Rect& b) {
    // An empty operand is dropped first, as its origin would otherwise stretch the union.
    if (a.empty()) return b;
    if (b.empty()) return a;
    Rect r;
    r.x = std::min(a.x, b.x);
    r.y = std::min(a.y, b.y);
    r.w = std::max(a.x + a.w, b.x + b.w) - r.x;
    r.h = std::max(a.y + a.h, b.y + b.h) - r.y;
    return r;
}

bool versionOlder(int a, int b) {
    // The distance is taken modulo 65536, so the order survives a wrap: a = 65535, b = 0 gives d =
    // 65535 and is older, while a = 0, b = 65535 gives d = 1 and is not. At a distance of exactly
    // 32768 neither is older.
    const unsigned d = static_cast<unsigned>(a - b) & 0xFFFFu;
    return d >= 32769u;
}

// Closing may still write padding, so the buffer has to outlive the stream.
WMBitStream::~WMBitStream() { Close(); }

bool WMBitStream::Open(void* buffer, int capacity) {
    Close();
    if (buffer == nullptr || capacity <= 0) return false;
    m_start = static_cast<uint8_t*>(buffer);
    // Capacity is rounded down to a multiple of four: 10 becomes 8. With 1 to 3 bytes the call
    // still succeeds, but the stream is full from the start.
    m_capacity = capacity & ~3;
    m_bits = 0;
    m_full = m_capacity == 0;
    return true;
}

void WMBitStream::putAny(uint32_t value, int n) {
    if (m_start == nullptr || m_full || n <= 0) return;
    n = std::min(n, 32);
    // A value goes in whole or not at all. The first one that does not fit sets m_full, and later
    // puts are dropped even if they would fit, so the output never has a hole in it.
    if (static_cast<int64_t>(m_bits) + n > static_cast<int64_t>(m_capacity) * 8) {
        m_full = true;
        return;
    }
    value &= bs_bit_mask[n];
    const int used = m_bits & 7;
    const int at = m_bits >> 3;
    // Fast path for values that end within four bytes. With used = 3 and n = 7 the value is
    // shifted left by 22, just behind the three kept bits, and two bytes are stored.
    if (used + n <= 32 && at + 4 <= m_capacity) {
        // The bits of the partial byte are kept; the bytes after it are written whole, as later puts would.
        uint8_t* p = m_start + at;
        uint32_t word = used == 0 ? 0 : static_cast<uint32_t>(p[0]) << 24;
        word |= value << (32 - used - n);
        const int bytes = (used + n + 7) >> 3;
        for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(word >> (24 - 8 * i));
        m_bits += n;
        return;
    }
    // Fills one byte at a time from the top of the value. 32 bits starting at used = 3 are split
    // 5, 8, 8, 8, 3 over five bytes.
    while (n > 0) {
        const int used = m_bits & 7;
        const int room = 8 - used;
        const int take = std::min(room, n);
        const uint32_t chunk = (value >> (n - take)) & bs_bit_mask[take];
        uint8_t& byte = m_start[m_bits >> 3];
        // A byte is cleared when its first bit arrives, so the buffer need not be zeroed
        // beforehand.
        if (used == 0) byte = 0;
        byte |= static_cast<uint8_t>(chunk << (room - take));
        m_bits += take;
        n -= take;
    }
}

void WMBitStream::PutHuff(int symbol, const uint32_t* table) {
    // table[0] is the first symbol and the entries start at index 2. An entry holds the code above
    // its low eight bits and the length in them: 0x0503 writes 101. The symbol must be one the
    // table covers.
    const uint32_t entry = table[2 + (symbol - static_cast<int>(table[0]))];
    Put(entry >> 8, static_cast<int>(entry & 0xFF));
}

void WMBitStream::Put(const WMBitStream& other, int firstBit, int count) {
    // A closed source has no buffer and adds nothing, so copy from it before it is closed. It need
    // not be flushed, since puts store partial bytes at once.
    if (other.m_start == nullptr) return;
    firstBit = std::clamp(firstBit, 0, other.m_bits);
    count = std::clamp(count, 0, other.m_bits - firstBit);
    while (count > 0) {
        const int piece = std::min(count, 32);
        // The piece's bytes, read whole: at most five, all inside what the other stream wrote.
        const int offset = firstBit & 7;
        const int bytes = (offset + piece + 7) >> 3;
        const uint8_t* from = other.m_start + (firstBit >> 3);
        uint64_t acc = 0;
        for (int i = 0; i < bytes; ++i) acc = (acc << 8) | from[i];
        // With offset 5 and a piece of 32, five bytes are gathered and 40 - 5 - 32 = 3 trailing
        // bits are shifted out; the mask then drops the five leading ones.
        const uint32_t v = static_cast<uint32_t>(acc >> (bytes * 8 - offset - piece)) & bs_bit_mask[piece];
        Put(v, piece);
        firstBit += piece;
        count -= piece;
    }
}

// Fills the last byte with 1 bits: at bit 13 three are added. On a byte boundary nothing happens.
void WMBitStream::Flush() {
    if (m_start == nullptr || (m_bits & 7) == 0) return;
    const int pad = 8 - (m_bits & 7);
    // A full stream refuses puts, so the padding is set directly. The byte already holds written
    // bits and thus lies inside the buffer.
    if (m_full) {
        m_start[m_bits >> 3] |= static_cast<uint8_t>(bs_bit_mask[pad]);
        m_bits += pad;
        return;
    }
    Put(bs_bit_mask[pad], pad);
}

void WMBitStream::Close() {
    if (m_start == nullptr) return;
    // Flushing needs the buffer pointer, so it comes before the reset. m_bits is kept, and the
    // length can still be asked for after closing.
    Flush();
    m_start = nullptr;
    m_capacity = 0;
}

// Counts whole bytes; a partial last byte is left out until Flush has padded it.
int WMBitStream::GetPos() const { return m_bits >> 3; }

bool RMBitStream::Open(const void* bytes, int length) {
    // The state is cleared before the check, so after a failed Open the reader is empty and any
    // read of one bit or more raises.
    m_bytes.clear();
    m_pos = 0;
    m_bitCount = 0;
    if (bytes == nullptr || length <= 0) return false;
    const auto* b = static_cast<const uint8_t*>(bytes);
    m_bytes.assign(b, b + length);
    m_bitCount = static_cast<int64_t>(length) * 8;
    return true;
}

uint32_t RMBitStream::Get(int n) {
    // A width of 0 yields 0 without moving. The palette code relies on it when an index takes no
    // bits.
    if (n <= 0) return 0;
    // Tested before anything is read, so a failed Get leaves the position where it was.
    if (m_pos + n > m_bitCount) Exception::raise("Not enought data at  RMBitStream::Get");
    uint64_t v = 0;
    while (n > 0) {
        const int used = static_cast<int>(m_pos & 7);
        const int room = 8 - used;
        const int take = std::min(room, n);
        const uint32_t byte = m_bytes[static_cast<size_t>(m_pos >> 3)];
        v = (v << take) | ((byte >> (room - take)) & bs_bit_mask[take]);
        m_pos += take;
        n -= take;
    }
    return static_cast<uint32_t>(v);
}

// Looks ahead without moving. Bits past the end read as 0: with 101 left, Show(5) gives 10100. The
// 64-bit result keeps 32 one bits apart from the -1 that marks the end.
int64_t RMBitStream::Show(int n) const {
    if (m_pos >= m_bitCount) return -1;
    uint32_t v = 0;
    for (int64_t i = 0; i < n; ++i) {
        const int64_t p = m_pos + i;
        const uint32_t bit = p < m_bitCount ? (m_bytes[p >> 3] >> (7 - (p & 7))) & 1u : 0u;
        v = (v << 1) | bit;
    }
    return v;
}

namespace {

// H.264 total_zeros for 4x4 blocks, except that total_zeros 15 of TotalCoeff 1 is eight 0 bits.
const uint8_t kTzLen[15][16] = {
    {1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 8},
    {3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6},
    {4, 3, 3, 3, 4, 4, 3, 3, 4, 5, 5, 6, 5, 6},
    {5, 3, 4, 4, 3, 3, 3, 4, 3, 4, 5, 5, 5},
    {4, 4, 4, 3, 3, 3, 3, 3, 4, 5, 4, 5},
    {6, 5, 3, 3, 3, 3, 3, 3, 4, 3, 6},
    {6, 5, 3, 3, 3, 2, 3, 4, 3, 6},
    {6, 4, 5, 3, 2, 2, 3, 3, 6},
    {6, 6, 4, 2, 2, 3, 2, 5},
    {5, 5, 3, 2, 2, 2, 4},
    {4, 4, 3, 3, 1, 3},
    {4, 4, 2, 1, 3},
    {3, 3, 1, 2},
    {2, 2, 1},
    {1, 1},
};
// Code values, right-aligned, for the lengths at the same places in kTzLen. Row is the coefficient
// count less one, column the number of zeros. Places left out have length 0 and can match nothing.
const uint8_t kTzBits[15][16] = {
    {1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 0},
    {7, 6, 5, 4, 3, 5, 4, 3, 2, 3, 2, 3, 2, 1, 0},
    {5, 7, 6, 5, 4, 3, 4, 3, 2, 3, 2, 1, 1, 0},
    {3, 7, 5, 4, 6, 5, 4, 3, 3, 2, 2, 1, 0},
    {5, 4, 3, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 5, 4, 3, 3, 2, 1, 1, 0},
    {1, 1, 1, 3, 3, 2, 2, 1, 0},
    {1, 0, 1, 3, 2, 1, 1, 1},
    {1, 0, 1, 3, 2, 1, 1},
    {0, 1, 1, 2, 1, 3},
    {0, 1, 1, 1, 1},
    {0, 1, 1, 1},
    {0, 1, 1},
    {0, 1},
};
// Row is zerosLeft less one, capped at 6, and column is the run. In the last row, runs from 7 on
// are zeros closed by a 1: run 7 is 0001 and run 8 is 00001.
const uint8_t kRunLen[7][15] = {
    {1, 1},
    {1, 2, 2},
    {2, 2, 2, 2},
    {2, 2, 2, 3, 3},
    {2, 2, 3, 3, 3, 3},
    {2, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};
const uint8_t kRunBits[7][15] = {
    {1, 0},
    {1, 1, 0},
    {3, 2, 1, 0},
    {3, 2, 1, 1, 0},
    {3, 2, 3, 2, 1, 0},
    {3, 0, 1, 3, 2, 5, 4},
    {7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

struct Tables {
    VlcCode tz[15][16];
    VlcCode run[7][15];
    Tables() {
        for (int t = 0; t < 15; ++t)
            for (int z = 0; z < 16; ++z) tz[t][z] = VlcCode{kTzLen[t][z], kTzBits[t][z]};
        for (int t = 0; t < 7; ++t)
            for (int r = 0; r < 15; ++r) run[t][r] = VlcCode{kRunLen[t][r], kRunBits[t][r]};
    }
};
const Tables& tables() {
    // Built on first use; the language guarantees that this happens once even when several threads
    // arrive together.
    static const Tables t;
    return t;
}

// Bit by bit against a prefix code of `count` entries; a table with no match is broken input.
int decodeVlc(RMBitStream& in, const VlcCode* codes, int count) {
    uint32_t value = 0;
    for (int len = 1; len <= 16; ++len) {
        value = (value << 1) | in.Get(1);
        // Length and value must both match, because the same value recurs at several lengths: 011
        // and 0011 are different codes, both with value 3.
        for (int i = 0; i < count; ++i)
            if (codes[i].length == len && codes[i].code == value) return i;
    }
    Exception::raise("Viziano: invalid variable-length code");
}

}  // namespace

// totalCoeff runs from 1 to 15, and totalZeros up to 16 - totalCoeff; nothing is checked here.
const VlcCode& totalZerosCode(int totalCoeff, int totalZeros) { return tables().tz[totalCoeff - 1][totalZeros]; }
const VlcCode& runBeforeCode(int zerosLeft, int run) { return tables().run[std::min(zerosLeft, 7) - 1][run]; }

int decodeTotalZeros(RMBitStream& in, int totalCoeff) {
    // With c coefficients in 16 places there can be 0 to 16 - c zeros, hence 17 - c entries: 13
    // for c = 4.
    return decodeVlc(in, tables().tz[totalCoeff - 1], 17 - totalCoeff);
}

int decodeRunBefore(RMBitStream& in, int zerosLeft) {
    // Needs zerosLeft of at least 1. From 7 upwards one row serves, with runs up to 14; below that
    // a run is 0 to zerosLeft, which makes t + 1 entries.
    const int t = std::min(zerosLeft, 7);
    return decodeVlc(in, tables().run[t - 1], t == 7 ? 15 : t + 1);
}

}  // namespace vz
