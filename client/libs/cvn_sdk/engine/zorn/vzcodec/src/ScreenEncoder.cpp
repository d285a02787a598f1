/*
 * Finds the changed blocks of a screen image, codes them and queues them for sending, and runs the
 * console commands that steer the comparison. putImage() compares the image with a reference copy,
 * updates that copy, codes the blocks from it into per-block slots and queues their numbers;
 * getBlock() then takes them out in turn. In light mode there is neither store nor queue, and the
 * caller walks nextChangedBlock() and encodeBlock() instead. How fine the comparison is follows a
 * running balance of coded bytes against elapsed time. The grid is empty until setResolution()
 * succeeds.
 */
#include "cvn_vzcodec/ScreenEncoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/HRClock.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_vzcodec/ScreenDecoder.h"
#include "cvn_vzcodec/VZCAppDbgPlugin.h"

namespace vz {

std::atomic<int> VZC_IsBlockChangedV{6};
std::atomic<int> VZC_BWBalance{0};
std::atomic<int> VZC_BCMType{0};

// Registered here so that any program holding the encoder also holds its console commands.
VZCAppDbgPlugin* VZCAppDbgPlugin::s_instance =
    Utils::registerStaticObject<VZCAppDbgPlugin>(&VZCAppDbgPlugin::s_instance, 99);

namespace {

class ScreenEncoderImpl;

// Queued block numbers in a circular doubly linked list; the head's prev is the tail.
class TransferQueue {
public:
    // next is -1 while a block is not queued; a lone queued block links to itself.
    struct QBlock {
        uint64_t version = 0;
        int next = -1;
        int prev = -1;
    };

    void init(int blocks) {
        m_blocks.assign(static_cast<size_t>(blocks), QBlock{});
        m_head = -1;
        m_count = 0;
    }
    void reset() { init(static_cast<int>(m_blocks.size())); }
    bool empty() const { return m_head < 0; }
    int count() const { return m_count; }

    void put(int index, uint64_t version) {
        if (index < 0 || index >= static_cast<int>(m_blocks.size())) {
            LOGF(Log::WRN, "ScreenEncoder: queued block %i beyond the %zu blocks", index, m_blocks.size());
            return;
        }
        QBlock& b = m_blocks[static_cast<size_t>(index)];
        // A block already queued keeps its place and just takes the newer version, so it is sent
        // once, with its latest coding.
        b.version = version;
        if (b.next >= 0) return;
        if (m_head < 0) {
            m_head = index;
            b.next = b.prev = index;
        } else {
            // The new block goes between tail and head, so blocks leave in the order they came.
            const int tail = m_blocks[static_cast<size_t>(m_head)].prev;
            b.prev = tail;
            b.next = m_head;
            m_blocks[static_cast<size_t>(tail)].next = index;
            m_blocks[static_cast<size_t>(m_head)].prev = index;
        }
        ++m_count;
    }

    // The head's index and version, unlinked.
    bool take(int& index, uint64_t& version) {
        if (m_head < 0) return false;
        index = m_head;
        QBlock& b = m_blocks[static_cast<size_t>(index)];
        version = b.version;
        if (b.next == index) {
            m_head = -1;
        } else {
            m_blocks[static_cast<size_t>(b.prev)].next = b.next;
            m_blocks[static_cast<size_t>(b.next)].prev = b.prev;
            m_head = b.next;
        }
        // Marks the block as not queued; otherwise put() would take it as still linked and not add
        // it.
        b.next = b.prev = -1;
        --m_count;
        return true;
    }

private:
    std::vector<QBlock> m_blocks;
    int m_head = -1;
    int m_count = 0;
};

bool pixelChanged(uint32_t a, uint32_t b, int mode) {
    // Only a zero top byte counts as transparent. Two transparent pixels are equal whatever their
    // colours.
    const bool ta = (a >> 24) == 0, tb = (b >> 24) == 0;
    if (ta != tb) return true;
    if (ta) return false;
    uint32_t mask;
    switch (mode) {
        case 2:
            // The masks let small distances pass: 0xE0 ignores differences below 32, 0xF0 below 16
            // and 0xF8 below 8. A step from 100 to 120 is a change in modes 3 and 4 but not in 2.
            mask = 0xE0;
            break;
        case 3:
            mask = 0xF0;
            break;
        case 4:
            mask = 0xF8;
            break;
        default:
            // Compares the top five bits of each channel, so it matters where a value falls: 7 and
            // 8 differ, 8 and 15 do not.
            return ((a ^ b) & 0x00F8F8F8u) != 0;
    }
    for (int s = 0; s < 24; s += 8) {
        const int d = std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF));
        if ((static_cast<uint32_t>(d) & mask) != 0) return true;
    }
    return false;
}

