/*
 * Turns a block of pixels into one of three layouts and back: palette-coded runs (first bit 0),
 * lossy as a whole (bits 10), or a palette layer with some 16x16 tiles lossy (bits 11). The
 * encoder makes a colour map where 0 means transparent, splits it into literal and predicted runs,
 * estimates what each tile costs, and picks the layout from that. The decoder repeats the same
 * prediction from pixels it has already restored, so both sides must go in raster order and agree
 * on each field width. Work buffers are kept per thread and reused between blocks.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Kernels.h"
#include "cvn_common/Exception.h"
#include "cvn_vzcodec/viziano_codec.h"

namespace vz {

namespace {

// Smallest k with 2^k >= n (0 for n <= 1).
int ceilLog2(int64_t n) {
    // 5 gives 3 and 256 gives 8. Field widths in the stream come from this, so writer and reader
    // must both use it.
    int k = 0;
    while ((int64_t{1} << k) < n) ++k;
    return k;
}

int tileOf(int i, int w) {
    // With w = 40 there are three tiles to a row; pixel 700 is x = 20, y = 17 and falls in tile 1
    // * 3 + 1 = 4.
    const int x = i % w;
    const int y = i / w;
    return (y >> 4) * ((w + 15) / 16) + (x >> 4);
}

int tileCount(int w, int h) { return ((w + 15) / 16) * ((h + 15) / 16); }

// Zero is the map's transparent value and stays so; any other colour gets full alpha.
uint32_t opaque(uint32_t v) { return v == 0 ? 0 : (v | 0xFF000000u); }

}  // namespace

namespace {

// The predictor at (x, y) of row `row`, with `up` the row above.
inline uint32_t predictAt(const uint32_t* row, const uint32_t* up, int x, int y) {
    // Row 0 predicts from the left and never touches `up`, which may be null there. Just the left,
    // upper and upper-left neighbours are used, all restored earlier by the decoder.
    if (y == 0) return x == 0 ? 0 : row[x - 1];
    if (x == 0) return up[0];
    return kernels::medPixel(up[x], row[x - 1], up[x - 1]);
}

}  // namespace

// The decoder's way in, by raster index. It must give the value against which buildRuns judged the
// pixel, or predicted runs restore other colours.
uint32_t getPredictor(const uint32_t* map, int i, int w) {
    const int y = i / w, x = i % w;
    return predictAt(map + static_cast<size_t>(y) * w, y > 0 ? map + static_cast<size_t>(y - 1) * w : nullptr, x, y);
}

namespace {

// Runs alternate in kind, start with a literal one and together cover the block. The first has
// length 0 when pixel 0 already matches its prediction.
struct Run {
    bool literal;
    int start;
    int length;
};

void buildRuns(const uint32_t* map, int w, int h, std::vector<Run>& runs) {
    // Where the runs change, noted without a branch: every pixel writes its index, only a change keeps it.
    static thread_local std::vector<int> changeStore;
    static thread_local std::vector<uint8_t> missStore;
    const int n = w * h;
    // An index is stored at changes[count] for pixels that change nothing too, so the store is
    // sized by pixels and not by expected runs.
    changeStore.resize(static_cast<size_t>(n) + 1);
    missStore.resize(static_cast<size_t>(w));
    uint8_t* miss = missStore.data();
    int* changes = changeStore.data();
    int count = 0;
    bool literal = true;
    // For the row 5 5 5 7 the misses are at 0 and 3. Changes are noted at 1 and 3, which gives a
    // literal run of 1, a predicted run of 2 and a literal run of 1.
    auto note = [&](bool miss, int i) {
        changes[count] = i;
        count += miss != literal ? 1 : 0;
        literal = miss;
    };
    for (int x = 0; x < w; ++x) note(map[x] != (x == 0 ? 0 : map[x - 1]), x);
    for (int y = 1; y < h; ++y) {
        const uint32_t* row = map + static_cast<size_t>(y) * w;
        const uint32_t* up = row - w;
        const int base = y * w;
        note(row[0] != up[0], base);
        kernels::rowMisses(row, up, w, miss);
        int x = 1;
        // Eight pixels that all keep the current kind of run note nothing.
        for (; x + 8 <= w; x += 8) {
            uint64_t group;
            std::memcpy(&group, miss + x, 8);
            // Eight bytes of 1 inside a literal run, or eight of 0 inside a predicted one, leave
            // both `count` and `literal` as they are, so the group can be skipped.
            if (group == (literal ? 0x0101010101010101ull : 0)) continue;
            for (int k = 0; k < 8; ++k) note(miss[x + k] != 0, base + x + k);
        }
        for (; x < w; ++x) note(miss[x] != 0, base + x);
    }
    runs.clear();
    runs.reserve(static_cast<size_t>(count) + 1);
    int start = 0;
    bool kind = true;
    for (int k = 0; k < count; ++k) {
        runs.push_back(Run{kind, start, changes[k] - start});
        start = changes[k];
        kind = !kind;
    }
    // The tail after the last change; with no change at all it is the whole block as one literal
    // run.
    runs.push_back(Run{kind, start, n - start});
    // A predicted pixel alone between literals costs less as a literal than as two run codes.
    // Merged in place: the kept runs never outrun the ones read.
    size_t kept = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        // Literal 3, predicted 1, literal 2 become one literal run of 6, and the kinds still
        // alternate. A lone predicted pixel at the block's end has no literal after it and keeps
        // its run.
        if (!runs[r].literal && runs[r].length == 1 && kept > 0 && runs[kept - 1].literal && r + 1 < runs.size()) {
            runs[kept - 1].length += 1 + runs[r + 1].length;
            ++r;
            continue;
        }
        runs[kept++] = runs[r];
    }
    runs.resize(kept);
}

int runCodeBits(int length, int l) {
    if (length < 8) return 4;
    if (length <= 38) return 7;
    return l + 2;
}

// Three forms told apart by the first four bits. Length 5 is 0101. Length 20 leaves 12 after
// taking off 8: 1001, then 100. Length 100 with l = 8 leaves 92: 1101, then 28 in six bits. A
// length never exceeds the block, so the top part of the long form fits its two bits.
void putRunLength(WMBitStream& out, int length, int l) {
    if (length < 8) {
        out.Put(static_cast<uint32_t>(length), 4);
    } else if (length <= 39) {
        out.Put(static_cast<uint32_t>(8 | ((length - 8) >> 3)), 4);
        out.Put(static_cast<uint32_t>((length - 8) & 7), 3);
    } else {
        out.Put(static_cast<uint32_t>(12 | ((length - 8) >> (l - 2))), 4);
        out.Put(static_cast<uint32_t>(length - 8), l - 2);
    }
}

// Bit t of `tiles` is set when a literal of this colour lies in tile t. encodeHybrid compares it
// with the lossy mask to see which colours a palette still needs.
struct Colour {
    uint32_t value;
    int uses;
    uint32_t tiles;
};

struct Analysis {
    std::vector<Run> runs;
    std::vector<Colour> colours;
    // The colour number of every literal pixel, in run order.
    std::vector<int> literalColour;
    // A run's bits are charged to the tile where it starts, even if it goes on into others;
    // literals are counted in the tile of each pixel.
    std::vector<int> tileRunBits;
    std::vector<int> tileLiterals;
};

// Numbers colours in order of first use: an open-addressed table kept by the thread and emptied by generation.
class ColourIndex {
public:
    void reset(int pixels) {
        // A power of two, so that m_mask can replace a division, and at least twice the pixels:
        // 256 pixels need 512 slots. There are no more colours than pixels, so probing always
        // meets a free slot.
        size_t size = 64;
        while (size < static_cast<size_t>(pixels) * 2) size *= 2;
        if (size > m_keys.size()) {
            m_keys.assign(size, 0);
            m_values.assign(size, 0);
            m_stamps.assign(size, 0);
        }
        m_mask = m_keys.size() - 1;
        // A new generation makes old stamps stale without touching the slots. After a wrap to 0
        // the stamps are wiped, as very old ones could match again; 0 itself is the mark of an
        // unused slot.
        if (++m_generation == 0) {
            std::fill(m_stamps.begin(), m_stamps.end(), 0u);
            m_generation = 1;
        }
    }
    // The colour's number, or `fresh` after giving it that number.
    int find(uint32_t key, int fresh, bool& added) {
        size_t slot = (key * 0x9E3779B1u) & m_mask;
        // A slot stamped by an earlier generation counts as free and ends the search.
        while (m_stamps[slot] == m_generation) {
            if (m_keys[slot] == key) {
                added = false;
                return m_values[slot];
            }
            slot = (slot + 1) & m_mask;
        }
        m_stamps[slot] = m_generation;
        m_keys[slot] = key;
        m_values[slot] = fresh;
        added = true;
        return fresh;
    }

private:
    std::vector<uint32_t> m_keys;
    std::vector<int> m_values;
    std::vector<uint32_t> m_stamps;
    size_t m_mask = 0;
    uint32_t m_generation = 0;
};

// With `lossyAbove`, stops as soon as the palette's cost is known to exceed it; true then (the analysis is partial).
bool analyse(const uint32_t* map, int w, int h, Analysis& a, int64_t lossyAbove = -1) {
    static thread_local ColourIndex index;
    const int n = w * h;
    const int l = ceilLog2(n);
    const int tiles = tileCount(w, h);
    const int tilesPerRow = (w + 15) / 16;
    index.reset(n);
    a.colours.clear();
    a.literalColour.clear();
    a.tileRunBits.assign(static_cast<size_t>(tiles), 0);
    a.tileLiterals.assign(static_cast<size_t>(tiles), 0);
    buildRuns(map, w, h, a.runs);
    int64_t runBits = 0, literals = 0;
    // Run costs and the literal count are summed before colours are counted, since the early exit
    // below needs both.
    for (const Run& r : a.runs) {
        const int bitsOfRun = runCodeBits(r.length, l);
        a.tileRunBits[static_cast<size_t>(tileOf(std::min(r.start, n - 1), w))] += bitsOfRun;
        runBits += bitsOfRun;
        if (r.literal) literals += r.length;
    }
    // The colours counted so far give a floor for the bits of each literal.
    int64_t nextCheck = 2;
    a.literalColour.reserve(static_cast<size_t>(literals));
    // Neighbouring literals often share a colour: its number is kept at hand.
    uint32_t lastValue = 0;
    int lastNumber = -1;
    for (const Run& r : a.runs) {
        if (!r.literal) continue;
        int x = r.start % w, y = r.start / w;
        for (int i = r.start; i < r.start + r.length; ++i) {
            const int t = (y >> 4) * tilesPerRow + (x >> 4);
            ++a.tileLiterals[static_cast<size_t>(t)];
            // Same bookkeeping as the path below, without the table lookup.
            if (lastNumber >= 0 && map[i] == lastValue) {
                a.literalColour.push_back(lastNumber);
                Colour& c = a.colours[static_cast<size_t>(lastNumber)];
                ++c.uses;
                c.tiles |= 1u << t;
                if (++x == w) {
                    x = 0;
                    ++y;
                }
                continue;
            }
            bool added = false;
            const int number = index.find(map[i], static_cast<int>(a.colours.size()), added);
            lastValue = map[i];
            lastNumber = number;
            if (added) {
                // A colour's number is its place in `colours`. Its uses start at 0 because the
                // common code below counts this one.
                a.colours.push_back(Colour{map[i], 0, 0});
                // Checked at 2, 4, 8 and so on colours. With 200 literals, 80 run bits and a limit
                // of 512, four colours need at least 480 bits and go on, while eight need 680 and
                // stop. The counts are then incomplete and must not reach writePalette.
                if (lossyAbove >= 0 && static_cast<int64_t>(a.colours.size()) >= nextCheck) {
                    if (runBits + literals * ceilLog2(static_cast<int64_t>(a.colours.size())) > lossyAbove) return true;
                    nextCheck *= 2;
                }
            }
            a.literalColour.push_back(number);
            Colour& c = a.colours[static_cast<size_t>(number)];
            ++c.uses;
            c.tiles |= 1u << t;
            if (++x == w) {
                x = 0;
                ++y;
            }
        }
    }
    return false;
}

// Low byte first, `bits` for each channel. Channels must already be reduced to that range;
// decodeHybrid scales them back up.
void putColour(WMBitStream& out, uint32_t v, int bits) {
    out.Put(v & 0xFF, bits);
    out.Put((v >> 8) & 0xFF, bits);
    out.Put((v >> 16) & 0xFF, bits);
}

// The palette layer of a colour map, with the map's analysis.
void writePalette(WMBitStream& out, const uint32_t* map, int w, int h, int bits, const Analysis& a) {
    const int n = w * h;
    const int l = ceilLog2(n);
    const int colours = static_cast<int>(a.colours.size());
    // `r` adds up the uses of colours seen more than once, `s` counts those seen once.
    int repeated = 0, r = 0, s = 0;
    for (const Colour& c : a.colours) {
        if (c.uses > 1) {
            ++repeated;
            r += c.uses;
        } else {
            ++s;
        }
    }
    // Mode 0 gives every literal a palette index and mode 7 writes its colour directly. Modes 1 to
    // 6 put just the repeated colours in the palette: f bits pick a group, k bits the entry in it,
    // and f one bits announce a direct colour.
    int f = 0;
    // A block of one pixel cannot carry a palette count of 1 in 0 bits: its colour goes direct.
    if (colours == n) {
        f = 7;
    } else if (colours < 2) {
        f = 0;
    } else if (repeated == 0) {
        f = 7;
    } else if (s == 0) {
        f = 0;
    } else {
        int64_t best = int64_t{3} * bits * colours + int64_t{r + s} * ceilLog2(colours);
        for (int g = 1; g <= 6; ++g) {
            // One of the 2^g prefixes is the escape, so 2^g - 1 groups remain. With g = 2 and five
            // repeated colours there are three groups of two, so k = 1.
            const int per = (1 << g) - 1;
            const int k = ceilLog2(std::max(1, (repeated + per - 1) / per));
            const int64_t cost = int64_t{3} * bits * repeated + int64_t{s} * (g + 3 * bits) + int64_t{r} * (g + k);
            // Strictly cheaper is required, so a tie stays with mode 0 or the smaller prefix.
            if (cost < best) {
                best = cost;
                f = g;
            }
        }
    }
    out.Put(static_cast<uint32_t>(f), 3);
    std::vector<int> entry(a.colours.size(), -1);
    int k = 0;
    if (f <= 6) {
        std::vector<uint32_t> palette;
        for (size_t i = 0; i < a.colours.size(); ++i)
            if (f == 0 || a.colours[i].uses > 1) {
                entry[i] = static_cast<int>(palette.size());
                palette.push_back(a.colours[i].value);
            }
        const int p = static_cast<int>(palette.size());
        // The count fits in l bits because it is below n: a block with n different colours went to
        // mode 7.
        out.Put(static_cast<uint32_t>(p), l);
        for (uint32_t v : palette) putColour(out, v, bits);
        // The reader derives k from p and f with the same formula; change both together.
        k = f == 0 ? ceilLog2(p) : ceilLog2(std::max(1, (p + (1 << f) - 2) / ((1 << f) - 1)));
        if (f == 0 && p <= 1) {
            // One literal colour does not make the block uniform: in 0 0 5 5 the zeros are
            // predicted and 5 is the sole literal. For a uniform block the flag 0 replaces all
            // runs.
            bool uniform = true;
            const uint32_t only = p == 1 ? palette[0] : 0;
            for (int i = 0; i < n && uniform; ++i) uniform = map[i] == only;
            out.Put(uniform ? 0 : 1, 1);
            if (uniform) return;
        }
    }
    // Steps through literalColour in run order, so `a` must come from analysing this very map.
    size_t literal = 0;
    for (const Run& run : a.runs) {
        putRunLength(out, run.length, l);
        if (!run.literal) continue;
        for (int i = run.start; i < run.start + run.length; ++i) {
            const int c = a.literalColour[literal++];
            if (f == 7) {
                putColour(out, map[i], bits);
            } else if (f == 0) {
                out.Put(static_cast<uint32_t>(entry[static_cast<size_t>(c)]), k);
            } else if (entry[static_cast<size_t>(c)] < 0) {
                out.Put(bs_bit_mask[f], f);
                putColour(out, map[i], bits);
            } else {
                const int e = entry[static_cast<size_t>(c)];
                // With f = 2 and k = 1, entry 3 is written as 01 and then 1. The highest entry of
                // five, 4, has prefix 10, so 11 stays free for the escape.
                out.Put(static_cast<uint32_t>(e >> k), f);
                out.Put(static_cast<uint32_t>(e) & bs_bit_mask[k], k);
            }
        }
    }
}

uint32_t readColour(RMBitStream& in, int bits) {
    // The initialisers run from left to right, which fixes the order of reads. Three calls inside
    // one expression would leave it open.
    const uint32_t b = in.Get(bits), g = in.Get(bits), r = in.Get(bits);
    return (r << 16) | (g << 8) | b;
}

// Decodes the palette layer into a colour map (0x00RRGGBB, 0 = transparent).
void readPalette(RMBitStream& in, uint32_t* map, int w, int h, int bits) {
    const int n = w * h;
    const int l = ceilLog2(n);
    const int f = static_cast<int>(in.Get(3));
    std::vector<uint32_t> palette;
    int k = 0;
    if (f <= 6) {
        const int p = static_cast<int>(in.Get(l) % static_cast<uint32_t>(n));
        palette.reserve(static_cast<size_t>(p));
        for (int i = 0; i < p; ++i) palette.push_back(readColour(in, bits));
        k = f == 0 ? ceilLog2(p) : ceilLog2(std::max(1, (p + (1 << f) - 2) / ((1 << f) - 1)));
        // The flag exists only in mode 0 with at most one colour, so the tests before the read
        // must stay first.
        if (f == 0 && p <= 1 && in.Get(1) == 0) {
            const uint32_t only = p == 1 ? palette[0] : 0;
            std::fill(map, map + n, only);
            return;
        }
    }
    int pos = 0;
    bool literal = true;
    // A zero length switches the kind without moving on. A stream of nothing but those ends when
    // the reader runs out and raises.
    while (pos < n) {
        const uint32_t v = in.Get(4);
        int length;
        if (v < 8) {
            length = static_cast<int>(v);
        } else if (v < 12) {
            length = 8 + static_cast<int>((v & 3) << 3) + static_cast<int>(in.Get(3));
        } else {
            // With l below 2 the shift and the width l - 2 would be negative.
            if (l < 2) Exception::raise("Viziano: run code too long for the block");
            length = 8 + static_cast<int>((v & 3) << (l - 2)) + static_cast<int>(in.Get(l - 2));
        }
        // Tested before the run is stored, so that it cannot write past the map.
        if (length > n - pos) Exception::raise("Viziano: run beyond the block");
        for (int i = pos; i < pos + length; ++i) {
            if (!literal) {
                map[i] = getPredictor(map, i, w);
                continue;
            }
            uint32_t colour;
            if (f == 7) {
                colour = readColour(in, bits);
            } else {
                int e;
                if (f == 0) {
                    e = static_cast<int>(in.Get(k));
                } else {
                    const uint32_t g = in.Get(f);
                    if (g == bs_bit_mask[f]) {
                        map[i] = readColour(in, bits);
                        continue;
                    }
                    e = static_cast<int>((g << k) | in.Get(k));
                }
                // k bits can name more entries than exist: five colours take three bits, which
                // leaves 5 to 7 invalid.
                if (e >= static_cast<int>(palette.size()))
                    Exception::raise("Viziano: palette index beyond the palette");
                colour = palette[static_cast<size_t>(e)];
            }
            map[i] = colour;
        }
        pos += length;
        literal = !literal;
    }
}

void writeAlphaRuns(WMBitStream& out, const std::vector<std::pair<int, int>>& pairs, bool r0) {
    out.Put(r0 ? 1 : 0, 1);
    // Five bits for d and eight for e, hence the limits of 31 and 255 in encodeBlockAlpha. No pair
    // count is written, since the decoder stops once the block is filled.
    for (const auto& [d, e] : pairs) out.Put(static_cast<uint32_t>((d << 8) | e), 13);
}

}  // namespace

// The row 5 5 5 7 becomes 1, 5, 2, 1, 7: a literal run with its colour, a predicted run as a bare
// length, then another literal run.
std::vector<uint32_t> createRLE(const uint32_t* map, int w, int h) {
    std::vector<uint32_t> out;
    std::vector<Run> runs;
    buildRuns(map, w, h, runs);
    for (const Run& r : runs) {
        out.push_back(static_cast<uint32_t>(r.length));
        if (r.literal)
            for (int i = r.start; i < r.start + r.length; ++i) out.push_back(map[i]);
    }
    return out;
}

// Two bits choose the form: 0 all transparent, 1 all opaque, 2 runs, 3 one bit per pixel. Any
// alpha other than zero counts as opaque.
void encodeBlockAlpha(WMBitStream& out, const uint32_t* pixels, int w, int h) {
    const int n = w * h;
    int opaqueCount = 0;
    for (int i = 0; i < n; ++i) opaqueCount += (pixels[i] >> 24) != 0 ? 1 : 0;
    if (opaqueCount == 0) {
        out.Put(0, 2);
        return;
    }
    if (opaqueCount == n) {
        out.Put(1, 2);
        return;
    }
    auto state = [&](int i) { return (pixels[i] >> 24) != 0; };
    // The first row is compared with the opposite of pixel 0, so the first pixel differs and the
    // first pair starts with d above 0. A single row of two opaque and two transparent pixels is
    // then the one pair (2, 2).
    const bool r0 = !state(0);
    std::vector<std::pair<int, int>> pairs;
    int d = 0, e = 0;
    for (int i = 0; i < n; ++i) {
        const bool ref = i < w ? r0 : state(i - w);
        if (state(i) != ref) {
            if (e > 0) {
                pairs.emplace_back(d, e);
                d = e = 0;
            }
            ++d;
            // d is full at 31, so the pair goes out with e = 0. Equal pixels that follow open a
            // new pair with d = 0, which the decoder accepts.
            if (d == 31) {
                pairs.emplace_back(d, 0);
                d = 0;
            }
        } else {
            ++e;
            if (e == 255) {
                pairs.emplace_back(d, e);
                d = e = 0;
            }
        }
    }
    if (d > 0 || e > 0) pairs.emplace_back(d, e);
    // Runs are taken when they need fewer bits than the bitmap: 256 pixels give a limit of 19, so
    // at most 18 pairs, or 234 bits.
    const int limit = std::min(8 * ((n + 7) / 8) / 13, 1024);
    if (static_cast<int>(pairs.size()) < limit) {
        out.Put(2, 2);
        writeAlphaRuns(out, pairs, r0);
        return;
    }
    out.Put(3, 2);
    for (int i = 0; i < n; ++i) out.Put(state(i) ? 1 : 0, 1);
}

void decodeBlockAlpha(RMBitStream& in, uint32_t* pixels, int w, int h) {
    const int n = w * h;
    // Touches the alpha byte alone; whatever colour the pixel had stays.
    auto set = [&](int i, bool on) { pixels[i] = (pixels[i] & 0x00FFFFFFu) | (on ? 0xFF000000u : 0u); };
    const uint32_t code = in.Get(2);
    if (code == 0 || code == 1) {
        for (int i = 0; i < n; ++i) set(i, code == 1);
        return;
    }
    if (code == 3) {
        for (int i = 0; i < n; ++i) set(i, in.Get(1) != 0);
        return;
    }
    const bool r0 = in.Get(1) != 0;
    int d = 0, e = 0;
    for (int i = 0; i < n; ++i) {
        // Fetches the next pair once both counts are used up, and passes over pairs of (0, 0).
        while (d == 0 && e == 0) {
            const uint32_t pair = in.Get(13);
            d = static_cast<int>(pair >> 8);
            e = static_cast<int>(pair & 0xFF);
        }
        // Reads the alpha set one row earlier, so pixels have to be restored in raster order.
        const bool ref = i < w ? r0 : (pixels[i - w] >> 24) != 0;
        if (d > 0) {
            set(i, !ref);
            --d;
        } else {
            set(i, ref);
            --e;
        }
    }
}

namespace {

std::vector<std::vector<uint8_t>>& tileScratch() {
    static thread_local std::vector<std::vector<uint8_t>> scratch;
    return scratch;
}

void giveBack(std::vector<std::vector<uint8_t>>& bytes) {
    // An empty vector means that the scratch was not borrowed for this block, and swapping it in
    // would throw the kept buffers away.
    if (!bytes.empty()) tileScratch().swap(bytes);
}

}  // namespace

// Returns the bytes written, or -1 when `out` cannot be opened or turns out too small.
int encodeHybrid(const uint32_t* pixels, int w, int h, int bits, int quality, uint8_t* out, int capacity) {
    const int n = w * h;
    // Kept by the thread: every pixel of it is set here.
    static thread_local std::vector<uint32_t> map;
    if (map.size() < static_cast<size_t>(n)) map.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const uint32_t p = pixels[i];
        if ((p >> 24) == 0) {
            map[static_cast<size_t>(i)] = 0;
        } else {
            const uint32_t rgb = p & 0x00FFFFFFu;
            // 0 is taken by transparent, so opaque black is stored as 1; in the palette layout at
            // 8 bits it comes back as 0x000001.
            map[static_cast<size_t>(i)] = rgb == 0 ? 1 : rgb;
        }
    }
    WMBitStream ws;
    if (!ws.Open(out, capacity)) return -1;
    const int tiles = tileCount(w, h);
    // Tile numbers index a 32-bit mask, and decodeHybrid refuses more than 31 tiles. A 96x96 block
    // has 36 and is therefore coded by palette alone.
    const bool lossyAllowed = quality > 0 && tiles <= 31 && n <= 16384 && ((w + 15) / 16) * 16 * h <= 16384;
    uint32_t lossyMask = 0;
    std::vector<std::vector<uint8_t>> tileBytes;
    std::vector<std::unique_ptr<WMBitStream>> tileWriters;
    std::vector<int> tileBits;
    bool fullLossy = false;
    // Kept by the thread; each analysis starts it afresh.
    static thread_local Analysis a;
    bool analysed = false;
    // Two bits per pixel is the most a palette may cost here. When the analysis stops early it is
    // partial, which does no harm, as the fully lossy path does not read it.
    if (lossyAllowed && analyse(map.data(), w, h, a, int64_t{2} * n)) {
        fullLossy = true;
    } else if (lossyAllowed) {
        analysed = true;
        const int colourBits = a.colours.size() < 2 ? 0 : ceilLog2(static_cast<int64_t>(a.colours.size()));
        std::vector<int> cost(static_cast<size_t>(tiles));
        int64_t sum = 0;
        for (int t = 0; t < tiles; ++t) {
            cost[static_cast<size_t>(t)] =
                a.tileRunBits[static_cast<size_t>(t)] + a.tileLiterals[static_cast<size_t>(t)] * colourBits;
            sum += cost[static_cast<size_t>(t)];
        }
        if (sum > 2 * n) {
            fullLossy = true;
        } else {
            // Scratch space reused across blocks: the writer sets every byte it uses.
            std::vector<std::vector<uint8_t>>& scratch = tileScratch();
            if (scratch.size() < static_cast<size_t>(tiles))
                scratch.resize(static_cast<size_t>(tiles), std::vector<uint8_t>(31744));
            tileBytes.swap(scratch);
            tileBits.assign(static_cast<size_t>(tiles), 0);
            for (int t = 0; t < tiles; ++t) {
                const int tx = (t % ((w + 15) / 16)) * 16, ty = (t / ((w + 15) / 16)) * 16;
                const int tw = std::min(16, w - tx), th = std::min(16, h - ty);
                // The fewest bits a lossy tile can take (mode bits, empty residuals) against the most the palette
                // could spend on it: a tile the palette always codes cheaper is never coded lossy.
                const int lumaBlocks = ((tw + 3) / 4) * ((th + 3) / 4);
                const int64_t lossyFloor = 3 * lumaBlocks - 1 + 16;
                const int64_t paletteCeiling = a.tileRunBits[static_cast<size_t>(t)] +
                                               int64_t{a.tileLiterals[static_cast<size_t>(t)]} * colourBits +
                                               int64_t{3} * bits * static_cast<int64_t>(a.colours.size());
                if (paletteCeiling <= lossyFloor) {
                    // An empty place keeps the writers numbered like the tiles. The huge bit count
                    // loses any comparison, so the tile stays with the palette and the null writer
                    // is not used.
                    tileWriters.emplace_back();
                    tileBits[static_cast<size_t>(t)] = 1 << 30;
                    continue;
                }
                tileWriters.push_back(std::make_unique<WMBitStream>());
                WMBitStream& writer = *tileWriters.back();
                // Room for the palette's most: a tile that needs more is never coded lossy, and stops early.
                const int64_t room = std::min<int64_t>(31744, ((paletteCeiling + 7) / 8 + 4) & ~int64_t{3});
                writer.Open(tileBytes[static_cast<size_t>(t)].data(), static_cast<int>(room));
                encodeBlockLossyX(writer, pixels + static_cast<size_t>(ty) * w + tx, w, tw, th, bits, quality);
                // Taken before the writer is flushed, so padding does not enter the comparison or
                // the copy. A writer that ran full gets the losing value.
                tileBits[static_cast<size_t>(t)] = writer.IsGood() ? writer.GetBitPos() : 1 << 30;
            }
            std::vector<bool> examined(static_cast<size_t>(tiles), false);
            int paletteTiles = tiles;
            int curBits = colourBits;
            // A colour counts while at least one of its tiles is still in the palette: tiles 0110
            // with mask 0010 counts, with mask 0110 it no longer does.
            auto coloursUsed = [&]() {
                int used = 0;
                for (const Colour& c : a.colours)
                    if ((c.tiles & ~lossyMask) != 0) ++used;
                return used;
            };
            // Each round settles the dearest tile left. When it goes lossy, the colours found in
            // no other palette tile drop out, which can shorten the index and lower the cost of
            // the tiles still to come.
            for (int round = 0; round < tiles; ++round) {
                int pick = -1;
                int pickCost = 0;
                for (int t = 0; t < tiles; ++t) {
                    if (examined[static_cast<size_t>(t)]) continue;
                    const int c =
                        a.tileRunBits[static_cast<size_t>(t)] + a.tileLiterals[static_cast<size_t>(t)] * curBits;
                    if (pick < 0 || c > pickCost) {
                        pick = t;
                        pickCost = c;
                    }
                }
                examined[static_cast<size_t>(pick)] = true;
                int64_t paletteCost = pickCost;
                // The last palette tile also bears the cost of the palette itself, which would
                // vanish with it.
                if (paletteTiles == 1) paletteCost += int64_t{3} * bits * coloursUsed();
                if (tileBits[static_cast<size_t>(pick)] < paletteCost) {
                    lossyMask |= 1u << pick;
                    --paletteTiles;
                    const int used = coloursUsed();
                    curBits = used < 2 ? 0 : ceilLog2(used);
                }
            }
            // With no tile left for the palette, one lossy block replaces the palette layer, the
            // mask and the separate tiles.
            if (paletteTiles == 0) fullLossy = true;
        }
    }
    if (fullLossy) {
        ws.Put(2, 2);
        // Alpha goes first: the decoder needs it to know whether any lossy data follows. The test
        // below must agree with the one in decodeHybrid.
        encodeBlockAlpha(ws, pixels, w, h);
        bool anyOpaque = false;
        for (int i = 0; i < n && !anyOpaque; ++i) anyOpaque = (pixels[i] >> 24) != 0;
        if (anyOpaque) encodeBlockLossyX(ws, pixels, w, w, h, bits, quality);
    } else if (lossyMask == 0) {
        ws.Put(0, 1);
        if (!analysed) analyse(map.data(), w, h, a);
        writePalette(ws, map.data(), w, h, bits, a);
    } else {
        // Opaque pixels of lossy tiles become their prediction, so that the palette layer spends little on them.
        const int tilesPerRow = (w + 15) / 16;
        for (int y = 0; y < h; ++y) {
            uint32_t* row = map.data() + static_cast<size_t>(y) * w;
            const uint32_t* up = y > 0 ? row - w : nullptr;
            for (int x = 0; x < w; ++x) {
                // Transparent pixels keep their 0, because in this layout the palette layer alone
                // tells which pixels of a lossy tile are transparent.
                if ((lossyMask & (1u << ((y / 16) * tilesPerRow + x / 16))) == 0 || row[x] == 0) continue;
                // Works in place and in raster order, so the prediction sees neighbours already
                // replaced, as the decoder will.
                const uint32_t p = predictAt(row, up, x, y);
                // A prediction of 0 would make an opaque pixel transparent, so 1 is stored
                // instead.
                row[x] = p < 2 ? 1 : p;
            }
        }
        ws.Put(3, 2);
        // The map has changed, so the earlier runs and colours no longer describe it.
        analyse(map.data(), w, h, a);
        writePalette(ws, map.data(), w, h, bits, a);
        ws.Put(lossyMask, tiles);
        // Tiles follow in rising number, bit against bit without padding, which is the order in
        // which the decoder walks the mask.
        for (int t = 0; t < tiles; ++t)
            if ((lossyMask & (1u << t)) != 0)
                ws.Put(*tileWriters[static_cast<size_t>(t)], 0, tileBits[static_cast<size_t>(t)]);
    }
    // Padding must come before GetPos, which would otherwise miss the last partial byte.
    ws.Flush();
    const bool good = ws.IsGood();
    const int length = ws.GetPos();
    ws.Close();
    // The writers go before their buffers are handed back, since destroying one may still write
    // padding.
    tileWriters.clear();
    giveBack(tileBytes);
    return good ? length : -1;
}

void decodeHybrid(const void* data, unsigned size, uint32_t* pixels, int w, int h, int bits, int quality) {
    // A width of 1 to 8 bits keeps the shift by 8 - bits in `expand` within range.
    if (w < 1 || h < 1 || bits < 1 || bits > 8) Exception::raise("Viziano: invalid block geometry");
    RMBitStream in;
    if (!in.Open(data, static_cast<int>(size))) Exception::raise("Not enought data at  RMBitStream::Get");
    const int n = w * h;
    auto expand = [&]() {
        for (int i = 0; i < n; ++i) {
            uint32_t& p = pixels[i];
            if ((p >> 24) == 0) continue;
            if (bits <= 7) {
                uint32_t o = 0xFF000000u;
                // At 5 bits a channel of 31 becomes 31 << 3 = 248; a value too large for the range
                // is held at 255 and cannot spill into the next channel.
                for (int s = 0; s < 24; s += 8) o |= std::min<uint32_t>(((p >> s) & 0xFF) << (8 - bits), 255u) << s;
                p = o;
            }
        }
    };
    const bool first = in.Get(1) != 0;
    if (!first) {
        readPalette(in, pixels, w, h, bits);
        // Alpha is added after the whole layer is read, because prediction works on map values
        // without it.
        for (int i = 0; i < n; ++i) pixels[i] = opaque(pixels[i]);
        expand();
        return;
    }
    if (in.Get(1) != 0) {
        const int tiles = tileCount(w, h);
        if (tiles > 31) Exception::raise("Viziano: tile mask too wide");
        readPalette(in, pixels, w, h, bits);
        for (int i = 0; i < n; ++i) pixels[i] = opaque(pixels[i]);
        // Comes before the lossy tiles are decoded, or their finished colours would be scaled as
        // well.
        expand();
        const uint32_t mask = in.Get(tiles);
        const int tx = (w + 15) / 16;
        for (int t = 0; t < tiles; ++t) {
            if ((mask & (1u << t)) == 0) continue;
            const int x = (t % tx) * 16, y = (t / tx) * 16;
            // Tiles at the right and bottom edges are cut to the block: w = 40 leaves 8 columns
            // for the third. The row step stays w, as a tile is written straight into the full
            // picture.
            decodeBlockLossyX(in, pixels + static_cast<size_t>(y) * w + x, w, std::min(16, w - x), std::min(16, h - y),
                              quality);
        }
        return;
    }
    decodeBlockAlpha(in, pixels, w, h);
    bool anyOpaque = false;
    for (int i = 0; i < n && !anyOpaque; ++i) anyOpaque = (pixels[i] >> 24) != 0;
    if (!anyOpaque) {
        // The alpha step left old colour bits in place, so they are cleared here; no lossy data
        // follows in the stream.
        std::fill(pixels, pixels + n, 0u);
        return;
    }
    decodeBlockLossyX(in, pixels, w, w, h, quality);
}

}  // namespace vz
