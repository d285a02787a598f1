/*
 * Keeps a screen image of 32-bit pixels that is built up from coded blocks. init() reads the codec
 * settings and lays out the block grid; the pixels live in a buffer of its own or an attached one.
 * putBlock() decodes into a scratch area and holds back a block that opens a newer screen version,
 * so the buffer shows the older screen until the next call. getScreenBuffer() hands out the pixels
 * with the bounds of what is not transparent. A separate pair of blur images is shared by the
 * whole program.
 */
#include "cvn_vzcodec/ScreenDecoder.h"

#include <algorithm>
#include <cstring>

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"

namespace vz {

std::atomic<int> VZC_ClearScreenBuffer{0};
std::atomic<unsigned> VZC_ClearScreenBufferVal{0};

namespace {

// The decoder also needs a bit depth it can expand.
bool parseInfo(const uint8_t* p, unsigned size, InfoBlock& v) {
    // Read into a local first, so `v` keeps its old contents when the block is refused.
    InfoBlock read;
    if (!readInfoBlock(p, size, read) || read.bits < 5 || read.bits > 8) return false;
    v = read;
    return true;
}

class ScreenDecoderImpl final : public ScreenDecoder {
public:
    void setBgGradient(int top, int bottom) override {
        // Takes effect at the next init(), which builds the row colours.
        m_top = static_cast<uint32_t>(top);
        m_bottom = static_cast<uint32_t>(bottom);
    }

    bool init(const void* info, unsigned size, bool ownBuffer) override {
        InfoBlock v;
        if (!parseInfo(static_cast<const uint8_t*>(info), size, v)) {
            LOGF(Log::WRN, "Viziano: invalid codec info block (%u bytes)", size);
            return false;
        }
        m_w = v.width;
        m_h = v.height;
        m_s = v.blockSize;
        m_quality = v.quality;
        m_bits = v.bits;
        m_bx = (m_w + m_s - 1) / m_s;
        const int by = (m_h + m_s - 1) / m_s;
        if (ownBuffer) {
            m_own.assign(static_cast<size_t>(m_w) * m_h, 0u);
            m_pixels = reinterpret_cast<uint8_t*>(m_own.data());
            m_stride = 4 * m_w;
        } else {
            m_own.clear();
            m_own.shrink_to_fit();
            // There are no pixels until attachExternalBuffer() is called, and that must come after
            // init(), which resets the pointer.
            m_pixels = nullptr;
            m_stride = 4 * m_w;
        }
        // -1 marks a block that has taken no data yet, and state 2 one whose pixels must be
        // examined.
        m_versions.assign(static_cast<size_t>(m_bx) * by, -1);
        m_states.assign(m_versions.size(), 2);
        m_decode.assign(static_cast<size_t>(m_s) * m_s * 2, 0u);
        m_screenVersion = -1;
        m_pending = -1;
        // Makes the first update handed out cover the whole screen.
        m_dirty = Rect{0, 0, m_w, m_h};
        m_gradient.resize(static_cast<size_t>(m_h));
        const int div = m_h > 1 ? m_h - 1 : 1;
        for (int r = 0; r < m_h; ++r) {
            uint32_t c = 0;
            for (int s = 0; s < 24; s += 8) {
                const int64_t t = (m_top >> s) & 0xFF, b = (m_bottom >> s) & 0xFF;
                // Each channel is blended by row: 0xCC over 0x66 on three rows gives (204 * 1 +
                // 102 * 1) / 2 = 153 in the middle. The top byte stays 0, so gradient pixels count
                // as transparent.
                const int64_t ch = std::min<int64_t>(255, (t * (m_h - 1 - r) + b * r) / div);
                c |= static_cast<uint32_t>(ch) << s;
            }
            m_gradient[static_cast<size_t>(r)] = c;
        }
        return true;
    }

    bool init(const std::vector<unsigned char>& info) override {
        return init(info.data(), static_cast<unsigned>(info.size()), true);
    }

    void attachExternalBuffer(void* pixels, int stride) override {
        // Just the pointer is kept: the memory stays the caller's and must outlive its use here.
        // `stride` is in bytes. With null, blocks are decoded but not drawn.
        m_pixels = static_cast<uint8_t*>(pixels);
        m_stride = stride;
    }

