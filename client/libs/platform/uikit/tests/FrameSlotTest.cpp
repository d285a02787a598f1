#include "FrameSlot.h"
#include "VideoDestination.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace FrameSlotTest {

namespace fs = cvn::uikit::frameslot;

// The web process's side of a slot, as a page paints from it: maps the descriptor it was handed and takes the
// newest frame whenever one is fresh.
class Reader {
public:
    explicit Reader(int fd) {
        struct stat st {};
        EXPECT_EQ(0, fstat(fd, &st));
        size = size_t(st.st_size);
        base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        EXPECT_NE(MAP_FAILED, base);
    }
    ~Reader() { munmap(base, size); }
    fs::Header* header() const { return static_cast<fs::Header*>(base); }

    // The newest frame as "WxH" and its bytes, or false when nothing came since the last take.
    bool take(std::string* size, std::vector<uint8_t>* bytes) {
        if (!(header()->middle.load() & fs::kFresh)) return false;
        front = header()->middle.exchange(front) & fs::kIndexMask;
        const fs::BufferInfo info = header()->buffers[front];
        *size = std::to_string(info.width) + "x" + std::to_string(info.height);
        const uint8_t* p = fs::buffer(base, header()->capacity, front);
        bytes->assign(p, p + size_t(info.width) * info.height * 4);
        return true;
    }

    void* base = nullptr;
    size_t size = 0;
    uint32_t front = 2;
};

struct Destination {
    Destination() : d(new cvn::uikit::WebVideoDestination()) {}
    ~Destination() { d->release(); }
    cvn::uikit::WebVideoDestination* d;
};

TEST(FrameSlotTest, FramesReachTheReaderPackedNewestFirstAndAResizeRetiresTheSlot) {
    Destination dst;
    auto* d = dst.d;
    EXPECT_EQ(-1, d->duplicateSlot()) << "no slot before the first start";
    EXPECT_FALSE(d->render_frame(nullptr, 0));
    EXPECT_FALSE(d->start_streaming(4, 2, 7, nullptr)) << "only 32-bit pixels";
    EXPECT_FALSE(d->start_streaming(0, 2, COLOR_SPACE_RGB32, nullptr));
    EXPECT_FALSE(d->start_streaming(100000, 100000, COLOR_SPACE_RGB32, nullptr));
    ASSERT_TRUE(d->start_streaming(4, 2, COLOR_SPACE_RGB32, nullptr));
    Reader reader(d->duplicateSlot());
    std::string size;
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(reader.take(&size, &bytes));

    struct Case {
        std::vector<uint8_t> data;
        unsigned stride;  // 0: packed
        bool shown;
    };
    std::vector<uint8_t> strided(20 * 2, 0);
    for (int i = 0; i < 16; ++i) strided[size_t(i)] = 1, strided[size_t(20 + i)] = 2;  // two rows, padding 4
    const Case cases[] = {
        {std::vector<uint8_t>(32, 5), 0, true},
        {std::vector<uint8_t>(31, 6), 0, false},  // short of the started size
        {strided, 20, true},
        {strided, 12, false},                     // rows narrower than the frame
        {std::vector<uint8_t>(36, 7), 20, true},  // the last row needs no padding
    };
    std::vector<uint8_t> expected = std::vector<uint8_t>(16, 1);
    expected.insert(expected.end(), 16, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.data.size()) + "/" + std::to_string(c.stride));
        const bool shown = c.stride ? d->render_frame(c.data.data(), unsigned(c.data.size()), c.stride)
                                    : d->render_frame(c.data.data(), unsigned(c.data.size()));
        EXPECT_EQ(c.shown, shown);
    }
    // Three frames went in; the reader sees only the newest, packed.
    ASSERT_TRUE(reader.take(&size, &bytes));
    EXPECT_EQ("4x2", size);
    EXPECT_EQ(std::vector<uint8_t>(32, 7), bytes);
    EXPECT_FALSE(reader.take(&size, &bytes));
    ASSERT_TRUE(d->render_frame(strided.data(), unsigned(strided.size()), 20));
    ASSERT_TRUE(reader.take(&size, &bytes));
    EXPECT_EQ(expected, bytes);

    // A smaller size keeps the slot; a larger one makes a new one and retires the old.
    ASSERT_TRUE(d->start_streaming(2, 2, COLOR_SPACE_RGB32, nullptr));
    EXPECT_EQ(0u, reader.header()->retired.load());
    ASSERT_TRUE(d->render_frame(std::vector<uint8_t>(16, 9).data(), 16));
    ASSERT_TRUE(reader.take(&size, &bytes));
    EXPECT_EQ("2x2", size);
    ASSERT_TRUE(d->start_streaming(8, 8, COLOR_SPACE_RGB32, nullptr));
    EXPECT_EQ(1u, reader.header()->retired.load());
    Reader next(d->duplicateSlot());
    ASSERT_TRUE(d->render_frame(std::vector<uint8_t>(256, 3).data(), 256));
    ASSERT_TRUE(next.take(&size, &bytes));
    EXPECT_EQ("8x8", size);

    // Its element gone: no more frames, and the reader is told.
    d->end();
    EXPECT_FALSE(d->is_alive());
    EXPECT_EQ(1u, next.header()->retired.load());
    EXPECT_FALSE(d->render_frame(std::vector<uint8_t>(256, 3).data(), 256));
    EXPECT_FALSE(d->start_streaming(8, 8, COLOR_SPACE_RGB32, nullptr));
}

