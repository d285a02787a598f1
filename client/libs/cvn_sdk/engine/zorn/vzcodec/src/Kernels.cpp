/*
 * Does the per-block and per-row arithmetic of the codec: picks a 4 x 4 prediction, transforms and
 * quantises a block, scales and inverts it back, converts packed pixels to luma and chroma, and
 * marks where a row departs from its median predictor. The kernels share only constant tables, so
 * one call leaves nothing behind for the next. SSE2 is settled at compile time, while AVX2 is
 * asked of the machine at run time. Paired forms must agree to the last bit, so a change of
 * rounding, clamping or tie-breaking has to go into both.
 */
#include "Kernels.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Says only that the AVX2 code can be compiled for this target; haveAvx2 decides whether it may
// run.
#define CVN_VZ_AVX2 1
#endif

namespace vz::kernels {

namespace {

// Rows go by qp % 6, columns by position class. In the first column quant times dequant is about
// 2^17 (13107 * 10 = 131070, 8192 * 16 = 131072), and the other columns also make up for the
// transform's uneven gain, so the two tables can only change together.
const int kQuant[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                          {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
const int kDequant[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};

// 0 both coordinates even, 1 both odd, 2 mixed.
constexpr int kPosClass[16] = {0, 2, 0, 2, 2, 1, 2, 1, 0, 2, 0, 2, 2, 1, 2, 1};

// Both forms of the forward transform cap the magnitude here, before the sign goes back on, so the
// range is the same on either side of 0.
constexpr int kMaxLevel = 2063;

// The scale of each coefficient position, per QP.
struct DequantTable {
    // qp / 6 doubles the scale every six steps: qp 28 at class 0 gives 16 << 4 = 256. The largest
    // entry is 23 << 8 = 5888 at qp 51, which still fits a signed 16-bit lane, as the vector
    // inverse needs.
    int scale[52][16];
    DequantTable() {
        for (int qp = 0; qp < 52; ++qp)
            for (int i = 0; i < 16; ++i) scale[qp][i] = kDequant[qp % 6][kPosClass[i]] << (qp / 6);
    }
};
// Filled during static initialisation, so the inverse must not be called from another file's
// static initialiser, where the table may still be zero.
const DequantTable kDequantTable;

// Keeps the row index of the scale table in range for the inverse. The forward transform does not
// pass through here and relies on its caller for a qp of 0 to 51.
int clampQp(int qp) { return std::clamp(qp, 0, 51); }

#if defined(__SSE2__)

// Interleaving a with b and c with d gives a0 b0 a1 b1 and c0 d0 c1 d1; joining their low halves
// gives a0 b0 c0 d0, the first column. Applying it twice restores the block.
void transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), cd0 = _mm_unpacklo_epi32(c, d);
    const __m128i ab1 = _mm_unpackhi_epi32(a, b), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}

// Inputs within this bound keep every coefficient below 2^15 (the transform grows a value at most 36 times), so
// that one 16-bit multiply of each gives the exact product.
constexpr int kVectorInputBound = 900;

// Works on magnitudes, so that rounding is symmetric about 0: xor with the sign mask and
// subtracting it negates the negative lanes, and the same step at the end puts the sign back.
// Since v and quant are below 2^15, their high 16-bit halves are 0 and madd yields one plain
// product per lane.
__m128i quantise(__m128i x, __m128i quant, __m128i round, __m128i shift) {
    const __m128i sign = _mm_srai_epi32(x, 31);
    const __m128i v = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
    __m128i l = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(v, quant), round), shift);
    const __m128i cap = _mm_set1_epi32(kMaxLevel);
    const __m128i over = _mm_cmpgt_epi32(l, cap);
    l = _mm_or_si128(_mm_and_si128(over, cap), _mm_andnot_si128(over, l));
    return _mm_sub_epi32(_mm_xor_si128(l, sign), sign);
}

