/*
 * Tests the layers beneath the block coding: rectangle arithmetic, wrapping version numbers, the
 * bit writer and reader, and the variable-length code tables. Expected streams are written as text
 * of 0s and 1s and packed into bytes by a helper, which keeps the expectation independent of the
 * writer. A writer is opened on a caller's buffer, filled, flushed and only then asked for its
 * byte length, which the reader needs when it is opened.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cvn_common/Exception.h"
#include "cvn_vzcodec/viziano_codec.h"

namespace {

// "0 101 1" -> bytes, padded with 1-bits as the writer pads.
std::vector<uint8_t> bitsToBytes(const std::string& text) {
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    // Sets the unused low bits: after "101", n % 8 is 3, the mask is 0x1F and the byte becomes
    // 0xBF.
    if (n % 8 != 0) out.back() |= static_cast<uint8_t>((1 << (8 - n % 8)) - 1);
    return out;
}

std::string binary(uint32_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
    return s;
}

TEST(VzRect, IntersectionAndBoundingTable) {
    struct Case {
        vz::Rect a, b, both, bound;
    };
    // Rectangles that only touch keep their position with zero width, {10, 0, 0, 5}, whereas
    // separated ones give all zeros. An empty rectangle adds nothing to a bounding box, even when
    // it has a width, as {0, 0, 7, 0} does.
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {20, 0, 5, 5}, {0, 0, 0, 0}, {0, 0, 25, 10}},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}, {0, 0, 15, 10}},
        {{0, 0, 0, 0}, {3, 4, 5, 6}, {0, 0, 0, 0}, {3, 4, 5, 6}},
        {{3, 4, 5, 6}, {0, 0, 7, 0}, {0, 0, 0, 0}, {3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a & c.b, c.both) << c.a.x << "," << c.b.x;
        EXPECT_EQ(c.a | c.b, c.bound) << c.a.x << "," << c.b.x;
    }
    EXPECT_TRUE((vz::Rect{0, 0, 10, 10} & vz::Rect{20, 0, 5, 5}).empty());
}

TEST(VzVersion, SerialOrderWrapsAt65536) {
    EXPECT_TRUE(vz::versionOlder(1, 2));
    EXPECT_FALSE(vz::versionOlder(2, 1));
    // From 65535 to 0 is one step forward modulo 65536, so 65535 is the older one.
    EXPECT_TRUE(vz::versionOlder(65535, 0));
    EXPECT_FALSE(vz::versionOlder(0, 65535));
    EXPECT_FALSE(vz::versionOlder(5, 5));
    EXPECT_FALSE(vz::versionOlder(0, 32768));  // d = 32768 is not older
    EXPECT_TRUE(vz::versionOlder(0, 32767));
}

TEST(VzBitStream, WriterReaderRoundTrip) {
    std::mt19937 rng(7);
    std::vector<std::pair<uint32_t, int>> values;
    for (int i = 0; i < 500; ++i) {
        // Widths run from 0 to 32, so empty and full-word fields are both covered.
        const int n = static_cast<int>(rng() % 33);
        values.emplace_back(static_cast<uint32_t>(rng()) & vz::bs_bit_mask[n], n);
    }
    std::vector<uint8_t> buf(4096);
    vz::WMBitStream w;
    ASSERT_TRUE(w.Open(buf.data(), static_cast<int>(buf.size())));
    int bits = 0;
    for (auto [v, n] : values) {
        w.Put(v, n);
        bits += n;
    }
    EXPECT_EQ(w.GetBitPos(), bits);
    w.Flush();
    EXPECT_TRUE(w.IsGood());
    const int len = w.GetPos();
    // Flush completes the last byte, so the length is the bit count rounded up.
    EXPECT_EQ(len, (bits + 7) / 8);
    w.Close();
    vz::RMBitStream r;
    ASSERT_TRUE(r.Open(buf.data(), len));
    for (auto [v, n] : values) {
        // Show looks ahead without consuming, so the Get after it must return the same value. Its
        // result is signed because -1 reports that no bits are left.
        ASSERT_EQ(r.Show(n), static_cast<int64_t>(v));
        ASSERT_EQ(r.Get(n), v);
    }
    EXPECT_EQ(r.Get(0), 0u);
    EXPECT_EQ(r.bitsLeft(), len * 8 - bits);
}

TEST(VzBitStream, MsbFirstWithOnePadding) {
    // The 0xAA prefill differs from the expected padding, so the ones must come from Flush.
    std::vector<uint8_t> buf(8, 0xAA);
    vz::WMBitStream w;
    ASSERT_TRUE(w.Open(buf.data(), 8));
    w.Put(0x5, 3);  // 101
    w.Put(0x0, 2);  // 00
    w.Flush();
    EXPECT_EQ(w.GetPos(), 1);
    EXPECT_EQ(buf[0], 0xA7);  // 10100 111
}

TEST(VzBitStream, ReaderEndsAndOpenRefusals) {
    const uint8_t data[] = {0xF0};
    vz::RMBitStream r;
    EXPECT_FALSE(r.Open(nullptr, 3));
    EXPECT_FALSE(r.Open(data, 0));
    ASSERT_TRUE(r.Open(data, 1));
    EXPECT_EQ(r.Show(12), 0xF00);  // missing bits read as 0
    EXPECT_EQ(r.Get(6), 0x3Cu);
    try {
        // Two bits remain and three are asked for. The failed Get consumes nothing, which is why
        // Get(2) still succeeds afterwards.
        r.Get(3);
        FAIL() << "read past the end";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Not enought data at  RMBitStream::Get");
    }
    EXPECT_EQ(r.Get(2), 0u);
    EXPECT_EQ(r.Show(1), -1);
    EXPECT_FALSE(r.IsGood());
    vz::WMBitStream w;
    EXPECT_FALSE(w.Open(nullptr, 8));
    uint8_t b[4];
    EXPECT_FALSE(w.Open(b, 0));
}

TEST(VzBitStream, FullWriterIgnoresPutsAndTurnsBad) {
    uint8_t buf[6] = {};
    vz::WMBitStream w;
    ASSERT_TRUE(w.Open(buf, 6));  // four usable bytes
    w.Put(0xFFFFFFFF, 32);
    EXPECT_TRUE(w.IsGood());
    w.Put(1, 1);
    EXPECT_FALSE(w.IsGood());
    // The refused bit neither moves the position nor reaches the buffer.
    EXPECT_EQ(w.GetBitPos(), 32);
    EXPECT_EQ(buf[4], 0);
}

TEST(VzBitStream, CopiesBitsOfAnotherWriter) {
    std::vector<uint8_t> a(64), b(64);
    vz::WMBitStream src, dst;
    src.Open(a.data(), 64);
    std::string expected;
    for (int i = 0; i < 70; ++i) {
        const uint32_t bit = (i * 7 + 3) % 5 < 2 ? 1 : 0;
        src.Put(bit, 1);
        // Copying starts at source bit 3, so the first three bits are left out of the expectation
        // and 70 - 3 = 67 remain.
        if (i >= 3) expected += bit ? '1' : '0';
    }
    dst.Open(b.data(), 64);
    // One leading bit puts the copy off the byte boundary, so source bits have to be shifted into
    // place.
    dst.Put(1, 1);
    dst.Put(src, 3, 1000);  // clipped to what was written
    EXPECT_EQ(dst.GetBitPos(), 1 + 67);
    dst.Flush();
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + dst.GetPos()), bitsToBytes("1" + expected));
}

TEST(VzBitStream, PutHuffUsesTableOffsetBySmallestSymbol) {
    // Symbols 3..5 with codes 0, 10, 11.
    const uint32_t table[] = {3, 0, (0u << 8) | 1, (2u << 8) | 2, (3u << 8) | 2};
    uint8_t buf[4];
    vz::WMBitStream w;
    w.Open(buf, 4);
    // An entry holds code << 8 | length. Symbol s is found at index s - 3 + 2, so 4 reads index 3,
    // which is code 2 in 2 bits, or "10".
    w.PutHuff(4, table);
    w.PutHuff(3, table);
    w.PutHuff(5, table);
    w.Flush();
    EXPECT_EQ(buf[0], bitsToBytes("10 0 11")[0]);
}

TEST(VzBitStream, TotalZerosAndRunBeforeCodesArePrefixFree) {
    for (int tc = 1; tc <= 15; ++tc) {
        // With tc coefficients among 16 positions, at most 16 - tc zeros are possible.
        for (int tz = 0; tz <= 16 - tc; ++tz) {
            const vz::VlcCode& c = vz::totalZerosCode(tc, tz);
            // The trailing zeros are bait: a decoder that mistakes a code for the start of a
            // longer one reads too far, and the bitsLeft check shows it.
            std::vector<uint8_t> buf = bitsToBytes(binary(c.code, c.length) + "0000000000000000");
            vz::RMBitStream r;
            r.Open(buf.data(), static_cast<int>(buf.size()));
            ASSERT_EQ(vz::decodeTotalZeros(r, tc), tz) << tc;
            ASSERT_EQ(r.bitsLeft(), static_cast<int64_t>(buf.size()) * 8 - c.length);
        }
    }
    EXPECT_EQ(vz::totalZerosCode(1, 15).length, 8);
    EXPECT_EQ(vz::totalZerosCode(1, 15).code, 0);
    for (int zl = 1; zl <= 8; ++zl)
        for (int run = 0; run <= std::min(zl, 14); ++run) {
            const vz::VlcCode& c = vz::runBeforeCode(zl, run);
            // Ones follow here, so a run code must also end correctly before set bits.
            std::vector<uint8_t> buf = bitsToBytes(binary(c.code, c.length) + "1111111111111111");
            vz::RMBitStream r;
            r.Open(buf.data(), static_cast<int>(buf.size()));
            ASSERT_EQ(vz::decodeRunBefore(r, zl), run) << zl;
        }
}

}  // namespace