class ScreenEncoderImpl final : public ScreenEncoder {
public:
    explicit ScreenEncoderImpl(std::function<uint64_t()> clock) : m_clock(std::move(clock)) {
        if (!m_clock) m_clock = [] { return Utils::HRClock::msec64(); };
        // Sets the mode for the whole program, not for this encoder alone. Text that is not a
        // number gives 0, which compares like mode 5.
        if (const char* mode = std::getenv("QX_VZ_BLOCK_CMP_MODE")) VZC_IsBlockChangedV = std::atoi(mode);
    }

    void setLightMode() override {
        // Nothing in this class turns it off again. The emptied queue makes getBlock() return
        // false, and regrid() allocates no store.
        m_light = true;
        m_store.clear();
        m_store.shrink_to_fit();
        m_queue.init(0);
    }

    bool setResolution(int width, int height) override {
        if (width == m_w && height == m_h) return true;
        return regrid(width, height, m_s);
    }

    bool setBlockSize(int size) override {
        if (size == m_s) return true;
        return regrid(m_w, m_h, size);
    }

    void setBitsPerChannel(int bits) override {
        m_bits = std::clamp(bits, 5, 8);
        // Queued blocks were coded at the old depth. Setting m_last to the whole screen makes the
        // next putImage() look at every block.
        m_queue.reset();
        m_last = Rect{0, 0, m_w, m_h};
    }

    void enableLossyCodec(bool on, int quality) override {
        if (!on)
            m_quality = -1;
        else
            m_quality = quality == 0 ? 3 : std::clamp(quality, 1, 10);
    }

    void getInfoBlock(std::vector<unsigned char>& out) override {
        out.clear();
        const int values[6] = {0x0100, m_w, m_h, m_s, m_quality < 0 ? 0xFFFF : m_quality, m_bits};
        // Six records of four bytes: tag, zero, then the value with its low byte first. A width of
        // 1920 is 01 00 80 07.
        for (int tag = 0; tag < 6; ++tag) {
            out.push_back(static_cast<unsigned char>(tag));
            out.push_back(0);
            out.push_back(static_cast<unsigned char>(values[tag] & 0xFF));
            out.push_back(static_cast<unsigned char>((values[tag] >> 8) & 0xFF));
        }
    }

    int findChangedRegion(const unsigned char* pixels, int stride, Rect* out) override {
        int count = 0;
        Rect area;
        // The reference is not touched, so asking does not use up the change. Edge blocks count at
        // full size and are clipped at the end.
        for (int i = 0; i < blockCount(); ++i)
            if (blockChanged(pixels, stride, i)) {
                ++count;
                const Rect r = blockRect(i);
                area = area | Rect{r.x, r.y, m_s, m_s};
            }
        if (out != nullptr) *out = area & Rect{0, 0, m_w, m_h};
        return count;
    }