// A writer thread at full speed and a reader taking frames as a page would: every frame taken is whole (all its
// bytes from one frame) and frames never go back in time.
// The size a frame is shown at in its element's box: in proportion, covering the box or inside it, never larger
// than the frame; an element that told no box, or an empty one, takes the frame as it is.
TEST(FrameSlotTest, AFrameIsFittedToTheBoxItsElementTold) {
    struct Case {
        const char* what;
        uint32_t boxWidth, boxHeight;
        bool cover, told;
        uint32_t width, height;  // of a 1280 x 720 frame
    };
    const Case cases[] = {
        {"no box told", 0, 0, false, false, 1280, 720},
        {"letterboxed in a square", 512, 512, false, true, 512, 288},
        {"covering a square", 512, 512, true, true, 910, 512},
        {"a box of its own shape", 640, 360, true, true, 640, 360},
        {"a box larger than the frame", 1920, 1080, false, true, 1280, 720},
        {"covering a box wider than the frame", 1600, 300, true, true, 1280, 720},
        {"contained in a narrow strip", 1600, 90, false, true, 160, 90},
        {"an empty box", 0, 400, false, true, 1280, 720},
        {"a box of one pixel", 1, 1, false, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Destination dst;
        if (c.told) dst.d->setBox(c.boxWidth, c.boxHeight, c.cover);
        unsigned w = 1280, h = 720;
        dst.d->fitted_size(w, h);
        EXPECT_EQ(c.width, w);
        EXPECT_EQ(c.height, h);
    }
    // A new box replaces the last; a frame of another shape is fitted to it alike.
    Destination dst;
    dst.d->setBox(512, 512, false);
    dst.d->setBox(300, 300, true);
    unsigned w = 720, h = 1280;
    dst.d->fitted_size(w, h);
    EXPECT_EQ(300u, w);
    EXPECT_EQ(533u, h);
}

TEST(FrameSlotTest, AReaderNeverSeesATornOrOlderFrame) {
    Destination dst;
    auto* d = dst.d;
    constexpr int kWidth = 64, kHeight = 48, kFrames = 3000;
    ASSERT_TRUE(d->start_streaming(kWidth, kHeight, COLOR_SPACE_RGB32, nullptr));
    Reader reader(d->duplicateSlot());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
        for (int i = 1; i <= kFrames; ++i) {
            std::fill(frame.begin(), frame.end(), uint8_t(i % 251));
            frame[0] = uint8_t(i >> 8);
            frame[1] = uint8_t(i);
            d->render_frame(frame.data(), unsigned(frame.size()));
        }
        done = true;
    });
    int last = 0, taken = 0, torn = 0;
    std::string size;
    std::vector<uint8_t> bytes;
    auto check = [&] {
        ++taken;
        const int n = (bytes[0] << 8) | bytes[1];
        EXPECT_GT(n, last);
        last = n;
        for (size_t i = 2; i < bytes.size(); ++i) torn += bytes[i] != uint8_t(n % 251);
    };
    for (int spins = 0; spins < 50'000'000 && !done; ++spins) {
        if (reader.take(&size, &bytes)) check();
    }
    writer.join();
    if (reader.take(&size, &bytes)) check();
    EXPECT_EQ(0, torn);
    EXPECT_GT(taken, 0);
    EXPECT_EQ(kFrames, last) << "the newest frame is the one left";
}

}  // namespace FrameSlotTest