// Returns false with level untouched when an input lies outside the bound, and forward4x4 then
// runs the plain form on the same block. At the bound a coefficient reaches 36 * 900 = 32400, just
// under 2^15.
bool forward4x4Vector(const int* in, int* level, int qp) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
    const __m128i hi = _mm_set1_epi32(kVectorInputBound), lo = _mm_set1_epi32(-kVectorInputBound);
    // Gathers the range failures of all sixteen inputs into one mask, so that a single branch
    // decides for the block.
    __m128i out = _mm_or_si128(_mm_cmpgt_epi32(a, hi), _mm_cmplt_epi32(a, lo));
    out = _mm_or_si128(out, _mm_or_si128(_mm_cmpgt_epi32(b, hi), _mm_cmplt_epi32(b, lo)));
    out = _mm_or_si128(out, _mm_or_si128(_mm_cmpgt_epi32(c, hi), _mm_cmplt_epi32(c, lo)));
    out = _mm_or_si128(out, _mm_or_si128(_mm_cmpgt_epi32(d, hi), _mm_cmplt_epi32(d, lo)));
    if (_mm_movemask_epi8(out) != 0) return false;
    // Rows first: with the block turned, each vector holds one column position of all four rows.
    transpose(a, b, c, d);
    __m128i s0 = _mm_add_epi32(a, d), s1 = _mm_add_epi32(b, c);
    __m128i d0 = _mm_sub_epi32(a, d), d1 = _mm_sub_epi32(b, c);
    a = _mm_add_epi32(s0, s1);
    b = _mm_add_epi32(_mm_add_epi32(d0, d0), d1);
    c = _mm_sub_epi32(s0, s1);
    d = _mm_sub_epi32(d0, _mm_add_epi32(d1, d1));
    // Turned back to rows, so that the second pass runs down the columns on whole vectors and its
    // results are already in raster order.
    transpose(a, b, c, d);
    s0 = _mm_add_epi32(a, d);
    s1 = _mm_add_epi32(b, c);
    d0 = _mm_sub_epi32(a, d);
    d1 = _mm_sub_epi32(b, c);
    const int* q = kQuant[qp % 6];
    // The same layout as kPosClass: even rows alternate classes 0 and 2, odd rows 2 and 1.
    const __m128i evenRows = _mm_setr_epi32(q[0], q[2], q[0], q[2]);
    const __m128i oddRows = _mm_setr_epi32(q[2], q[1], q[2], q[1]);
    const int shift = 15 + qp / 6;
    const __m128i round = _mm_set1_epi32((1 << shift) / 3);
    const __m128i count = _mm_cvtsi32_si128(shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(level), quantise(_mm_add_epi32(s0, s1), evenRows, round, count));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(level + 4),
                     quantise(_mm_add_epi32(_mm_add_epi32(d0, d0), d1), oddRows, round, count));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(level + 8), quantise(_mm_sub_epi32(s0, s1), evenRows, round, count));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(level + 12),
                     quantise(_mm_sub_epi32(d0, _mm_add_epi32(d1, d1)), oddRows, round, count));
    return true;
}

// Gives the plain form's result for any level and qp, since both are clamped first; that is why
// inverse4x4 needs no fallback here. The column pass has to come first as it does there: the
// halving shifts drop a bit, so swapping the passes could change the output.
void inverse4x4Vector(const int* level, int* out, int qp) {
    const int* scale = kDequantTable.scale[clampQp(qp)];
    // The clamp also makes the 16-bit multiply below valid, as a level must fit a signed 16-bit
    // lane.
    const __m128i hi = _mm_set1_epi32(8191), lo = _mm_set1_epi32(-8191);
    __m128i rows[4];
    for (int r = 0; r < 4; ++r) {
        __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(level + 4 * r));
        __m128i m = _mm_cmpgt_epi32(l, hi);
        l = _mm_or_si128(_mm_and_si128(m, hi), _mm_andnot_si128(m, l));
        m = _mm_cmplt_epi32(l, lo);
        l = _mm_or_si128(_mm_and_si128(m, lo), _mm_andnot_si128(m, l));
        // A bounded level and a scale below 2^15 multiply exactly in the low halves; the high halves add
        // (level's sign) * 0.
        rows[r] = _mm_madd_epi16(l, _mm_loadu_si128(reinterpret_cast<const __m128i*>(scale + 4 * r)));
    }
    // Columns first, on whole rows.
    __m128i e = _mm_add_epi32(rows[0], rows[2]), f = _mm_sub_epi32(rows[0], rows[2]);
    __m128i g = _mm_sub_epi32(_mm_srai_epi32(rows[1], 1), rows[3]),
            h = _mm_add_epi32(rows[1], _mm_srai_epi32(rows[3], 1));
    __m128i a = _mm_add_epi32(e, h), b = _mm_add_epi32(f, g), c = _mm_sub_epi32(f, g), d = _mm_sub_epi32(e, h);
    // Now a to d each hold one coefficient position of all four rows, so the row pass can use the
    // same whole-vector arithmetic. The transpose after it restores raster order.
    transpose(a, b, c, d);
    e = _mm_add_epi32(a, c);
    f = _mm_sub_epi32(a, c);
    g = _mm_sub_epi32(_mm_srai_epi32(b, 1), d);
    h = _mm_add_epi32(b, _mm_srai_epi32(d, 1));
    // Adding 32 before the shift by 6 rounds to nearest instead of down.
    const __m128i bias = _mm_set1_epi32(32);
    a = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(e, h), bias), 6);
    b = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(f, g), bias), 6);
    c = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(f, g), bias), 6);
    d = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(e, h), bias), 6);
    transpose(a, b, c, d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), d);
}