    void putImage(const unsigned char* pixels, int stride, const Rect& changed) override {
        // The first image codes its blocks without comparing them and keeps the current version
        // number.
        const bool forced = m_force;
        m_force = false;
        updateCompareType();
        if (m_w == 0 || m_h == 0) return;
        const Rect region = changed.empty() ? Rect{0, 0, m_w, m_h} : changed;
        // The previous region is looked at again: the comparison may have become finer since then
        // and can now find differences it let pass.
        const Rect scan = (region | m_last) & Rect{0, 0, m_w, m_h};
        const bool own = pixels == reinterpret_cast<const unsigned char*>(m_ref.data());
        const bool advance = !forced && !own;
        if (advance) ++m_version;
        std::vector<int> noted;
        if (!scan.empty()) {
            const int bx = blocksPerRow();
            // The last row and column are included: y = 30 with height 4 and blocks of 32 covers
            // rows 0 to 33 / 32 = 1.
            for (int by = scan.y / m_s; by <= (scan.y + scan.h - 1) / m_s; ++by)
                for (int x = scan.x / m_s; x <= (scan.x + scan.w - 1) / m_s; ++x) {
                    const int i = by * bx + x;
                    if (forced || blockChanged(pixels, stride, i)) {
                        // codeBlock() reads the reference, so this copy has to come first.
                        copyToReference(pixels, stride, i);
                        noted.push_back(i);
                    }
                }
        }
        if (noted.empty()) {
            // Nothing changed, so the version number is given back.
            if (advance) --m_version;
        } else {
            for (int i : noted) codeBlock(i, nullptr);
            if (!m_light)
                for (int i : noted) m_queue.put(i, m_version);
        }
        m_last = region;
    }

    void invalidateOneBlock() override {
        // Acts on an empty queue, so that a block goes out even while the picture stands still.
        // What is sent is the coding already in the store.
        if (!m_queue.empty() || m_light || blockCount() == 0) return;
        LOGS(Log::DBG, "ScreenEncoderImpl::invalidateOneBlock() - put first block in queue");
        m_queue.put(0, m_version);
    }

    bool getBlock(int& id, std::vector<unsigned char>& data) override {
        int index = 0;
        uint64_t version = 0;
        if (!m_queue.take(index, version)) return false;
        const size_t at = static_cast<size_t>(index) * slotSize();
        const int len = std::max(m_lengths[static_cast<size_t>(index)], 0);
        data.assign(m_store.begin() + static_cast<std::ptrdiff_t>(at),
                    m_store.begin() + static_cast<std::ptrdiff_t>(at) + len);
        // Version 3 and block 5 give 0x30005, the layout that the decoder's putBlock() splits.
        // Higher version bits are cut off, so the number wraps after 65535.
        id = static_cast<int>(static_cast<uint32_t>((version << 16) + static_cast<uint64_t>(index)));
        return true;
    }

    void confirm(int, const std::vector<int>&) override {}

    void restartStream() override {
        m_queue.reset();
        if (m_light) return;
        // Queues the codings already in the store under the current version; nothing is coded
        // again.
        for (int i = 0; i < blockCount(); ++i) m_queue.put(i, m_version);
    }

    uint64_t getScreenVersion() override { return m_version; }
    int calcBlocksCount() override { return blockCount(); }

    bool nextChangedBlock(ImageInfo& info) override {
        // The index moves before the test, so a walk over the whole grid starts from -1. The block
        // found goes into the reference, ready for encodeBlock().
        while (++info.index < info.count && info.index < blockCount())
            if (blockChanged(info.pixels, info.stride, info.index)) {
                copyToReference(info.pixels, info.stride, info.index);
                return true;
            }
        return false;
    }

    void encodeBlock(int index, std::vector<unsigned char>& out) override {
        out.clear();
        if (index < 0 || index >= blockCount()) {
            LOGF(Log::WRN, "ScreenEncoder: block %i beyond the %i blocks", index, blockCount());
            return;
        }
        codeBlock(index, &out);
    }

private:
    int blocksPerRow() const { return m_s > 0 ? (m_w + m_s - 1) / m_s : 0; }
    int blockCount() const { return m_s > 0 ? blocksPerRow() * ((m_h + m_s - 1) / m_s) : 0; }
    size_t slotSize() const { return size_t{16} * m_s * m_s; }

