/*
 * Pins down the bit layout of the block formats and of the info block, and checks that encoders
 * and decoders agree on it. Some tests compare output with hand-written bit strings or feed such
 * strings to a decoder; others send generated pixels through both directions, expecting exact
 * results for palette and alpha data and a bounded error for lossy data. The whole-block functions
 * work on byte buffers, while the inner ones share a bit stream that must be flushed before its
 * length is read. Size, quality and, for whole blocks, bit depth are passed separately to both
 * sides and have to match.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cvn_common/Exception.h"
#include "cvn_vzcodec/InfoBlock.h"
#include "cvn_vzcodec/viziano_codec.h"

namespace {

// Characters other than 0 and 1 are skipped, so spaces can separate fields. The last byte is
// filled with ones, as the writer does it: "101" becomes 0xBF.
std::vector<uint8_t> fromBits(const std::string& text) {
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    if (n % 8 != 0) out.back() |= static_cast<uint8_t>((1 << (8 - n % 8)) - 1);
    return out;
}

// The highest of the n bits comes first and leading zeros are kept, so bin(5, 4) is "0101".
std::string bin(uint32_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
    return s;
}

std::vector<uint8_t> encode(const std::vector<uint32_t>& px, int w, int h, int bits, int quality) {
    // At 64 bytes a pixel the buffer is far larger than the raw pixels, so lack of space does not
    // decide the result.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 64 + 64);
    const int len = vz::encodeHybrid(px.data(), w, h, bits, quality, out.data(), static_cast<int>(out.size()));
    EXPECT_GT(len, 0);
    // EXPECT_GT does not stop the helper, so a negative length is raised to 0 before it can turn
    // into a huge size.
    out.resize(static_cast<size_t>(std::max(len, 0)));
    return out;
}

std::vector<uint32_t> decode(const std::vector<uint8_t>& data, int w, int h, int bits, int quality) {
    // The fill pattern makes pixels that the decoder does not write show up in comparisons.
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xDEADBEEF);
    vz::decodeHybrid(data.data(), static_cast<unsigned>(data.size()), px.data(), w, h, bits, quality);
    return px;
}

TEST(VzBlockCoding, TransparentBlockIsTwoBytes) {
    const std::vector<uint32_t> px(32 * 32, 0u);
    for (int q : {-1, 3}) {
        const std::vector<uint8_t> data = encode(px, 32, 32, 5, q);
        // One header bit, three bits, a 10-bit colour count of 0 and a final bit make 15 zeros;
        // the single padding bit turns the second byte into 0x01.
        EXPECT_EQ(data, (std::vector<uint8_t>{0x00, 0x01}));
        EXPECT_EQ(decode(data, 32, 32, 5, q), px);
    }
}

TEST(VzBlockCoding, OneOpaqueColourAndBlackAsBlueOne) {
    struct Case {
        uint32_t reduced;  // 5-bit channels as the encoder hands them over
        uint32_t decoded;
    };
    // Decoding shifts a 5-bit channel left by 3 without filling the low bits: 0x1F becomes 0xF8,
    // 0x0A becomes 0x50 and 0x03 becomes 0x18. Blue 1 therefore comes back as 8.
    const Case cases[] = {
        {0xFF1F0A03, 0xFFF85018}, {0xFF000000, 0xFF000008},  // black travels as blue 1
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> px(32 * 32, c.reduced);
        const std::vector<uint8_t> data = encode(px, 32, 32, 5, -1);
        uint32_t rgb = c.reduced & 0xFFFFFF;
        if (rgb == 0) rgb = 1;
        // The colour count of 1 is followed by blue, green and red in 5 bits each. No data per
        // pixel follows, so all 1024 pixels take 1 + 3 + 10 + 15 + 1 = 30 bits.
        const std::string expected =
            "0"
            "000" +
            bin(1, 10) + bin(rgb & 0xFF, 5) + bin((rgb >> 8) & 0xFF, 5) + bin(rgb >> 16, 5) + "0";
        EXPECT_EQ(data, fromBits(expected));
        const std::vector<uint32_t> out = decode(data, 32, 32, 5, -1);
        EXPECT_EQ(out[0], c.decoded);
        EXPECT_EQ(out[1023], c.decoded);
    }
    // With 8 bits a channel black stays blue 1.
    const std::vector<uint32_t> black(16 * 16, 0xFF000000);
    EXPECT_EQ(decode(encode(black, 16, 16, 8, -1), 16, 16, 8, -1)[5], 0xFF000001u);
}

// A 4 x 4 region's bits after its luma residual: eight empty chroma blocks.
const std::string kEmptyChroma =
    "00000000"
    "00000000";

TEST(VzBlockCoding, TotalCoeff16HasNoTotalZeros) {
    // C = 3, V = 60: 16 coefficients, no trailing ones; suffixLength starts at 1; levels +1, the first raised to 2.
    std::string luma =
        "11"
        "111100";
    for (int i = 0; i < 16; ++i) luma += "10";
    const std::vector<uint8_t> data = fromBits(luma + kEmptyChroma);
    std::vector<uint32_t> px(16, 0xFF000000);
    vz::RMBitStream in;
    in.Open(data.data(), static_cast<int>(data.size()));
    vz::decodeBlockLossyX(in, px.data(), 4, 4, 4, 3);
    // The 16 added to the luma length is the size of kEmptyChroma. With all 16 positions taken no
    // zeros can lie between coefficients, so a decoder that still read a total_zeros code would
    // consume too much and fail here.
    EXPECT_EQ(in.bitsLeft(), static_cast<int64_t>(data.size()) * 8 - static_cast<int64_t>(luma.size() + 16));
    EXPECT_NE(px[0], px[1]);  // the coefficients reached the pixels
}

TEST(VzBlockCoding, TotalZeros15OfOneCoefficientIsEightZeroBits) {
    const std::string luma =
        "10"
        "0"
        "00000000";  // one trailing one, +1, total_zeros 15
    const std::vector<uint8_t> data = fromBits(luma + kEmptyChroma);
    vz::RMBitStream in;
    in.Open(data.data(), static_cast<int>(data.size()));
    std::vector<uint32_t> px(16, 0xFF000000);
    vz::decodeBlockLossyX(in, px.data(), 4, 4, 4, 3);
    // The luma part is 2 + 1 + 8 = 11 bits, so 27 of the 32 bits are used and 5 padding bits
    // remain.
    EXPECT_EQ(in.bitsLeft(), static_cast<int64_t>(data.size()) * 8 - static_cast<int64_t>(luma.size() + 16));
    // The coefficient sits at the highest frequency: a checker pattern, not a flat block.
    EXPECT_NE(px[0], px[1]);
}

TEST(VzBlockCoding, TileMaskBitZeroIsTileZero) {
    // Hybrid header, a transparent palette layer, then the mask and one flat lossy tile.
    std::string tile = "00";  // first luma block: no mode bits, empty residual
    // The other 15 luma blocks of the 16 x 16 tile have a neighbour to predict their mode from, so
    // each starts with a mode bit. The chroma bits that follow are the same sixteen that a 4 x 4
    // region uses.
    for (int k = 1; k < 16; ++k)
        tile +=
            "0"
            "00";  // predicted mode, empty residual
    tile += kEmptyChroma;
    struct Case {
        std::string mask;
        int x, y;
    };
    // The mask is written with its highest bit first, so the last character belongs to tile 0.
    // Tiles count row by row: "0010" is tile 1 at (16, 0) and "1000" is tile 3 at (16, 16).
    const Case cases[] = {{"0001", 0, 0}, {"1000", 16, 16}, {"0010", 16, 0}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = fromBits(
            "11"
            "000" +
            bin(0, 10) + "0" + c.mask + tile);
        const std::vector<uint32_t> px = decode(data, 32, 32, 8, 3);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool inTile = x >= c.x && x < c.x + 16 && y >= c.y && y < c.y + 16;
                // Without residuals each channel stays at the middle value 0x80. The alpha of 0
                // comes from the transparent palette layer, because lossy tiles write colour and
                // leave alpha as it is.
                ASSERT_EQ(px[static_cast<size_t>(y) * 32 + x], inTile ? 0x00808080u : 0u)
                    << c.mask << " " << x << "," << y;
            }
    }
}

TEST(VzBlockCoding, AlphaRunsClosePairsAt255) {
    // Only the first pixel opaque: D = 1 against R0 = transparent, then 511 pixels equal to their reference.
    const int w = 32, h = 16;
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0u);
    px[0] = 0xFF000000;
    // Repeating the opaque pixel down the left edge makes every later row equal to the one above,
    // so pixel 0 stays the only one that differs from its reference.
    for (int y = 1; y < h; ++y) px[static_cast<size_t>(y) * w] = 0xFF000000;
    std::vector<uint8_t> buf(256);
    vz::WMBitStream ws;
    ws.Open(buf.data(), 256);
    vz::encodeBlockAlpha(ws, px.data(), w, h);
    ws.Flush();
    buf.resize(static_cast<size_t>(ws.GetPos()));
    // After the run code "10" and one more bit come 13-bit pairs: 5 bits for the differing pixels,
    // then 8 bits for the equal ones. An equal count stops at 255, and the rest continues in a
    // pair with 0 differing pixels: 255 + 255 + 1 = 511, plus the first pixel gives 32 * 16 = 512.
    EXPECT_EQ(buf, fromBits("10"
                            "0" +
                            bin((1 << 8) | 255, 13) + bin(255, 13) + bin(1, 13)));
    // The colour bits hold a filler, since only alpha is coded and compared here.
    std::vector<uint32_t> back(px.size(), 0x00123456);
    vz::RMBitStream in;
    in.Open(buf.data(), static_cast<int>(buf.size()));
    vz::decodeBlockAlpha(in, back.data(), w, h);
    for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(back[i] >> 24, px[i] >> 24) << i;
}

TEST(VzBlockCoding, AlphaCodesTable) {
    struct Case {
        const char* name;
        int pattern;  // 0 none, 1 all, 2 noise (raw), 3 left half (runs)
        uint32_t code;
    };
    const Case cases[] = {{"none", 0, 0}, {"all", 1, 1}, {"noise", 2, 3}, {"half", 3, 2}};
    for (const Case& c : cases) {
        std::vector<uint32_t> px(32 * 32);
        for (int i = 0; i < 1024; ++i) {
            const int x = i % 32;
            // Unsigned multiplication wraps by definition, which gives the same scattered bits on
            // every platform; with int the overflow would be undefined.
            const bool noise = ((static_cast<unsigned>(i) * 2654435761u) >> 13) & 1;
            const bool on = c.pattern == 1 || (c.pattern == 2 && noise) || (c.pattern == 3 && x < 16);
            px[static_cast<size_t>(i)] = on ? 0xFF000000 : 0;
        }
        std::vector<uint8_t> buf(1024);
        vz::WMBitStream ws;
        ws.Open(buf.data(), 1024);
        vz::encodeBlockAlpha(ws, px.data(), 32, 32);
        ws.Flush();
        // The alpha code fills the first two bits of the stream, hence the shift by 6.
        EXPECT_EQ(buf[0] >> 6, c.code) << c.name;
        vz::RMBitStream in;
        in.Open(buf.data(), ws.GetPos());
        std::vector<uint32_t> back(1024, 0);
        vz::decodeBlockAlpha(in, back.data(), 32, 32);
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(back[static_cast<size_t>(i)], px[static_cast<size_t>(i)]) << c.name;
    }
}

TEST(VzBlockCoding, SixPixelWideRegionSharesModeStore) {
    std::mt19937 rng(3);
    // A width of 6 is not a multiple of 4, so the second 4 x 4 block of a row reaches past the
    // edge. Encoder and decoder must keep the prediction modes of such blocks alike, or they lose
    // step in the stream.
    const int w = 6, h = 12;
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (auto& p : px) p = 0xFF000000u | (rng() & 0xFFFFFF);
    std::vector<uint8_t> buf(8192);
    vz::WMBitStream ws;
    ws.Open(buf.data(), 8192);
    vz::encodeBlockLossyX(ws, px.data(), w, w, h, 8, 10);
    // Taken before Flush, so the count holds the coded bits without the padding.
    const int bits = ws.GetBitPos();
    ws.Flush();
    vz::RMBitStream in;
    in.Open(buf.data(), ws.GetPos());
    std::vector<uint32_t> back(px.size(), 0xFF000000u);
    vz::decodeBlockLossyX(in, back.data(), w, w, h, 10);
    EXPECT_EQ(in.bitsLeft(), ws.GetPos() * 8 - bits);  // both sides walked the same syntax
}

// Lossy coding reuses its planes from region to region: what a large noisy region leaves must not reach the next.
TEST(VzBlockCoding, LossyRegionCodesTheSameAfterAnyOther) {
    auto code = [](const std::vector<uint32_t>& px, int w, int h, int bits) {
        std::vector<uint8_t> buf(65536);
        vz::WMBitStream ws;
        ws.Open(buf.data(), static_cast<int>(buf.size()));
        vz::encodeBlockLossyX(ws, px.data(), w, w, h, bits, 3);
        ws.Flush();
        buf.resize(static_cast<size_t>(ws.GetPos()));
        return buf;
    };
    std::mt19937 rng(9);
    std::vector<uint32_t> noise(128 * 128);
    for (auto& p : noise) p = 0xFF000000u | (rng() & 0xFFFFFF);
    struct Case {
        int w, h, bits;
    };
    const Case cases[] = {{6, 5, 5}, {22, 4, 5}, {17, 33, 8}, {3, 3, 6}, {32, 32, 5}, {16, 24, 7}};
    for (const Case& c : cases) {
        // Limits each channel to the given depth, as the encoder expects reduced values: 5 bits
        // give 31 * 0x010101 = 0x1F1F1F.
        const uint32_t channels = ((1u << c.bits) - 1) * 0x010101u;
        std::vector<uint32_t> px(static_cast<size_t>(c.w) * c.h);
        for (int i = 0; i < c.w * c.h; ++i)
            px[static_cast<size_t>(i)] = 0xFF000000u | (static_cast<uint32_t>(i * 0x030201) & channels);
        const std::vector<uint8_t> alone = code(px, c.w, c.h, c.bits);
        // The returned bytes are dropped; the call is made for what it leaves in the shared
        // planes. At 128 x 128 it covers more than any region in the table.
        code(noise, 128, 128, 8);
        EXPECT_EQ(code(px, c.w, c.h, c.bits), alone) << c.w << "x" << c.h;
    }
}

// Peak signal-to-noise ratio in decibels over the three colour channels; alpha is ignored. Equal
// images give 99 instead of a division by zero. An error of 8 in every channel gives a mean square
// of 64 and about 30.1, just above the limit used below.
double psnr(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int s = 0; s < 24; s += 8) {
            const double d = static_cast<double>((a[i] >> s) & 0xFF) - static_cast<double>((b[i] >> s) & 0xFF);
            se += d * d;
        }
    const double mse = se / (static_cast<double>(a.size()) * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(VzBlockCoding, LossyRegionRoundTripsSmoothContent) {
    const int w = 32, h = 32;
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    // The largest channel values are 31 * 7 = 217, 31 * 6 = 186 and 62 * 3 = 186, so none spills
    // over into the next channel.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<size_t>(y) * w + x] =
                0xFF000000u | static_cast<uint32_t>((x * 7) << 16 | (y * 6) << 8 | ((x + y) * 3));
    for (int q : {1, 3, 10}) {
        std::vector<uint8_t> buf(32768);
        vz::WMBitStream ws;
        ws.Open(buf.data(), 32768);
        vz::encodeBlockLossyX(ws, px.data(), w, w, h, 8, q);
        ws.Flush();
        vz::RMBitStream in;
        in.Open(buf.data(), ws.GetPos());
        // Opaque alpha is set beforehand because the lossy decoder fills in colour only.
        std::vector<uint32_t> back(px.size(), 0xFF000000u);
        vz::decodeBlockLossyX(in, back.data(), w, w, h, q);
        EXPECT_GT(psnr(px, back), 30.0) << q;
    }
}

TEST(VzBlockCoding, PaletteRoundTripIsExactAtEightBits) {
    std::mt19937 rng(11);
    struct Case {
        const char* name;
        int w, h, colours;
    };
    const Case cases[] = {{"two colours", 32, 32, 2}, {"twenty", 32, 32, 20},    {"all distinct", 8, 8, 100000},
                          {"one pixel", 1, 1, 1},     {"edge column", 7, 32, 5}, {"runs", 32, 32, 3}};
    for (const Case& c : cases) {
        std::vector<uint32_t> px(static_cast<size_t>(c.w) * c.h);
        for (size_t i = 0; i < px.size(); ++i) {
            const uint32_t pick = rng() % static_cast<uint32_t>(c.colours);
            // About one pixel in nine is transparent, except in the single-colour case. Adding
            // 0x20 keeps pick 0 from being black, which would come back as blue 1 and break the
            // exact comparison. The modulo binds tighter than the OR, so it limits the colour and
            // leaves alpha alone.
            px[i] = (rng() % 9 == 0 && c.colours > 1) ? 0u : (0xFF000000u | (pick * 0x10307u + 0x20u) % 0xFFFFFF);
            // Columns 6 to 31 repeat their left neighbour, so each row ends in a long run of the
            // value in column 5.
            if (std::string(c.name) == "runs" && i % 32 > 5) px[i] = px[i - 1];
        }
        const std::vector<uint8_t> data = encode(px, c.w, c.h, 8, -1);
        EXPECT_EQ(decode(data, c.w, c.h, 8, -1), px) << c.name;
    }
}

TEST(VzBlockCoding, MixedTilesKeepPaletteExactAndAlpha) {
    // Tile 0 smooth shading, the rest a flat colour with a transparent strip.
    std::vector<uint32_t> px(32 * 32, 0xFF102030);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The wave lies between 60 and 180 and is rounded down to a multiple of 6. Blue falls
            // as red rises, so the tile has many related shades rather than a few flat colours.
            const auto v = static_cast<uint32_t>(120 + 60 * std::sin(x / 2.5) * std::cos(y / 3.0)) / 6 * 6;
            px[static_cast<size_t>(y) * 32 + x] = 0xFF000000u | v << 16 | (v / 2) << 8 | (255 - v);
        }
    for (int y = 20; y < 24; ++y)
        for (int x = 0; x < 32; ++x) px[static_cast<size_t>(y) * 32 + x] = 0;
    const std::vector<uint8_t> data = encode(px, 32, 32, 8, 3);
    // The first two bits "11" announce a palette layer together with lossy tiles.
    EXPECT_EQ(data[0] >> 6, 3);  // hybrid
    const std::vector<uint32_t> out = decode(data, 32, 32, 8, 3);
    // The lower two tiles must survive bit for bit, transparent strip included, although a lossy
    // tile shares the block. Tile 0 is checked for opacity alone, as its colours may shift.
    for (int y = 16; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(out[static_cast<size_t>(y) * 32 + x], px[static_cast<size_t>(y) * 32 + x]);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(out[static_cast<size_t>(y) * 32 + x] >> 24, 0xFFu);
}

TEST(VzBlockCoding, BrokenInputIsRefused) {
    struct Case {
        const char* name;
        std::string bits;
        int quality;
    };
    // A leading "0" selects palette coding and "10" lossy coding, where "01" then marks all pixels
    // as opaque. The same lossy start that the last case uses with quality 3 is refused with -1.
    // In that last case 000100 announces two coefficients, and the run given after their levels
    // reaches back past the first position.
    const Case cases[] = {
        {"runs out", "0 111", 3},
        {"run past the block", "0 111 1111 111111111", 3},
        {"palette index beyond",
         "0 000 0000000011 000000000000000000000000 000000000000000000000001 000000000000000000000010 0001 11", 3},
        {"lossy without quality", "10 01", -1},
        {"run before the first coefficient", "10 01 11 000100 1 10 0011 00000000001", 3},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = fromBits(c.bits);
        std::vector<uint32_t> px(32 * 32);
        // Damaged data must end in an Exception, so callers of decodeHybrid have to be ready to
        // catch one.
        EXPECT_THROW(vz::decodeHybrid(data.data(), static_cast<unsigned>(data.size()), px.data(), 32, 32, 8, c.quality),
                     Exception)
            << c.name;
    }
}

TEST(VzBlockCoding, CreateRleMergesLonePredictedPixel) {
    // Row: 5 (literal), 5 (predicted from the left), 9 (literal): the lone predicted pixel joins the literals.
    const uint32_t map[] = {5, 5, 9, 9, 9};
    // The output alternates a literal count with its values and then a count of predicted pixels:
    // 3 literals 5, 5, 9, then 2 pixels equal to their left neighbour.
    EXPECT_EQ(vz::createRLE(map, 5, 1), (std::vector<uint32_t>{3, 5, 5, 9, 2}));
    const uint32_t flat[] = {0, 0, 0};
    // The first pixel is predicted as 0, so the row needs no literals, but the count of 0 is still
    // written before the 3 predicted pixels.
    EXPECT_EQ(vz::createRLE(flat, 3, 1), (std::vector<uint32_t>{0, 3}));
}

// Records of the info block: tag, count of extra values, then the values (little-endian).
std::vector<uint8_t> infoRecords(const std::vector<std::vector<int>>& records) {
    std::vector<uint8_t> out;
    for (const auto& r : records) {
        out.push_back(static_cast<uint8_t>(r[0]));
        // The first value is not counted, so a record needs a tag and at least one value. {1, 64,
        // 7, 7} becomes the bytes 1, 2, 64, 0, 7, 0, 7, 0.
        out.push_back(static_cast<uint8_t>(r.size() - 2));
        for (size_t i = 1; i < r.size(); ++i) {
            out.push_back(static_cast<uint8_t>(r[i]));
            out.push_back(static_cast<uint8_t>(r[i] >> 8));
        }
    }
    return out;
}

TEST(VzInfoBlock, RecordsAndLimits) {
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        bool valid;
        int width, height, blockSize, quality, bits;
    };
    const std::vector<std::vector<int>> encoder = {{0, 0x0100}, {1, 1280}, {2, 720}, {3, 32}, {4, 0xFFFF}, {5, 6}};
    std::vector<uint8_t> trailing = infoRecords(encoder);
    trailing.insert(trailing.end(), {1, 0, 9});  // fewer than 4 bytes left: ignored
    // Tags 1 to 5 carry width, height, block size, quality and bits. Without tags 4 and 5, quality
    // is 2 and bits is 8, while 0xFFFF is read as the signed value -1. Tag 0x81 is not taken for
    // tag 1, or the width would be 5. In the last size case 4096 / 16 = 256 blocks each way make
    // 65536, which is already refused.
    const Row rows[] = {
        {"the encoder's block", infoRecords(encoder), true, 1280, 720, 32, -1, 6},
        {"extra values are stepped over", infoRecords({{1, 64, 7, 7}, {2, 48, 1}, {3, 16}}), true, 64, 48, 16, 2, 8},
        {"tags 0x81 and 6 are skipped", infoRecords({{0x81, 5}, {6, 5}, {1, 10}, {2, 10}, {3, 10}}), true, 10, 10, 10,
         2, 8},
        {"the first of a tag counts", infoRecords({{1, 100}, {1, 9000}, {2, 10}, {3, 10}}), true, 100, 10, 10, 2, 8},
        {"a short tail", trailing, true, 1280, 720, 32, -1, 6},
        {"no block size", infoRecords({{1, 10}, {2, 10}}), false, 0, 0, 0, 0, 0},
        {"block size 0", infoRecords({{1, 10}, {2, 10}, {3, 0}}), false, 0, 0, 0, 0, 0},
        {"block size 81", infoRecords({{1, 100}, {2, 100}, {3, 81}}), false, 0, 0, 0, 0, 0},
        {"height 8193", infoRecords({{1, 100}, {2, 8193}, {3, 32}}), false, 0, 0, 0, 0, 0},
        {"65536 blocks", infoRecords({{1, 4096}, {2, 4096}, {3, 16}}), false, 0, 0, 0, 0, 0},
        {"empty", {}, false, 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vz::InfoBlock info;
        info.width = -7;  // left alone when refused
        ASSERT_EQ(vz::readInfoBlock(row.bytes.data(), row.bytes.size(), info), row.valid);
        if (!row.valid) {
            EXPECT_EQ(info.width, -7);
            // The zeros in refused rows are placeholders and are not compared.
            continue;
        }
        EXPECT_EQ(info.width, row.width);
        EXPECT_EQ(info.height, row.height);
        EXPECT_EQ(info.blockSize, row.blockSize);
        EXPECT_EQ(info.quality, row.quality);
        EXPECT_EQ(info.bits, row.bits);
    }
}

}  // namespace