// The absolute value by sign mask, since SSE2 has no instruction for it on 32-bit lanes.
__m128i absDiff(__m128i a, __m128i b) {
    const __m128i d = _mm_sub_epi32(a, b);
    const __m128i sign = _mm_srai_epi32(d, 31);
    return _mm_sub_epi32(_mm_xor_si128(d, sign), sign);
}

// Adds the vector to itself with halves swapped, then with neighbours swapped: 1 2 3 4 becomes 4 6
// 4 6, then 10 in every lane.
int horizontalSum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

// The median per channel of four pixels at once, in 16-bit lanes.
__m128i median16(__m128i a, __m128i b, __m128i c) {
    const __m128i plane = _mm_sub_epi16(_mm_add_epi16(a, b), c);
    return _mm_min_epi16(_mm_max_epi16(plane, _mm_min_epi16(a, b)), _mm_max_epi16(a, b));
}

#endif

}  // namespace

namespace {

// The rounded mean of the edges that exist, using only the first four samples of the top. Above
// alone with 1, 2, 3, 4 gives (10 + 2) >> 2 = 3; with no edge the value is 0. Both mode searches
// and predict4x4 take it from here, so they cannot drift apart.
int flatValue(const Edges& e, bool hasLeft, bool above) {
    const int* top = e.top;
    const int* left = e.left;
    if (hasLeft && above) return (top[0] + top[1] + top[2] + top[3] + left[0] + left[1] + left[2] + left[3] + 4) >> 3;
    if (above) return (top[0] + top[1] + top[2] + top[3] + 2) >> 2;
    if (hasLeft) return (left[0] + left[1] + left[2] + left[3] + 2) >> 2;
    return 0;
}

}  // namespace

// Only mode 2 looks at hasLeft and above. The other modes read their edges unchecked, so the
// caller must pick a mode whose edges are there.
void predict4x4(const Edges& e, bool hasLeft, bool above, int mode, int* pred) {
    const int* top = e.top;
    const int* left = e.left;
    const int m = e.m;
    switch (mode) {
        case 0:
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) pred[r * 4 + c] = top[c];
            break;
        case 1:
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) pred[r * 4 + c] = left[r];
            break;
        case 2: {
            const int v = flatValue(e, hasLeft, above);
            for (int i = 0; i < 16; ++i) pred[i] = v;
            break;
        }
        case 3: {
            // Constant along each anti-diagonal.
            int along[7];
            for (int k = 0; k < 6; ++k) along[k] = (top[k] + 2 * top[k + 1] + top[k + 2] + 2) >> 2;
            // The filter would need a sample past top[7], so the last one is repeated. With a top
            // of 0, 10, up to 70, along[0] is 10 and along[6] is (60 + 210 + 2) >> 2 = 68.
            along[6] = (top[6] + 3 * top[7] + 2) >> 2;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) pred[r * 4 + c] = along[c + r];
            break;
        }
        default: {
            // Constant along each diagonal: the edge from the bottom left through the corner to the top right.
            const int edge[9] = {left[3], left[2], left[1], left[0], m, top[0], top[1], top[2], top[3]};
            int along[7];
            for (int d = 0; d < 7; ++d) along[d] = (edge[d] + 2 * edge[d + 1] + edge[d + 2] + 2) >> 2;
            // The index is 3 on the main diagonal, which is centred on the corner, 6 at the top
            // right and 0 at the bottom left.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) pred[r * 4 + c] = along[c - r + 3];
            break;
        }
    }
}