    Rect blockRect(int i) const {
        const int bx = blocksPerRow();
        const int x = m_s * (i % bx), y = m_s * (i / bx);
        return Rect{x, y, std::min(m_s, m_w - x), std::min(m_s, m_h - y)};
    }

    bool regrid(int w, int h, int s) {
        // The checks come before the first assignment, so a refused size leaves the old grid
        // working. The block number has 16 bits in the id: 3840 x 2160 in blocks of 8 needs 480 *
        // 270 = 129600 and is refused, while blocks of 16 need 240 * 135 = 32400.
        if (w < 0 || h < 0 || s < 1 || s > kMaxBlockSize) {
            LOGF(Log::WRN, "ScreenEncoder: refused block size %d", s);
            return false;
        }
        const int64_t blocks = int64_t{(w + s - 1) / s} * ((h + s - 1) / s);
        if (blocks > 65535) {
            LOGF(Log::WRN, "ScreenEncoder: %dx%d in blocks of %d needs more than 65535 blocks", w, h, s);
            return false;
        }
        m_w = w;
        m_h = h;
        m_s = s;
        // A zeroed reference is transparent, so opaque pixels then show up as changed.
        m_ref.assign(static_cast<size_t>(w) * h, 0u);
        m_lengths.assign(static_cast<size_t>(blocks), 0);
        if (!m_light) {
            m_store.assign(static_cast<size_t>(blocks) * slotSize(), 0);
            m_queue.init(static_cast<int>(blocks));
        }
        m_last = Rect{0, 0, w, h};
        return true;
    }