    void getScreenBuffer(const unsigned char*& pixels, int& stride, int& width, int& height,
                         std::vector<Rect>& opaque) override {
        if (VZC_ClearScreenBuffer != 0 && m_pixels != nullptr) {
            const uint32_t v = VZC_ClearScreenBufferVal;
            for (int y = 0; y < m_h; ++y) std::fill_n(row(y), m_stride / 4, v);
            VZC_ClearScreenBuffer = 0;
        }
        pixels = m_pixels;
        stride = m_stride;
        width = m_w;
        height = m_h;
        opaque.clear();
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool any = false;
        auto widen = [&](int l, int t, int r, int b) {
            if (!any) {
                x0 = l, y0 = t, x1 = r, y1 = b;
                any = true;
                return;
            }
            x0 = std::min(x0, l), y0 = std::min(y0, t), x1 = std::max(x1, r), y1 = std::max(y1, b);
        };
        // State 1 is fully opaque and 0 fully transparent, so both skip the scan. A mixed block
        // stays at 2 and is scanned on each call; flush() sets 2 again when it draws a block.
        for (size_t i = 0; i < m_states.size() && m_pixels != nullptr; ++i) {
            const Rect br = blockRect(static_cast<int>(i));
            if (m_states[i] == 1) {
                widen(br.x, br.y, br.x + br.w, br.y + br.h);
                continue;
            }
            if (m_states[i] != 2) continue;
            // Starts inside out, so the first opaque pixel sets the four sides. r and b are
            // exclusive.
            int l = br.x + br.w, t = br.y + br.h, r = br.x, b = br.y, count = 0;
            for (int y = br.y; y < br.y + br.h; ++y) {
                const uint32_t* p = row(y);
                for (int x = br.x; x < br.x + br.w; ++x)
                    if ((p[x] >> 24) != 0) {
                        ++count;
                        l = std::min(l, x), r = std::max(r, x + 1), t = std::min(t, y), b = std::max(b, y + 1);
                    }
            }
            if (count == 0)
                m_states[i] = 0;
            else if (count == br.w * br.h)
                m_states[i] = 1;
            if (count > 0) widen(l, t, r, b);
        }
        opaque.push_back(any ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{});
    }

    bool putBlock(int id, const void* data, unsigned size, Rect& dirty, Rect* outRect) override {
        // Taken before flush(), which forgets the pending block.
        const Rect pendingRect = m_pending >= 0 ? blockRect(m_pending) : Rect{};
        flush();
        // Empty data ends a batch: the pending block has been drawn, and the area gathered so far
        // is handed over and reset.
        if (size == 0) {
            dirty = m_dirty | pendingRect;
            m_dirty = Rect{};
            if (outRect != nullptr) *outRect = pendingRect;
            return !dirty.empty();
        }
        // The low 16 bits are the block number and the high 16 the version: 0x30005 is block 5 of
        // version 3.
        const int index = id & 0xFFFF;
        const int v = (id >> 16) & 0xFFFF;
        if (index >= static_cast<int>(m_versions.size())) {
            LOGF(Log::WRN, "Viziano: block %i beyond the screen's %zu blocks", index, m_versions.size());
            return false;
        }
        int& version = m_versions[static_cast<size_t>(index)];
        if (version >= 0 && versionOlder(v, version)) return false;
        version = v;
        const Rect br = blockRect(index);
        if (outRect != nullptr) *outRect = br;
        try {
            // Decoding goes to the scratch area, so a failure leaves the screen's pixels alone.
            decodeHybrid(data, size, m_decode.data(), br.w, br.h, m_bits, m_quality);
        } catch (const Exception&) {
            LOGF(Log::PNC, "Viziano: fail decode block %i, size: %u", id, size);
            return false;
        }
        m_pending = index;
        // A block no newer than the current screen version is drawn at once and its area added up,
        // with a false result. A newer one opens the next screen: the caller gets the area of the
        // one before, while this block waits in m_decode.
        if (m_screenVersion >= 0 && !versionOlder(m_screenVersion, v)) {
            flush();
            dirty = m_dirty;
            return false;
        }
        m_screenVersion = v;
        dirty = m_dirty;
        m_dirty = br;
        return true;
    }