int chooseMode4x4Plain(const int* src, const Edges& e, bool left, bool above, int* pred) {
    // The flat modes are measured without building their prediction.
    int best = -1, mode = 2;
    for (int cand = 0; cand < 5; ++cand) {
        if (cand == 0 && !above) continue;
        if (cand == 1 && !left) continue;
        if (cand >= 3 && (!left || !above)) continue;
        int sad = 0;
        if (cand == 0) {
            for (int i = 0; i < 16; ++i) sad += std::abs(src[i] - e.top[i & 3]);
        } else if (cand == 1) {
            for (int i = 0; i < 16; ++i) sad += std::abs(src[i] - e.left[i >> 2]);
        } else {
            int p[16];
            predict4x4(e, left, above, cand, p);
            if (cand == 2)
                for (int i = 0; i < 16; ++i) sad += std::abs(src[i] - p[0]);
            else
                for (int i = 0; i < 16; ++i) sad += std::abs(src[i] - p[i]);
        }
        // The strict comparison leaves a tie with the lower mode. The vector form compares in the
        // same order, and must, to return the same mode.
        if (best < 0 || sad < best) {
            best = sad;
            mode = cand;
        }
    }
    predict4x4(e, left, above, mode, pred);
    return mode;
}

int chooseMode4x4(const int* src, const Edges& e, bool left, bool above, int* pred) {
#if defined(__SSE2__)
    const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4));
    const __m128i s2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8));
    const __m128i s3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
    auto sad = [&](__m128i p0, __m128i p1, __m128i p2, __m128i p3) {
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(absDiff(s0, p0), absDiff(s1, p1)),
                                          _mm_add_epi32(absDiff(s2, p2), absDiff(s3, p3)));
        return horizontalSum(sum);
    };
    // Sums of sixteen differences of samples bounded near 2^16: far from overflow, as in the plain form.
    int sads[5] = {0, 0, 0, 0, 0};
    const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e.top));
    if (above) sads[0] = sad(top, top, top, top);
    if (left)
        sads[1] = sad(_mm_set1_epi32(e.left[0]), _mm_set1_epi32(e.left[1]), _mm_set1_epi32(e.left[2]),
                      _mm_set1_epi32(e.left[3]));
    const int dc = flatValue(e, left, above);
    const __m128i flat = _mm_set1_epi32(dc);
    sads[2] = sad(flat, flat, flat, flat);
    // The diagonal modes' rows are windows on seven values, cut from two vectors in registers.
    auto filter = [](__m128i a, __m128i b, __m128i c) {
        return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(a, _mm_add_epi32(b, b)), _mm_add_epi32(c, _mm_set1_epi32(2))),
                              2);
    };
    // For seven values v0 to v6, lo holds v0 to v3 and hi holds v3 to v6. This cuts out v1 to v4
    // and window2 cuts out v2 to v5. In the lane where the shifted halves overlap both hold v3, so
    // the or leaves it unchanged.
    auto window1 = [](__m128i lo, __m128i hi) { return _mm_or_si128(_mm_srli_si128(lo, 4), _mm_slli_si128(hi, 8)); };
    auto window2 = [](__m128i lo, __m128i hi) { return _mm_or_si128(_mm_srli_si128(lo, 8), _mm_slli_si128(hi, 4)); };
    __m128i lo3 = _mm_setzero_si128(), hi3 = lo3, lo4 = lo3, hi4 = lo3;
    if (left && above) {
        const __m128i t4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e.top + 4));
        // t1 to t3 are the top row starting one to three samples later, refilled from t4.
        const __m128i t1 = _mm_or_si128(_mm_srli_si128(top, 4), _mm_slli_si128(t4, 12));
        const __m128i t2 = _mm_or_si128(_mm_srli_si128(top, 8), _mm_slli_si128(t4, 8));
        const __m128i t3 = _mm_or_si128(_mm_srli_si128(top, 12), _mm_slli_si128(t4, 4));
        const __m128i t5 = _mm_shuffle_epi32(t4, _MM_SHUFFLE(3, 3, 2, 1));  // the last sample repeated
        lo3 = filter(top, t1, t2);
        hi3 = filter(t3, t4, t5);
        // From the bottom left through the corner to the top right: l3 l2 l1 l0 m t0 t1 t2 t3.
        const __m128i edge0 =
            _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e.left)), _MM_SHUFFLE(0, 1, 2, 3));
        const __m128i m = _mm_cvtsi32_si128(e.m);
        const __m128i edge1 = _mm_or_si128(_mm_srli_si128(edge0, 4), _mm_slli_si128(m, 12));
        const __m128i edge2 =
            _mm_or_si128(_mm_or_si128(_mm_srli_si128(edge0, 8), _mm_slli_si128(m, 8)), _mm_slli_si128(top, 12));
        const __m128i edge3 = _mm_or_si128(_mm_unpacklo_epi32(_mm_srli_si128(edge0, 12), m), _mm_slli_si128(top, 8));
        const __m128i edge4 = _mm_or_si128(m, _mm_slli_si128(top, 4));
        lo4 = filter(edge0, edge1, edge2);
        hi4 = filter(edge3, edge4, top);
        // Mode 3 moves one value to the right along its seven with each row down, from lo3 to hi3.
        // Mode 4 moves the other way, so its first row is hi4 and its last lo4.
        sads[3] = sad(lo3, window1(lo3, hi3), window2(lo3, hi3), hi3);
        sads[4] = sad(hi4, window2(lo4, hi4), window1(lo4, hi4), lo4);
    }
    int mode = -1;
    for (int cand = 0; cand < 5; ++cand) {
        if (cand == 0 && !above) continue;
        if (cand == 1 && !left) continue;
        if (cand >= 3 && (!left || !above)) continue;
        // Keeps the earlier mode on equal sums, as the plain form does.
        if (mode < 0 || sads[cand] < sads[mode]) mode = cand;
    }
    __m128i rows[4];
    switch (mode) {
        case 0:
            rows[0] = rows[1] = rows[2] = rows[3] = top;
            break;
        case 1:
            for (int r = 0; r < 4; ++r) rows[r] = _mm_set1_epi32(e.left[r]);
            break;
        case 2:
            rows[0] = rows[1] = rows[2] = rows[3] = flat;
            break;
        case 3:
            rows[0] = lo3;
            rows[1] = window1(lo3, hi3);
            rows[2] = window2(lo3, hi3);
            rows[3] = hi3;
            break;
        default:
            rows[0] = hi4;
            rows[1] = window2(lo4, hi4);
            rows[2] = window1(lo4, hi4);
            rows[3] = lo4;
            break;
    }
    for (int r = 0; r < 4; ++r) _mm_storeu_si128(reinterpret_cast<__m128i*>(pred + 4 * r), rows[r]);
    return mode;