    const uint32_t* srcRow(const unsigned char* pixels, int stride, int y) const {
        return reinterpret_cast<const uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * stride);
    }

    bool blockChanged(const unsigned char* pixels, int stride, int i) const {
        const Rect r = blockRect(i);
        int mode = VZC_IsBlockChangedV;
        // Mode 6 follows m_type: type 2 ignores differences below 16, type 3 those below 8, and
        // type 4 compares the top five bits.
        if (mode == 6) {
            switch (m_type) {
                case 1:
                    mode = 2;
                    break;
                case 2:
                    mode = 3;
                    break;
                case 3:
                    mode = 4;
                    break;
                default:
                    mode = 5;
                    break;
            }
        }
        for (int y = r.y; y < r.y + r.h; ++y) {
            const uint32_t* a = srcRow(pixels, stride, y) + r.x;
            const uint32_t* b = m_ref.data() + static_cast<size_t>(y) * m_w + r.x;
            // Equal pixels are unchanged in every mode; most rows of a still screen are.
            if (std::memcmp(a, b, static_cast<size_t>(r.w) * sizeof(uint32_t)) == 0) continue;
            for (int x = 0; x < r.w; ++x) {
                if (mode == 1) {
                    // The strictest mode: any colour bit counts, even under transparent pixels. Of
                    // the top byte it matters only whether it is zero.
                    if (((a[x] ^ b[x]) & 0x00FFFFFFu) != 0 || (((a[x] >> 24) == 0) != ((b[x] >> 24) == 0))) return true;
                } else if (pixelChanged(a[x], b[x], mode)) {
                    return true;
                }
            }
        }
        return false;
    }

    void copyToReference(const unsigned char* pixels, int stride, int i) {
        const Rect r = blockRect(i);
        // Copying the reference onto itself would be an overlapping memcpy, which is undefined.
        if (pixels == reinterpret_cast<const unsigned char*>(m_ref.data())) return;
        for (int y = r.y; y < r.y + r.h; ++y)
            std::memcpy(m_ref.data() + static_cast<size_t>(y) * m_w + r.x, srcRow(pixels, stride, y) + r.x,
                        static_cast<size_t>(r.w) * 4);
    }

    // The coded bytes go to the store and, when asked, to `out`.
    void codeBlock(int i, std::vector<unsigned char>* out) {
        const Rect r = blockRect(i);
        const size_t area = slotSize() * (m_quality < 0 ? 2 : 4);
        // Kept across blocks: every pixel of the block is set here.
        std::vector<uint32_t>& px = m_pixels;
        if (px.size() < static_cast<size_t>(r.w) * r.h) px.resize(static_cast<size_t>(r.w) * r.h);
        // With 5 bits, a channel of 200 becomes 200 >> 3 = 25. The shift moves the whole word, and
        // the mask removes the bits that slid in from the next channel.
        const uint32_t mask = m_bits == 5 ? 0x1F1F1F : m_bits == 6 ? 0x3F3F3F : m_bits == 7 ? 0x7F7F7F : 0xFFFFFF;
        const int shift = m_bits >= 8 ? 0 : 8 - m_bits;
        uint32_t* to = px.data();
        for (int y = 0; y < r.h; ++y) {
            const uint32_t* from = m_ref.data() + static_cast<size_t>(r.y + y) * m_w + r.x;
            uint32_t* line = to + static_cast<size_t>(y) * r.w;
            for (int x = 0; x < r.w; ++x) {
                const uint32_t p = from[x];
                // Transparent pixels become plain 0, so colours left under them do not reach the
                // coder.
                line[x] = (p >> 24) == 0 ? 0 : ((p >> shift) & mask) | 0xFF000000u;
            }
        }
        // Kept across blocks: the writer sets every byte it uses.
        if (m_code.size() < area) m_code.resize(area);
        const int len = encodeHybrid(px.data(), r.w, r.h, m_bits, m_quality, m_code.data(), static_cast<int>(area));
        // On failure the store keeps the block's last coding and length.
        if (len < 0) {
            LOGF(Log::WRN, "ScreenEncoder: block %i did not fit its output", i);
            if (out != nullptr) out->clear();
            return;
        }
        if (out != nullptr) out->assign(m_code.begin(), m_code.begin() + len);
        if (m_light) return;
        m_lengths[static_cast<size_t>(i)] = len;
        std::memcpy(m_store.data() + static_cast<size_t>(i) * slotSize(), m_code.data(),
                    std::min(static_cast<size_t>(len), slotSize()));
        // Adds the coded bytes and a fixed 24 per block; updateCompareType() drains the sum. Light
        // mode has returned by now, so it adds nothing.
        m_balance += len + 24;
    }

    void updateCompareType() {
        // Times are cut to 32 bits; unsigned differences stay right across the wrap.
        const uint32_t now = static_cast<uint32_t>(m_clock());
        if (!m_started) {
            m_started = true;
            m_lastCall = m_fineMark = m_mediumMark = now;
            m_type = 4;
            m_balance = -3000;
        } else {
            // The default clock counts milliseconds, so 655 drain away per 40 ms, or 3000 while
            // the balance is above 30000. At the lower rate, 400 ms take off 655 * 400 / 40 =
            // 6550.
            const uint32_t k = m_balance >= 30001 ? 3000u : 655u;
            m_balance -= static_cast<int>(k * (now - m_lastCall) / 40u);
            // A high balance makes the comparison coarser and a low one finer. The limits of
            // 150000 and -60000 bound how long past load or quiet keeps its effect.
            if (m_balance >= 18001) {
                m_type = 2;
                if (m_balance >= 150001) m_balance = 150000;
            } else if (m_balance >= 656) {
                m_type = 2;
            } else if (m_balance >= -17999) {
                m_type = 3;
            } else {
                m_type = 4;
                if (m_balance <= -60001) m_balance = -60000;
            }
            // Whatever the balance, type 4 is used once more than 10 seconds have passed since its
            // last turn, and type 3 after more than 5, so small differences get through under
            // steady load.
            if (now - m_fineMark > 10000u) {
                m_type = 4;
                m_fineMark = m_mediumMark = now;
            } else if (now - m_mediumMark > 5000u) {
                m_type = 3;
                m_mediumMark = now;
            }
        }
        m_lastCall = now;
        VZC_BWBalance = m_balance;
        VZC_BCMType = m_type;
    }

    std::function<uint64_t()> m_clock;
    bool m_started = false;
    int m_balance = 0;
    uint32_t m_lastCall = 0, m_fineMark = 0, m_mediumMark = 0;
    int m_type = 4;
    int m_w = 0, m_h = 0, m_s = 32;
    // Full-depth copy of the blocks as last noted, with rows packed to m_w; both the comparison
    // and the coding read it.
    std::vector<uint32_t> m_ref;
    Rect m_last;
    std::vector<int> m_lengths;
    // One slot of slotSize() bytes per block, with the coded length in m_lengths.
    std::vector<unsigned char> m_store;
    std::vector<unsigned char> m_code;
    std::vector<uint32_t> m_pixels;
    uint64_t m_version = 0;
    TransferQueue m_queue;
    int m_quality = 3;
    int m_bits = 5;
    bool m_force = true;
    bool m_light = false;
};

}  // namespace

