#pragma once

#include <cstdint>
#include <vector>

// The screen codec's wire format: rectangles, the MSB-first bit streams and the coding of one block.
namespace vz {

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    bool empty() const { return w == 0 || h == 0; }
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

Rect operator&(const Rect& a, const Rect& b);
Rect operator|(const Rect& a, const Rect& b);

extern const uint32_t bs_bit_mask[33];

// True when screen version a is older than b (16-bit serial order).
bool versionOlder(int a, int b);

class WMBitStream {
public:
    WMBitStream() = default;
    WMBitStream(const WMBitStream&) = delete;
    WMBitStream& operator=(const WMBitStream&) = delete;
    ~WMBitStream();

    bool Open(void* buffer, int capacity);
    void Put(uint32_t value, int n) {
        // Most puts are short and far from the end: those are written here, the rest by putAny.
        const int at = m_bits >> 3;
        if (m_start == nullptr || m_full || n <= 0 || n > 25 || at + 4 > m_capacity) {
            putAny(value, n);
            return;
        }
        const int used = m_bits & 7;
        uint8_t* p = m_start + at;
        // The bits of the partial byte are kept; the bytes after it are written whole, as later puts would.
        uint32_t word = used == 0 ? 0 : static_cast<uint32_t>(p[0]) << 24;
        word |= (value & bs_bit_mask[n]) << (32 - used - n);
        const int bytes = (used + n + 7) >> 3;
        for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(word >> (24 - 8 * i));
        m_bits += n;
    }
    // table[0] is the smallest symbol, table[2 + symbol - smallest] is (code << 8) | length.
    void PutHuff(int symbol, const uint32_t* table);
    void Put(const WMBitStream& other, int firstBit, int count);
    void Flush();
    void Close();
    int GetPos() const;
    int GetBitPos() const { return m_bits; }
    bool IsGood() const { return m_start != nullptr && !m_full; }

private:
    void putAny(uint32_t value, int n);

    uint8_t* m_start = nullptr;
    int m_capacity = 0;  // bytes, a multiple of 4
    int m_bits = 0;      // bits written, padding included after Flush
    bool m_full = false;
};

class RMBitStream {
public:
    bool Open(const void* bytes, int length);
    // Throws Exception once the data runs out.
    uint32_t Get(int n);
    // Missing bits read as 0; -1 when nothing is left.
    int64_t Show(int n) const;
    bool IsGood() const { return m_pos < m_bitCount; }
    int64_t bitsLeft() const { return m_bitCount - m_pos; }

private:
    std::vector<uint8_t> m_bytes;
    int64_t m_pos = 0;
    int64_t m_bitCount = 0;
};

// Total-zeros codes per TotalCoeff (1..15) and run-before codes per zerosLeft (1..7): {length, code} pairs.
struct VlcCode {
    uint8_t length;
    uint16_t code;
};
const VlcCode& totalZerosCode(int totalCoeff, int totalZeros);
const VlcCode& runBeforeCode(int zerosLeft, int run);
int decodeTotalZeros(RMBitStream& in, int totalCoeff);
int decodeRunBefore(RMBitStream& in, int zerosLeft);

extern const int scan[16];
extern const int QPTable[10];

// Median edge predictor over a colour map of width w (values 0x00RRGGBB, 0 = transparent).
uint32_t getPredictor(const uint32_t* map, int i, int w);

// Runs of a colour map: each literal run's length then its values, each predicted run's length.
std::vector<uint32_t> createRLE(const uint32_t* map, int w, int h);

void encodeBlockAlpha(WMBitStream& out, const uint32_t* pixels, int w, int h);
void decodeBlockAlpha(RMBitStream& in, uint32_t* pixels, int w, int h);

// Lossy coding of a w x h region of pixels (stride in pixels) whose channels have `bits` bits.
void encodeBlockLossyX(WMBitStream& out, const uint32_t* pixels, int stride, int w, int h, int bits, int quality);
// Writes blue, green and red; alpha stays.
void decodeBlockLossyX(RMBitStream& in, uint32_t* pixels, int stride, int w, int h, int quality);

// Codes a w x h block of packed pixels already reduced to `bits` bits a channel (transparent = 0); quality 1..10,
// or below 1 for lossless only. Returns the byte length, -1 when the output did not fit.
int encodeHybrid(const uint32_t* pixels, int w, int h, int bits, int quality, uint8_t* out, int capacity);
// Decodes one block into w x h packed pixels; throws Exception on broken or invalid data.
void decodeHybrid(const void* data, unsigned size, uint32_t* pixels, int w, int h, int bits, int quality);

}  // namespace vz