#else
    return chooseMode4x4Plain(src, e, left, above, pred);
#endif
}

// A flat block of 10 at qp 0 shows the scaling: the first coefficient is 160, (160 * 13107 +
// 10922) >> 15 = 64, and the inverse gives (64 * 10 + 32) >> 6 = 10 again.
void forward4x4Plain(const int* in, int* level, int qp) {
    int t[16];
    for (int r = 0; r < 4; ++r) {
        const int* p = in + r * 4;
        const int s0 = p[0] + p[3], s1 = p[1] + p[2], d0 = p[0] - p[3], d1 = p[1] - p[2];
        t[r * 4 + 0] = s0 + s1;
        t[r * 4 + 1] = 2 * d0 + d1;
        t[r * 4 + 2] = s0 - s1;
        t[r * 4 + 3] = d0 - 2 * d1;
    }
    const int q = 15 + qp / 6;
    // A third of a step rather than half, so a magnitude must pass about two thirds of the way to
    // the next level to reach it. At qp 0 in class 0 a coefficient of 1 gives (13107 + 10922) >>
    // 15 = 0, and 2 gives 1.
    const int f = (1 << q) / 3;
    const int* quant = kQuant[qp % 6];
    for (int c = 0; c < 4; ++c) {
        const int s0 = t[c] + t[12 + c], s1 = t[4 + c] + t[8 + c], d0 = t[c] - t[12 + c], d1 = t[4 + c] - t[8 + c];
        const int x[4] = {s0 + s1, 2 * d0 + d1, s0 - s1, d0 - 2 * d1};
        for (int r = 0; r < 4; ++r) {
            const int i = r * 4 + c;
            const int v = std::abs(x[r]);
            // The product is taken in 64 bits because this form also receives the inputs too large
            // for the vector one.
            int l = static_cast<int>((static_cast<int64_t>(v) * quant[kPosClass[i]] + f) >> q);
            l = std::min(l, kMaxLevel);
            level[i] = x[r] < 0 ? -l : l;
        }
    }
}