std::unique_ptr<ScreenEncoder> createScreenEncoder(std::function<uint64_t()> clock) {
    return std::make_unique<ScreenEncoderImpl>(std::move(clock));
}

std::string vzcHelpText() {
    return "  --- Viziano Codec plugin commands ---\r\n"
           "  vzcSetCmpBlock <1|2|3|4|5|6> - chage implementation of isBlockChanged\r\n"
           "     1 - original\t\n"
           "     2 - distance mask (DM) 0xE0, 3 - DM 0xF0, 4 - DM 0xF8\r\n"
           "     5 - compare encoded bits ((p0 ^ p1) & 0x00F8F8F8)\r\n"
           "     6 - dynamic\r\n"
           "  vzcShowCmpBlock - show active implementation of isBlockChanged\r\n"
           "  vzcClearScreen 0xAARRGGBB - clear current scrren buffer with AARRGGBB color\r\n";
}

// True means that the command name was known, even when an argument was missing and the answer is
// an error text. For an unknown command the answer is left alone.
bool vzcRunCommand(const std::string& command, const std::vector<std::string>& args, std::string& answer) {
    char line[160];
    if (command == "vzcSetCmpBlock") {
        if (args.empty()) {
            answer = "ERROR: please use vzcSetCmpBlock <1|2>\r\n";
            return true;
        }
        // Any number is taken: values other than 1 to 6 compare like 5, and so does text, which
        // gives 0.
        VZC_IsBlockChangedV = std::atoi(args[0].c_str());
        std::snprintf(line, sizeof line, "isBlockChanged use V%i implemeation\r\n",
                      static_cast<int>(VZC_IsBlockChangedV));
        answer = line;
        return true;
    }
    if (command == "vzcShowCmpBlock") {
        std::snprintf(line, sizeof line, "isBlockChanged use V%i implemeation (BWBalance=%i, Dynamic type: %i)\r\n",
                      static_cast<int>(VZC_IsBlockChangedV), static_cast<int>(VZC_BWBalance),
                      static_cast<int>(VZC_BCMType));
        answer = line;
        return true;
    }
    if (command == "vzcClearScreen") {
        if (args.empty()) {
            answer = "ERROR: please use vzcClearScreen 0xAARRGGBB\r\n";
            return true;
        }
        // The colour is stored before the flag, so a decoder that sees the flag also finds the new
        // colour. Base 16 accepts the 0x in front.
        VZC_ClearScreenBufferVal = static_cast<unsigned>(std::strtoul(args[0].c_str(), nullptr, 16));
        VZC_ClearScreenBuffer = 1;
        answer.clear();
        return true;
    }
    return false;
}

}  // namespace vz