    bool putBlock(int id, const std::vector<unsigned char>& data, Rect& dirty, Rect* outRect) override {
        return putBlock(id, data.data(), static_cast<unsigned>(data.size()), dirty, outRect);
    }

    void* getScreenBufferHandle() override { return nullptr; }
    int getScreenVersion() override { return m_screenVersion; }

private:
    uint32_t* row(int y) { return reinterpret_cast<uint32_t*>(m_pixels + static_cast<size_t>(y) * m_stride); }

    Rect blockRect(int i) const {
        const int x = m_s * (i % m_bx), y = m_s * (i / m_bx);
        // Blocks at the right and bottom are clipped: a width of 100 in blocks of 32 leaves the
        // fourth one 4 pixels wide.
        return Rect{x, y, std::min(m_s, m_w - x), std::min(m_s, m_h - y)};
    }

    void flush() {
        if (m_pending < 0) return;
        const Rect br = blockRect(m_pending);
        m_dirty = m_dirty | br;
        if (m_pixels != nullptr)
            for (int y = 0; y < br.h; ++y) {
                uint32_t* dst = row(br.y + y) + br.x;
                // Decoded rows are packed to the block's clipped width, not to the full block
                // size.
                const uint32_t* src = m_decode.data() + static_cast<size_t>(y) * br.w;
                const uint32_t g = m_gradient[static_cast<size_t>(br.y + y)];
                for (int x = 0; x < br.w; ++x) dst[x] = (src[x] >> 24) != 0 ? src[x] : g;
            }
        m_states[static_cast<size_t>(m_pending)] = 2;
        m_pending = -1;
    }

    uint32_t m_top = 0x00CCD1CC, m_bottom = 0x00666B66;
    int m_w = 0, m_h = 0, m_s = 32, m_bx = 1, m_quality = 2, m_bits = 8;
    std::vector<uint32_t> m_own;
    uint8_t* m_pixels = nullptr;
    int m_stride = 0;
    std::vector<int> m_versions;
    std::vector<uint8_t> m_states;
    std::vector<uint32_t> m_decode;
    std::vector<uint32_t> m_gradient;
    int m_screenVersion = -1;
    int m_pending = -1;
    Rect m_dirty;
};

std::unique_ptr<VZImageBuf>& patternBackground() {
    static std::unique_ptr<VZImageBuf> p;
    return p;
}
std::unique_ptr<VZImageBuf>& patternText() {
    static std::unique_ptr<VZImageBuf> p;
    return p;
}

}  // namespace

std::unique_ptr<ScreenDecoder> createScreenDecoder() { return std::make_unique<ScreenDecoderImpl>(); }

void VZImageBuf::load(const void* src, unsigned w, unsigned h, unsigned sourceStride) {
    width = w;
    height = h;
    stride = 4 * w;
    pixels.assign(static_cast<size_t>(w) * h, 0u);
    // Rows are packed on the way in: `sourceStride` is in bytes and its padding is dropped.
    for (unsigned y = 0; y < h; ++y)
        std::memcpy(pixels.data() + static_cast<size_t>(y) * w,
                    static_cast<const uint8_t*>(src) + size_t{y} * sourceStride, size_t{w} * 4);
}

void VZScreenImage::setBlurPatterns(const void* background, unsigned width, unsigned height, unsigned stride,
                                    const void* text, unsigned width2, unsigned height2, unsigned stride2) {
    // Both images are complete before either is replaced, so a failed allocation keeps the old
    // pair. Pointers obtained earlier from blurBackground() and blurText() die with the old
    // images.
    auto bg = std::make_unique<VZImageBuf>();
    bg->load(background, width, height, stride);
    auto tx = std::make_unique<VZImageBuf>();
    tx->load(text, width2, height2, stride2);
    patternBackground() = std::move(bg);
    patternText() = std::move(tx);
}

// Null until setBlurPatterns() has run.
const VZImageBuf* VZScreenImage::blurBackground() { return patternBackground().get(); }
const VZImageBuf* VZScreenImage::blurText() { return patternText().get(); }

}  // namespace vz
