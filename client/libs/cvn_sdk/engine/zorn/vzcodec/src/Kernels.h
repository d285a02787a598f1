#pragma once

#include <algorithm>
#include <cstdint>

// The codec's inner loops, each in a plain form and a vector form that gives the same results; the plain forms stay
// as the reference the vector forms are tested against and as the path for machines and inputs they do not cover.
namespace vz::kernels {

// The median of the neighbours and their plane, channel by channel: the neighbours' bound when the corner lies
// beyond them, else the plane. Equal neighbours make it one of them, which flat content meets most.
inline uint32_t medChannel(int a, int b, int c) {
    const int hi = std::max(a, b), lo = std::min(a, b);
    return static_cast<uint32_t>(std::clamp(a + b - c, lo, hi));
}

// Of a (above), b (left) and c (above left); the top byte is not a channel.
inline uint32_t medPixel(uint32_t a, uint32_t b, uint32_t c) {
    if (a == c) return b;
    if (b == c) return a;
    return medChannel(a & 0xFF, b & 0xFF, c & 0xFF) |
           medChannel((a >> 8) & 0xFF, (b >> 8) & 0xFF, (c >> 8) & 0xFF) << 8 |
           medChannel((a >> 16) & 0xFF, (b >> 16) & 0xFF, (c >> 16) & 0xFF) << 16;
}

// The reconstructed samples above a 4 x 4 block (eight, the last four repeated where they are not there yet), to
// its left and at its corner.
struct Edges {
    int top[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int left[4] = {0, 0, 0, 0};
    int m = 0;
};

// The prediction of a block in mode 0..4; `left` and `above` tell which edges are there.
void predict4x4(const Edges& e, bool left, bool above, int mode, int* pred);

// Of the modes the edges allow (0 needs the row above, 1 the column to the left, 3 and 4 both), the first of the
// least absolute difference from `src`, with its prediction in `pred`. One edge at least is there.
int chooseMode4x4Plain(const int* src, const Edges& e, bool left, bool above, int* pred);
int chooseMode4x4(const int* src, const Edges& e, bool left, bool above, int* pred);

// The 4 x 4 integer transform of `in` (raster order) and its quantisation at qp into `level`.
void forward4x4Plain(const int* in, int* level, int qp);
void forward4x4(const int* in, int* level, int qp);

// Scales `level` back at qp and inverts the transform into `out`.
void inverse4x4Plain(const int* level, int* out, int qp);
void inverse4x4(const int* level, int* out, int qp);

// One row of w pixels to luma (centred on 0) and, on a row that sets the chroma, Cb and Cr at x / 2 for each x
// that is odd or the last; channel values have s - 4 bits.
void toLumaChromaPlain(const uint32_t* line, int w, int s, bool chromaRow, int* luma, int* cb, int* cr);
void toLumaChroma(const uint32_t* line, int w, int s, bool chromaRow, int* luma, int* cb, int* cr);

// For x in 1..w-1, miss[x] = 1 where row[x] differs from the median predictor of up[x], row[x - 1], up[x - 1],
// else 0. miss[0] is left alone.
void rowMissesPlain(const uint32_t* row, const uint32_t* up, int w, uint8_t* miss);
void rowMisses(const uint32_t* row, const uint32_t* up, int w, uint8_t* miss);
// The forms rowMisses picks from by the machine's instruction sets; one the machine lacks gives the plain form.
void rowMissesSse2(const uint32_t* row, const uint32_t* up, int w, uint8_t* miss);
void rowMissesAvx2(const uint32_t* row, const uint32_t* up, int w, uint8_t* miss);

}  // namespace vz::kernels