void forward4x4(const int* in, int* level, int qp) {
#if defined(__SSE2__)
    if (forward4x4Vector(in, level, qp)) return;
#endif
    forward4x4Plain(in, level, qp);
}

void inverse4x4Plain(const int* level, int* out, int qp) {
    int d[16];
    const int* scale = kDequantTable.scale[clampQp(qp)];
    // Bounded so that broken input cannot overflow; coded levels stay far below.
    for (int i = 0; i < 16; ++i) d[i] = std::clamp(level[i], -8191, 8191) * scale[i];
    int t[16];
    for (int c = 0; c < 4; ++c) {
        // The halves are arithmetic shifts, which round towards minus infinity; a division by 2
        // would differ on odd negative values and break the match with the vector form.
        const int e = d[c] + d[8 + c], f = d[c] - d[8 + c], g = (d[4 + c] >> 1) - d[12 + c],
                  h = d[4 + c] + (d[12 + c] >> 1);
        t[c] = e + h;
        t[4 + c] = f + g;
        t[8 + c] = f - g;
        t[12 + c] = e - h;
    }
    for (int r = 0; r < 4; ++r) {
        const int* p = t + r * 4;
        const int e = p[0] + p[2], f = p[0] - p[2], g = (p[1] >> 1) - p[3], h = p[1] + (p[3] >> 1);
        out[r * 4 + 0] = (e + h + 32) >> 6;
        out[r * 4 + 1] = (f + g + 32) >> 6;
        out[r * 4 + 2] = (f - g + 32) >> 6;
        out[r * 4 + 3] = (e - h + 32) >> 6;
    }
}

void inverse4x4(const int* level, int* out, int qp) {
#if defined(__SSE2__)
    inverse4x4Vector(level, out, qp);
#else
    inverse4x4Plain(level, out, qp);
#endif
}

namespace {

// Starts at x so that it can finish a row the vector loop began. The luma weights add up to 4096
// and each chroma set to 0, so grey has no chroma. With s = 12, white gives luma 127 and pure blue
// gives Cb 128, one more than a signed byte holds.
void toLumaChromaFrom(const uint32_t* line, int x, int w, int s, bool chromaRow, int* luma, int* cb, int* cr) {
    const int half = 1 << (s - 1);
    for (; x < w; ++x) {
        const uint32_t p = line[x];
        const int B = static_cast<int>(p & 0xFF), G = static_cast<int>((p >> 8) & 0xFF),
                  R = static_cast<int>((p >> 16) & 0xFF);
        luma[x] = ((467 * B + 2404 * G + 1225 * R + half) >> s) - 128;
        // One pixel supplies the chroma of a pair, with no averaging. For w = 5 the pixels 1, 3
        // and 4 fill entries 0, 1 and 2, so cb and cr need (w + 1) / 2 entries.
        if (chromaRow && ((x & 1) == 1 || x == w - 1)) {
            cb[x / 2] = (2048 * B - 1357 * G - 691 * R + half) >> s;
            cr[x / 2] = (2048 * R - 333 * B - 1715 * G + half) >> s;
        }
    }
}

#if defined(__SSE2__)

// Four pixels' weighted channel sums: each 16-bit lane pair multiplies two channels, then the pairs are added.
__m128i weigh(__m128i lo, __m128i hi, __m128i weights) {
    // madd leaves blue plus green and red plus alpha side by side for each pixel. The shuffles
    // collect the first sums of four pixels in one vector and the second sums in another; the
    // float casts only reinterpret bits, to reach a shuffle that draws on two registers.
    const __m128 a = _mm_castsi128_ps(_mm_madd_epi16(lo, weights)), b = _mm_castsi128_ps(_mm_madd_epi16(hi, weights));
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
}

#endif

}  // namespace

