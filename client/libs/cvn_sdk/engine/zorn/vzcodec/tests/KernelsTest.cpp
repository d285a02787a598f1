/*
 * Compares each fast codec kernel with its plain form on random input and demands exactly equal
 * integers, not close ones. Each test fills the input from a seeded Draw, runs the plain form for
 * the wanted values, then the other form on the same input. The ranges and sizes are picked to
 * reach ties, range limits and leftover samples at the end of a row.
 */
#include "Kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

namespace k = vz::kernels;

// Values drawn from [lo, hi], with a share of them from a handful so that neighbours often repeat.
struct Draw {
    // The seed is fixed and each test makes its own Draw, so a failure repeats on the next run and
    // does not depend on which tests ran before.
    std::mt19937 rng{71};
    int in(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
};

TEST(VzKernels, ForwardTransformMatchesPlainForm) {
    struct Case {
        const char* name;
        int lo, hi;
        int spike;  // one sample set to this when not 0
        int peak;   // when not 0, +-peak in the pattern that grows the (1, 1) coefficient most, plus the noise
    };
    const Case cases[] = {
        {"screen residuals", -255, 255, 0, 0},    {"flat", 0, 0, 0, 0},
        {"at the vector bound", -900, 900, 0, 0}, {"just past it", -10, 10, 901, 0},
        {"far past it", -10, 10, -65536, 0},      {"wide", -70000, 70000, 0, 0},
        {"most growth within", 0, 0, 0, 900},     {"most growth past", 0, 0, 0, 1000},
        {"most growth far past", -2, 0, 0, 4000},
    };
    Draw d;
    for (const Case& c : cases)
        for (int qp = 0; qp < 52; ++qp)
            for (int round = 0; round < 20; ++round) {
                int in[16], want[16], got[16];
                for (int i = 0; i < 16; ++i) {
                    // Plus in the top left and bottom right quadrants, minus in the other two: i =
                    // 0 and i = 10 give 1, i = 2 and i = 8 give -1.
                    const int sign = ((i / 4 < 2) == (i % 4 < 2)) ? 1 : -1;
                    in[i] = sign * c.peak + d.in(c.lo, c.hi);
                }
                // The spike replaces a sample rather than adding to it, and its place is random,
                // so a range check that looks at only some of the sixteen samples would be caught.
                if (c.spike != 0) in[d.in(0, 15)] = c.spike;
                k::forward4x4Plain(in, want, qp);
                k::forward4x4(in, got, qp);
                for (int i = 0; i < 16; ++i) ASSERT_EQ(got[i], want[i]) << c.name << " qp " << qp << " at " << i;
            }
}

TEST(VzKernels, ModeChoiceMatchesPlainForm) {
    struct Case {
        const char* name;
        int lo, hi;  // samples and edges drawn from here; narrow ranges tie modes
    };
    const Case cases[] = {
        {"screen", -128, 127}, {"two values", 0, 1}, {"flat", 5, 5}, {"reconstructed", -65536, 65536}};
    struct Edge {
        bool left, above;
    };
    // At least one neighbouring edge is present in each row; the two forms are compared only under
    // that condition.
    const Edge sides[] = {{true, true}, {true, false}, {false, true}};
    Draw d;
    for (const Case& c : cases)
        for (const Edge& side : sides)
            for (int round = 0; round < 300; ++round) {
                int src[16];
                for (int& v : src) v = d.in(c.lo, c.hi);
                k::Edges e;
                // An absent edge is zeroed so that both forms see the same defined values, and the
                // corner counts as present only when both sides are.
                for (int& v : e.top) v = side.above ? d.in(c.lo, c.hi) : 0;
                for (int& v : e.left) v = side.left ? d.in(c.lo, c.hi) : 0;
                e.m = side.left && side.above ? d.in(c.lo, c.hi) : 0;
                int want[16], got[16];
                const int wantMode = k::chooseMode4x4Plain(src, e, side.left, side.above, want);
                const int gotMode = k::chooseMode4x4(src, e, side.left, side.above, got);
                // The mode is compared before the samples: where modes tie, two forms could
                // predict equal samples and still name different modes, so the tie-break has to
                // agree as well.
                ASSERT_EQ(gotMode, wantMode) << c.name << " left " << side.left << " above " << side.above;
                for (int i = 0; i < 16; ++i)
                    ASSERT_EQ(got[i], want[i]) << c.name << " mode " << wantMode << " at " << i;
            }
}

TEST(VzKernels, InverseTransformMatchesPlainForm) {
    struct Case {
        const char* name;
        int lo, hi;
    };
    const Case cases[] = {{"coded levels", -60, 60}, {"at the cap", -2063, 2063}, {"beyond the clamp", -40000, 40000}};
    Draw d;
    // -3 and 70 lie outside the 0 to 51 that the forward test runs, so both forms must also treat
    // such a qp alike.
    for (const Case& c : cases)
        for (int qp : {-3, 0, 5, 23, 27, 32, 45, 51, 70})
            for (int round = 0; round < 50; ++round) {
                int level[16], want[16], got[16];
                // About a third of the levels are forced to zero, giving blocks that mix empty and
                // filled coefficients even in the wide ranges.
                for (int& v : level) v = d.in(0, 2) == 0 ? 0 : d.in(c.lo, c.hi);
                k::inverse4x4Plain(level, want, qp);
                k::inverse4x4(level, got, qp);
                for (int i = 0; i < 16; ++i) ASSERT_EQ(got[i], want[i]) << c.name << " qp " << qp << " at " << i;
            }
}

TEST(VzKernels, ColourConversionMatchesPlainForm) {
    Draw d;
    for (int w = 1; w <= 37; ++w)
        for (int s = 9; s <= 12; ++s)
            for (bool chromaRow : {false, true}) {
                // Each channel is s - 4 bits wide: s = 9 gives a top of 31 and s = 12 gives 255.
                const uint32_t top = (1u << (s - 4)) - 1;
                std::vector<uint32_t> line(static_cast<size_t>(w));
                for (uint32_t& p : line)
                    p = static_cast<uint32_t>(d.in(0, 255)) << 24 | static_cast<uint32_t>(d.in(0, int(top))) << 16 |
                        static_cast<uint32_t>(d.in(0, int(top))) << 8 | static_cast<uint32_t>(d.in(0, int(top)));
                // Untouched places must stay as they were.
                std::vector<int> wantY(40, -7), gotY(40, -7), wantCb(24, -7), gotCb(24, -7), wantCr(24, -7),
                    gotCr(24, -7);
                k::toLumaChromaPlain(line.data(), w, s, chromaRow, wantY.data(), wantCb.data(), wantCr.data());
                k::toLumaChroma(line.data(), w, s, chromaRow, gotY.data(), gotCb.data(), gotCr.data());
                // The whole vectors are compared, including the places past w, so a fast form that
                // writes beyond the row shows up as a lost -7.
                EXPECT_EQ(gotY, wantY) << "w " << w << " s " << s;
                EXPECT_EQ(gotCb, wantCb) << "w " << w << " s " << s << " chroma row " << chromaRow;
                EXPECT_EQ(gotCr, wantCr) << "w " << w << " s " << s << " chroma row " << chromaRow;
            }
}

TEST(VzKernels, PredictorMissesMatchPlainForm) {
    struct Case {
        const char* name;
        int colours;    // drawn from this many, 0 for any
        bool topBytes;  // the byte above the channels set at random
        bool copyUp;    // the row mostly repeats the one above
    };
    const Case cases[] = {{"any colours", 0, false, false},
                          {"few colours", 3, false, false},
                          {"few colours and top bytes", 2, true, false},
                          {"repeated rows", 4, false, true},
                          {"extreme channels", 0, true, false}};
    Draw d;
    for (const Case& c : cases)
        for (int w = 1; w <= 37; ++w)
            for (int round = 0; round < 6; ++round) {
                auto colour = [&] {
                    uint32_t v;
                    // With three colours this gives 0x00402010, 0x00503020 and 0x00604030, so
                    // equal neighbours are frequent.
                    if (c.colours > 0)
                        v = 0x00101010u * static_cast<uint32_t>(d.in(0, c.colours - 1)) + 0x00402010u;
                    else if (c.topBytes)
                        v = d.in(0, 1) ? 0x00FF00FFu : 0x0000FF00u;
                    else
                        v = static_cast<uint32_t>(d.in(0, 0xFFFFFF));
                    // Sets only the lowest bit of the top byte, so two pixels can agree in all
                    // channels and still differ as 32-bit values.
                    if (c.topBytes) v |= static_cast<uint32_t>(d.in(0, 1)) << 24;
                    return v;
                };
                std::vector<uint32_t> up(static_cast<size_t>(w)), row(static_cast<size_t>(w));
                for (uint32_t& p : up) p = colour();
                // Three pixels in four copy the one above; the fourth is drawn afresh and may
                // still match by chance.
                for (int x = 0; x < w; ++x)
                    row[static_cast<size_t>(x)] = c.copyUp && d.in(0, 3) != 0 ? up[x] : colour();
                std::vector<uint8_t> want(static_cast<size_t>(w), 9);
                k::rowMissesPlain(row.data(), up.data(), w, want.data());
                for (auto* form : {k::rowMisses, k::rowMissesSse2, k::rowMissesAvx2}) {
                    // Each form gets a fresh vector, so a place it leaves unwritten keeps the 9
                    // and cannot be hidden by an earlier form's result.
                    std::vector<uint8_t> got(static_cast<size_t>(w), 9);
                    form(row.data(), up.data(), w, got.data());
                    EXPECT_EQ(got, want) << c.name << " w " << w;
                }
            }
}

}  // namespace
