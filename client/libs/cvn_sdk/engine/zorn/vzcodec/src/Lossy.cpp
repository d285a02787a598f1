/*
 * Turns a rectangle of 32-bit pixels into a lossy bit stream and back, in 16 x 16 macroblocks of 4
 * x 4 blocks: sixteen of luma, then four of Cb and four of Cr. Luma is predicted from neighbours
 * already reconstructed, so the encoder rebuilds its own output as it goes and both directions
 * predict from the same samples. The stream carries neither size nor quality, so both sides need
 * the same ones and must handle the bits in the same order. The working planes belong to the
 * thread and are reused from call to call.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Kernels.h"
#include "cvn_common/Exception.h"
#include "cvn_vzcodec/viziano_codec.h"

namespace vz {

// Raster index of the k-th coefficient, from low to high frequency along the zigzag: k = 2 is
// index 4, the start of the second row. Writer and reader must share it.
const int scan[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
const int QPTable[10] = {32, 31, 30, 29, 28, 27, 26, 25, 24, 23};

namespace {

// Bits gathered in a word and handed to the writer in a few long puts: the same bits as one put each.
class BitBatch {
public:
    explicit BitBatch(WMBitStream& out) : m_out(out) {}
    ~BitBatch() {
        // Leaves at most 23 bits for the last put. The batch must be destroyed before anything
        // else goes to the same writer, or the bits would change order.
        drain(24);
        if (m_count > 0) m_out.Put(static_cast<uint32_t>(m_bits), m_count);
    }
    BitBatch(const BitBatch&) = delete;
    BitBatch& operator=(const BitBatch&) = delete;

    // At most 16 bits.
    void Put(uint32_t value, int n) {
        // Draining leaves fewer than 24 bits, so another 16 fit. The mask lets callers pass values
        // with bits set above `n`.
        if (m_count + n > 64) drain(24);
        m_bits = (m_bits << n) | (value & bs_bit_mask[n]);
        m_count += n;
    }

private:
    void drain(int piece) {
        while (m_count >= piece) {
            m_out.Put(static_cast<uint32_t>(m_bits >> (m_count - piece)), piece);
            m_count -= piece;
        }
    }

    WMBitStream& m_out;
    uint64_t m_bits = 0;
    int m_count = 0;
};

// Coefficients in raster order.
void writeResidual(WMBitStream& writer, const int* level) {
    int any = 0;
    for (int i = 0; i < 16; ++i) any |= level[i];
    if (any == 0) {
        writer.Put(0, 2);
        return;
    }
    int lv[16];  // highest frequency first
    int pos[16];
    int n = 0;
    // Each level is stored, but n moves on only past a nonzero one, so a zero is overwritten by
    // the next. n is at most 15 at a store, which keeps it within the arrays.
    for (int k = 15; k >= 0; --k) {
        const int z = level[scan[k]];
        lv[n] = z;
        pos[n] = k;
        n += z != 0 ? 1 : 0;
    }
    const int tc = n;
    const int last = pos[0];
    BitBatch out(writer);
    int t1 = 0;
    while (t1 < n && t1 < 3 && std::abs(lv[t1]) == 1) ++t1;
    // The header is 2 for a single 1 or -1, 1 for a single larger level, and 3 for several levels,
    // with six more bits: five levels with two leading ones give (4 << 2) | 2 = 18.
    if (tc == 1) {
        out.Put(t1 == 1 ? 2 : 1, 2);
    } else {
        out.Put(3, 2);
        out.Put(static_cast<uint32_t>(((std::min(tc, 16) - 1) << 2) | t1), 6);
    }
    for (int i = 0; i < t1; ++i) out.Put(lv[i] < 0 ? 1 : 0, 1);
    int suffixLength = (tc > 10 && t1 < 3) ? 1 : 0;
    for (int i = t1; i < n; ++i) {
        int level = lv[i];
        int mag = std::abs(level);
        // With fewer than three leading ones this level cannot be 1 or -1, or it would have been
        // counted among them. Lowering it by one shortens its code: 2 becomes code 0, -2 code 1
        // and 3 code 2.
        if (i == t1 && t1 < 3) --mag;
        int code = level > 0 ? 2 * (mag - 1) : 2 * mag - 1;
        if (suffixLength == 0) {
            // A code below 14 is that many zeros and a one. Codes 14 to 29 use 14 zeros, a one and
            // four bits, so 20 ends in the value 6. Larger ones use 15 zeros, a one and twelve
            // bits.
            if (code < 14) {
                out.Put(1, code + 1);
            } else if (code < 30) {
                out.Put(1, 15);
                out.Put(static_cast<uint32_t>(code - 14), 4);
            } else {
                out.Put(1, 16);
                out.Put(static_cast<uint32_t>(std::min(code - 30, 4095)), 12);
            }
        } else {
            if (code < (15 << suffixLength)) {
                // The high part goes in unary and the low bits as they are: code 9 with
                // suffixLength 2 is 001 and then 01, and the reader gets (2 << 2) + 1 = 9.
                out.Put(1, (code >> suffixLength) + 1);
                out.Put(static_cast<uint32_t>(code), suffixLength);
            } else {
                out.Put(1, 16);
                out.Put(static_cast<uint32_t>(std::min(code - (15 << suffixLength), 4095)), 12);
            }
        }
        if (suffixLength == 0) suffixLength = 1;
        // The suffix grows as levels pass 3, 6, 12, 24 and 48, up to six bits, so a first level of
        // 4 raises it from 0 to 2 at once. The test uses the level before the lowering by one; the
        // reader tests after undoing it.
        if (std::abs(level) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
    }
    if (tc < 16) {
        // Counts the zeros below the highest coefficient: scan positions 4, 1 and 0 give 4 + 1 - 3
        // = 2. A full block has none and writes no code.
        const int totalZeros = last + 1 - tc;
        const VlcCode& c = totalZerosCode(tc, totalZeros);
        out.Put(c.code, c.length);
        int zerosLeft = totalZeros;
        // The lowest coefficient's run is whatever zeros remain, so it is not written. For
        // positions 4, 1 and 0 the first run is 2, which uses up the zeros and ends the loop.
        for (int i = 0; i < n - 1 && zerosLeft > 0; ++i) {
            const int run = pos[i] - pos[i + 1] - 1;
            const VlcCode& r = runBeforeCode(zerosLeft, run);
            out.Put(r.code, r.length);
            zerosLeft -= run;
        }
    }
}

// Mirrors writeResidual step by step: a change to the order or width of a field there has to be
// made here too.
void readResidual(RMBitStream& in, int* level) {
    for (int i = 0; i < 16; ++i) level[i] = 0;
    const uint32_t c = in.Get(2);
    if (c == 0) return;
    int tc = 1;
    int t1 = 0;
    if (c == 2) {
        t1 = 1;
    } else if (c == 3) {
        const uint32_t v = in.Get(6);
        // A header can name more leading ones than levels, so t1 is cut down to the level count.
        tc = std::min(static_cast<int>(v >> 2), 15) + 1;
        t1 = std::min(static_cast<int>(v & 3), tc);
    }
    int lv[16];
    for (int i = 0; i < t1; ++i) lv[i] = in.Get(1) ? -1 : 1;
    int suffixLength = (tc > 10 && t1 < 3) ? 1 : 0;
    for (int i = t1; i < tc; ++i) {
        // Counting stops at sixteen zeros, so a long stretch of zeros cannot hold the loop;
        // sixteen are then read as the escape of fifteen.
        int prefix = 0;
        while (prefix < 16 && in.Get(1) == 0) ++prefix;
        if (prefix == 16) prefix = 15;
        int code = 0;
        if (suffixLength == 0) {
            if (prefix < 14)
                code = prefix;
            else if (prefix == 14)
                code = 14 + static_cast<int>(in.Get(4));
            else
                code = 30 + static_cast<int>(in.Get(12));
        } else {
            if (prefix < 15)
                code = (prefix << suffixLength) + static_cast<int>(in.Get(suffixLength));
            else
                code = (15 << suffixLength) + static_cast<int>(in.Get(12));
        }
        // Even codes are positive and odd ones negative: 0, 1, 2, 3 give 1, -1, 2, -2.
        int l = (code % 2 == 0) ? code / 2 + 1 : -(code + 1) / 2;
        if (i == t1 && t1 < 3) l += l > 0 ? 1 : -1;
        lv[i] = l;
        if (suffixLength == 0) suffixLength = 1;
        if (std::abs(l) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
    }
    int zerosLeft = 0;
    if (tc < 16) zerosLeft = std::min(decodeTotalZeros(in, tc), 16 - tc);
    int p = tc - 1 + zerosLeft;
    if (p > 15) Exception::raise("Viziano: coefficient beyond the block");
    for (int i = 0; i < tc; ++i) {
        if (p < 0) Exception::raise("Viziano: coefficient before the block");
        level[scan[p]] = lv[i];
        if (i == tc - 1) break;
        int run = 0;
        if (zerosLeft > 0) {
            run = decodeRunBefore(in, zerosLeft);
            if (run > zerosLeft) Exception::raise("Viziano: run beyond the block");
            zerosLeft -= run;
        }
        p -= 1 + run;
    }
}

// The luma, chroma planes and mode store of one region.
// Plane storage kept by the thread: regions are made for every tile of every block.
struct Planes {
    std::vector<int> Y, Cb, Cr, modes, srcY;
};

Planes& threadPlanes() {
    // There is one set per thread, so two regions alive at once on a thread would overwrite each
    // other.
    static thread_local Planes planes;
    return planes;
}

struct Region {
    // w and h are in pixels; mbw and mbh count macroblocks, rounded up. lw and cw are the row
    // lengths of the luma and chroma planes, and bpr counts the whole 4-sample blocks in w. A
    // width of 20 gives mbw 2, lw 32, cw 16 and bpr 5.
    int w, h, mbw, mbh, lw, cw, bpr;
    std::vector<int>&Y, &Cb, &Cr, &modes;

    // Without `clear` the planes keep what the last region left: the caller sets every sample it reads.
    Region(int width, int height, bool clear = true)
        : w(width),
          h(height),
          Y(threadPlanes().Y),
          Cb(threadPlanes().Cb),
          Cr(threadPlanes().Cr),
          modes(threadPlanes().modes) {
        // The last product uses the width padded to 16, as the planes will: 120 x 130 is 15600
        // samples but 128 * 130 = 16640 when padded, and is refused.
        if (w < 1 || h < 1 || w * h > 16384 || ((w + 15) / 16) * 16 * h > 16384)
            Exception::raise("Viziano: lossy region too large");
        mbw = (w + 15) / 16;
        mbh = (h + 15) / 16;
        lw = mbw * 16;
        cw = mbw * 8;
        bpr = w / 4;
        if (clear) {
            Y.assign(static_cast<size_t>(lw) * mbh * 16, 0);
            Cb.assign(static_cast<size_t>(cw) * mbh * 8, 0);
            Cr.assign(Cb.size(), 0);
        } else {
            Y.resize(static_cast<size_t>(lw) * mbh * 16);
            Cb.resize(static_cast<size_t>(cw) * mbh * 8);
            Cr.resize(Cb.size());
        }
        // Cells start at 1, the mode that blocks outside the region also store. The spare cells
        // leave room for those blocks: at 20 x 20 the highest index is 7 + 7 * 5 = 42 of 70.
        modes.assign(static_cast<size_t>(mbw * 4 + 2) + static_cast<size_t>(mbh * 4 + 2) * (bpr + 1), 1);
    }

    int& y(int x, int yy) { return Y[static_cast<size_t>(yy) * lw + x]; }

    int predictedMode(int x, int yy) {
        const int b = x / 4 + (yy / 4) * bpr;
        // The top row takes the mode of the left block, the first column that of the block above,
        // and the others the smaller of the two. The block at (0, 0) has neither, so callers must
        // not ask for it.
        if (b < bpr) return modes[b - 1];
        if (x == 0) return modes[b - bpr];
        return std::min(modes[b - 1], modes[b - bpr]);
    }
    void storeMode(int x, int yy, int mode) { modes[x / 4 + (yy / 4) * bpr] = mode; }

    void predict(int x, int yy, int mode, int* pred) {
        kernels::Edges e;
        edges(x, yy, e);
        kernels::predict4x4(e, x > 0, yy > 0, mode, pred);
    }

    // The reconstructed samples above (eight, the last four repeated where they are not there yet), to the left
    // and at the corner of the 4 x 4 block at (x, yy).
    void edges(int x, int yy, kernels::Edges& e) {
        int* top = e.top;
        int* left = e.left;
        int& m = e.m;
        if (yy > 0) {
            for (int i = 0; i < 4; ++i) top[i] = y(x + i, yy - 1);
            // Below a macroblock's first row, the macroblock to the right is not coded yet, and
            // samples past w are not part of the region. With w = 20, x = 8 reads real samples,
            // while x = 12 and x = 16 repeat top[3].
            const bool lastColumn = (x % 16) == 12;
            for (int i = 4; i < 8; ++i) top[i] = (!lastColumn && x + 8 <= w) ? y(x + i, yy - 1) : top[3];
        }
        if (x > 0) {
            for (int i = 0; i < 4; ++i) left[i] = y(x - 1, yy + i);
            if (yy > 0) m = y(x - 1, yy - 1);
        } else if (yy > 0) {
            m = top[0];
        }
    }
};

// Zeroes the samples of a plane of `rows` rows of `stride` outside its used width and height.
void clearPadding(std::vector<int>& plane, int stride, int usedWidth, int usedHeight, int rows) {
    for (int r = 0; r < rows; ++r) {
        int* line = plane.data() + static_cast<size_t>(r) * stride;
        // Rows below the used height are cleared whole. Without this, blocks that cross the edge
        // would code samples left by an earlier region.
        std::fill(line + (r < usedHeight ? usedWidth : 0), line + stride, 0);
    }
}

// Bounds what later sums can reach: the largest in the colour conversion, (4096 + 7258) * 65536,
// is about 744 million and fits an int.
int clampSample(int v) { return std::clamp(v, -65536, 65536); }

int clip255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

void encodeBlockLossyX(WMBitStream& out, const uint32_t* pixels, int stride, int w, int h, int bits, int quality) {
    // Reconstructed luma is written before it is read; the source planes are zero beyond the region.
    Region rg(w, h, false);
    const int qp = QPTable[std::clamp(quality, 1, 10) - 1];
    const int s = bits + 4;
    std::vector<int>& srcY = threadPlanes().srcY;
    srcY.resize(rg.Y.size());
    clearPadding(srcY, rg.lw, w, h, rg.mbh * 16);
    clearPadding(rg.Cb, rg.cw, (w + 1) / 2, (h + 1) / 2, rg.mbh * 8);
    clearPadding(rg.Cr, rg.cw, (w + 1) / 2, (h + 1) / 2, rg.mbh * 8);
    for (int yy = 0; yy < h; ++yy) {
        // The last pixel of its 2 x 2 group present in the region sets the chroma.
        const size_t chromaRow = static_cast<size_t>(yy / 2) * rg.cw;
        kernels::toLumaChroma(pixels + static_cast<size_t>(yy) * stride, w, s, (yy & 1) == 1 || yy == h - 1,
                              srcY.data() + static_cast<size_t>(yy) * rg.lw, rg.Cb.data() + chromaRow,
                              rg.Cr.data() + chromaRow);
    }
    int prevDc[2] = {0, 0};
    for (int my = 0; my < rg.mbh; ++my)
        for (int mx = 0; mx < rg.mbw; ++mx) {
            for (int k = 0; k < 16; ++k) {
                const int x = mx * 16 + 4 * (k % 4), yy = my * 16 + 4 * (k / 4);
                if (x >= w || yy >= h) {
                    rg.storeMode(x, yy, 1);
                    continue;
                }
                int src[16];
                for (int r = 0; r < 4; ++r)
                    std::memcpy(src + 4 * r, srcY.data() + static_cast<size_t>(yy + r) * rg.lw + x, 4 * sizeof(int));
                int pred[16] = {};
                int mode = 2;
                if (x == 0 && yy == 0) {
                    mode = 2;
                } else {
                    kernels::Edges e;
                    rg.edges(x, yy, e);
                    mode = kernels::chooseMode4x4(src, e, x > 0, yy > 0, pred);
                    const int pm = rg.predictedMode(x, yy);
                    // A zero bit says the prediction was right. Otherwise two bits name one of the
                    // four other modes: with pm 1, mode 4 is sent as 3 and mode 0 as 0.
                    if (mode == pm) {
                        out.Put(0, 1);
                    } else {
                        out.Put(1, 1);
                        out.Put(static_cast<uint32_t>(mode < pm ? mode : mode - 1), 2);
                    }
                    rg.storeMode(x, yy, mode);
                }
                int res[16], lev[16], rec[16];
                for (int i = 0; i < 16; ++i) res[i] = src[i] - pred[i];
                kernels::forward4x4(res, lev, qp);
                writeResidual(out, lev);
                if (!out.IsGood()) return;  // a full writer takes nothing more
                int any = 0;
                for (int i = 0; i < 16; ++i) any |= lev[i];
                // No levels give no correction.
                if (any != 0)
                    kernels::inverse4x4(lev, rec, qp);
                else
                    std::fill(rec, rec + 16, 0);
                // The reconstruction is stored, not the source: later blocks predict from it, and
                // it is what the decoder will have. Predicting from the source would let the two
                // sides drift apart.
                for (int r = 0; r < 4; ++r) {
                    int* line = &rg.y(x, yy + r);
                    for (int c = 0; c < 4; ++c) line[c] = clampSample(pred[4 * r + c] + rec[4 * r + c]);
                }
            }
            for (int comp = 0; comp < 2; ++comp) {
                std::vector<int>& plane = comp == 0 ? rg.Cb : rg.Cr;
                // The four blocks are coded even where they lie in the padding. Nothing later
                // predicts from chroma samples, so they are not reconstructed here.
                for (int k = 0; k < 4; ++k) {
                    const int cx = mx * 8 + 4 * (k % 2), cy = my * 8 + 4 * (k / 2);
                    int src[16], lev[16];
                    for (int r = 0; r < 4; ++r)
                        std::memcpy(src + 4 * r, plane.data() + static_cast<size_t>(cy + r) * rg.cw + cx,
                                    4 * sizeof(int));
                    kernels::forward4x4(src, lev, qp);
                    const int dc = lev[0];
                    // The first coefficient goes out as its change from the previous block of the
                    // same plane: 12 after 10 is written as 2.
                    lev[0] = dc - prevDc[comp];
                    writeResidual(out, lev);
                    lev[0] = dc;
                    prevDc[comp] = dc;
                }
            }
        }
}

// Pixels are written after the whole stream has been read, so an exception on damaged data leaves
// them as they were. `stride` counts pixels, not bytes.
void decodeBlockLossyX(RMBitStream& in, uint32_t* pixels, int stride, int w, int h, int quality) {
    if (quality < 1 || quality > 10) Exception::raise("Viziano: lossy block without a valid quality");
    Region rg(w, h);
    const int qp = QPTable[quality - 1];
    int prevDc[2] = {0, 0};
    for (int my = 0; my < rg.mbh; ++my)
        for (int mx = 0; mx < rg.mbw; ++mx) {
            for (int k = 0; k < 16; ++k) {
                const int x = mx * 16 + 4 * (k % 4), yy = my * 16 + 4 * (k / 4);
                if (x >= w || yy >= h) {
                    rg.storeMode(x, yy, 1);
                    continue;
                }
                int pred[16] = {};
                if (x != 0 || yy != 0) {
                    const int pm = rg.predictedMode(x, yy);
                    int mode = pm;
                    if (in.Get(1)) {
                        const int r = static_cast<int>(in.Get(2));
                        mode = r < pm ? r : r + 1;
                    }
                    if (mode > 4) Exception::raise("Viziano: invalid prediction mode");
                    rg.storeMode(x, yy, mode);
                    rg.predict(x, yy, mode, pred);
                }
                int lev[16], rec[16];
                readResidual(in, lev);
                kernels::inverse4x4(lev, rec, qp);
                for (int i = 0; i < 16; ++i) rg.y(x + i % 4, yy + i / 4) = clampSample(pred[i] + rec[i]);
            }
            for (int comp = 0; comp < 2; ++comp) {
                std::vector<int>& plane = comp == 0 ? rg.Cb : rg.Cr;
                for (int k = 0; k < 4; ++k) {
                    const int cx = mx * 8 + 4 * (k % 2), cy = my * 8 + 4 * (k / 2);
                    int lev[16], rec[16];
                    readResidual(in, lev);
                    lev[0] += prevDc[comp];
                    prevDc[comp] = lev[0];
                    kernels::inverse4x4(lev, rec, qp);
                    for (int i = 0; i < 16; ++i)
                        plane[static_cast<size_t>(cy + i / 4) * rg.cw + cx + i % 4] = clampSample(rec[i]);
                }
            }
        }
    for (int yy = 0; yy < h; ++yy)
        for (int x = 0; x < w; ++x) {
            const int Y = rg.y(x, yy);
            const size_t ci = static_cast<size_t>(yy / 2) * rg.cw + x / 2;
            const int cb = rg.Cb[ci], cr = rg.Cr[ci];
            // Fixed point with twelve fraction bits. 0x80800 is 128 * 4096 + 2048, which recentres
            // and rounds: zero luma and chroma give 128 in each channel.
            const int b = clip255((4096 * Y + 7258 * cb + 0x80800) >> 12);
            const int g = clip255((4096 * Y - 1410 * cb - 2925 * cr + 0x80800) >> 12);
            const int r = clip255((4096 * Y + 5743 * cr + 0x80800) >> 12);
            uint32_t& p = pixels[static_cast<size_t>(yy) * stride + x];
            p = (p & 0xFF000000u) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
                static_cast<uint32_t>(b);
        }
}

}  // namespace vz