void toLumaChromaPlain(const uint32_t* line, int w, int s, bool chromaRow, int* luma, int* cb, int* cr) {
    toLumaChromaFrom(line, 0, w, s, chromaRow, luma, cb, cr);
}

void toLumaChroma(const uint32_t* line, int w, int s, bool chromaRow, int* luma, int* cb, int* cr) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (s - 1));
    const __m128i count = _mm_cvtsi32_si128(s);
    const __m128i centre = _mm_set1_epi32(128);
    // Lanes in memory order: blue, green, red, alpha.
    const __m128i lumaWeights = _mm_setr_epi16(467, 2404, 1225, 0, 467, 2404, 1225, 0);
    const __m128i cbWeights = _mm_setr_epi16(2048, -1357, -691, 0, 2048, -1357, -691, 0);
    const __m128i crWeights = _mm_setr_epi16(-333, -1715, 2048, 0, -333, -1715, 2048, 0);
    // x stays a multiple of 4, so x / 2 below is the exact chroma position of the group.
    for (; x + 4 <= w; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
        const __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
        const __m128i y = _mm_sub_epi32(_mm_sra_epi32(_mm_add_epi32(weigh(lo, hi, lumaWeights), half), count), centre);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x), y);
        // cb and cr are not touched on such a row.
        if (!chromaRow) continue;
        // Lanes 1 and 3, the odd pixels, set the chroma.
        const __m128i b = _mm_sra_epi32(_mm_add_epi32(weigh(lo, hi, cbWeights), half), count);
        const __m128i r = _mm_sra_epi32(_mm_add_epi32(weigh(lo, hi, crWeights), half), count);
        // Stores just two values. A group ends on an odd pixel, so if it also ends the row, the
        // last pixel's chroma is already written.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 3, 3, 1)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_shuffle_epi32(r, _MM_SHUFFLE(3, 3, 3, 1)));
    }
#endif
    // Finishes up to three pixels, or does the whole row where SSE2 is not compiled in.
    toLumaChromaFrom(line, x, w, s, chromaRow, luma, cb, cr);
}

void rowMissesPlain(const uint32_t* row, const uint32_t* up, int w, uint8_t* miss) {
    // Starts at 1 because the predictor needs a left neighbour. Whole words are compared, so the
    // top byte counts too: medPixel leaves it 0 unless equal neighbours make it return one of them
    // whole.
    for (int x = 1; x < w; ++x) miss[x] = row[x] != medPixel(up[x], row[x - 1], up[x - 1]) ? 1 : 0;
}

void rowMissesSse2(const uint32_t* row, const uint32_t* up, int w, uint8_t* miss) {
    int x = 1;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i channels = _mm_set1_epi32(0x00FFFFFF);
    const __m128i one = _mm_set1_epi8(1);
    // The loads from x - 1 stay inside the rows because x starts at 1, and those from x because x
    // + 4 does not exceed w.
    for (; x + 4 <= w; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x - 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + x - 1));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i lo = median16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i hi = median16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        __m128i med = _mm_and_si128(_mm_packus_epi16(lo, hi), channels);
        // Equal neighbours give one of them whole, top byte and all.
        const __m128i ac = _mm_cmpeq_epi32(a, c), bc = _mm_andnot_si128(ac, _mm_cmpeq_epi32(b, c));
        med = _mm_or_si128(_mm_and_si128(ac, b), _mm_andnot_si128(ac, med));
        med = _mm_or_si128(_mm_and_si128(bc, a), _mm_andnot_si128(bc, med));
        // 0 or -1 per pixel, narrowed to a byte each and turned to 1 for a miss.
        __m128i same = _mm_cmpeq_epi32(v, med);
        same = _mm_packs_epi16(_mm_packs_epi32(same, same), same);
        const int bytes = _mm_cvtsi128_si32(_mm_add_epi8(same, one));
        std::memcpy(miss + x, &bytes, 4);
    }
#endif
    for (; x < w; ++x) miss[x] = row[x] != medPixel(up[x], row[x - 1], up[x - 1]) ? 1 : 0;
}

#if defined(CVN_VZ_AVX2)

namespace {

bool haveAvx2() {
    // The processor is asked once and the answer kept for later calls.
    static const bool have = __builtin_cpu_supports("avx2") != 0;
    return have;
}

// The target attribute permits AVX2 instructions in this function alone, without building the
// whole file for them. It and its callers may therefore run only after haveAvx2 has returned true.
__attribute__((target("avx2"))) __m256i median16x2(__m256i a, __m256i b, __m256i c) {
    const __m256i plane = _mm256_sub_epi16(_mm256_add_epi16(a, b), c);
    return _mm256_min_epi16(_mm256_max_epi16(plane, _mm256_min_epi16(a, b)), _mm256_max_epi16(a, b));
}

// The SSE2 form on the eight pixels from x; unpacking and packing stay within each half, so the order holds.
__attribute__((target("avx2"))) void missesOfEight(const uint32_t* row, const uint32_t* up, int x, uint8_t* miss) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i channels = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(up + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x - 1));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(up + x - 1));
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
    const __m256i lo =
        median16x2(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi8(c, zero));
    const __m256i hi =
        median16x2(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi8(c, zero));
    __m256i med = _mm256_and_si256(_mm256_packus_epi16(lo, hi), channels);
    const __m256i ac = _mm256_cmpeq_epi32(a, c), bc = _mm256_andnot_si256(ac, _mm256_cmpeq_epi32(b, c));
    med = _mm256_blendv_epi8(med, b, ac);
    med = _mm256_blendv_epi8(med, a, bc);
    __m256i same = _mm256_cmpeq_epi32(v, med);
    same = _mm256_add_epi8(_mm256_packs_epi16(_mm256_packs_epi32(same, same), same), one);
    // The packs work within each 128-bit half, so the flags of pixels 0 to 3 end up at the bottom
    // of the low half and those of 4 to 7 at the bottom of the high half.
    const int first = _mm_cvtsi128_si32(_mm256_castsi256_si128(same));
    const int second = _mm_cvtsi128_si32(_mm256_extracti128_si256(same, 1));
    std::memcpy(miss + x, &first, 4);
    std::memcpy(miss + x + 4, &second, 4);
}

__attribute__((target("avx2"))) void rowMissesAvx2Body(const uint32_t* row, const uint32_t* up, int w, uint8_t* miss) {
    int x = 1;
    for (; x + 8 <= w; x += 8) missesOfEight(row, up, x, miss);
    // The last pixels as the last eight: the ones done twice come out the same.
    if (x < w && w >= 9) {
        missesOfEight(row, up, w - 8, miss);
        return;
    }
    for (; x < w; ++x) miss[x] = row[x] != medPixel(up[x], row[x - 1], up[x - 1]) ? 1 : 0;
}

}  // namespace

void rowMissesAvx2(const uint32_t* row, const uint32_t* up, int w, uint8_t* miss) {
    if (haveAvx2())
        rowMissesAvx2Body(row, up, w, miss);
    else
        rowMissesPlain(row, up, w, miss);
}

// The choice affects speed only, as the forms give the same flags.
void rowMisses(const uint32_t* row, const uint32_t* up, int w, uint8_t* miss) {
    if (haveAvx2())
        rowMissesAvx2Body(row, up, w, miss);
    else
        rowMissesSse2(row, up, w, miss);
}

#else

// On other processors the AVX2 name still exists and gives the plain result, so callers need no
// conditional code.
void rowMissesAvx2(const uint32_t* row, const uint32_t* up, int w, uint8_t* miss) { rowMissesPlain(row, up, w, miss); }
void rowMisses(const uint32_t* row, const uint32_t* up, int w, uint8_t* miss) { rowMissesSse2(row, up, w, miss); }

#endif

}  // namespace vz::kernels
