/*
 * Passes synthetic frames through the screen encoder and decoder and checks block order, change
 * detection, picture loss, error handling and the exact coded bytes. The usual path is putImage,
 * drain to collect the queued blocks, getInfoBlock to set up a decoder, apply, then
 * getScreenBuffer to compare pixels. A block id carries the screen version in its upper 16 bits
 * and the block index in its lower 16. The change test is chosen by a process-wide variable, which
 * ModeGuard sets for one test, and testEncoder reads its time from g_now.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_vzcodec/ScreenDecoder.h"
#include "cvn_vzcodec/ScreenEncoder.h"

namespace {

// Pixels are 0xAARRGGBB in rows without padding, so the stride is always w * 4 bytes.
struct Frame {
    int w, h;
    std::vector<uint32_t> px;
    Frame(int width, int height, uint32_t fill = 0xFFE0E0E0)
        : w(width), h(height), px(static_cast<size_t>(width) * height, fill) {}
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(px.data()); }
    int stride() const { return w * 4; }
    // There is no bounds check, so callers keep x and y inside the frame.
    uint32_t& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
    // Clips at the right and bottom edges only; x0 and y0 must not be negative.
    void rect(int x0, int y0, int rw, int rh, uint32_t c) {
        for (int y = y0; y < std::min(h, y0 + rh); ++y)
            for (int x = x0; x < std::min(w, x0 + rw); ++x) at(x, y) = c;
    }
};

// Window frames, a menu bar, flat controls and lines of glyph-like strokes.
Frame desktopFrame(int w, int h, unsigned seed) {
    // The hashes in CodedBytesStayTheSame belong to these exact pixels, so another seed, an extra
    // draw or a moved rectangle changes them.
    std::mt19937 rng(seed);
    Frame f(w, h, 0xFF3A6EA5);
    f.rect(0, 0, w, 20, 0xFFF0F0F0);
    f.rect(20, 40, w - 60, h - 80, 0xFFFFFFFF);
    f.rect(20, 40, w - 60, 22, 0xFFD0D4DA);
    for (int b = 0; b < 4; ++b) f.rect(40 + b * 70, h - 80, 60, 22, 0xFFE4E7EB);
    // A height of 240 gives five text lines, the lowest reaching y = 134; below 174 there are
    // none, so smaller frames hold only the flat shapes.
    for (int line = 0; line < (h - 160) / 14; ++line)
        for (int x = 30; x < w - 60; x += 7) {
            if (rng() % 5 == 0) continue;
            for (int s = 0; s < 6; ++s)
                f.at(x + static_cast<int>(rng() % 5), 70 + line * 14 + static_cast<int>(rng() % 9)) = 0xFF202020;
        }
    return f;
}

Frame textFrame(int w, int h) {
    std::mt19937 rng(9);
    Frame f(w, h, 0xFFFFFFFF);
    for (int line = 0; line < h / 12; ++line)
        for (int x = 4; x < w - 8; x += 6)
            for (int s = 0; s < 8; ++s) {
                // gx and gy are drawn in separate initialisers, which fixes the order of the two
                // draws. At h = 240 the last line starts at 228, so gy is at most 237 and stays
                // inside the frame.
                const int gx = x + static_cast<int>(rng() % 4), gy = line * 12 + 2 + static_cast<int>(rng() % 8);
                f.at(gx, gy) = (rng() % 3 == 0) ? 0xFF808080 : 0xFF000000;
            }
    return f;
}

Frame photoFrame(int w, int h) {
    std::mt19937 rng(4);
    Frame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The waves and the noise keep v between 78 and 189, so the clamp does not flatten any
            // part of the picture.
            const double v = 128 + 50 * std::sin(x / 9.0) * std::cos(y / 7.0) + static_cast<double>(rng() % 12);
            const auto c = static_cast<uint32_t>(std::clamp(v, 0.0, 255.0));
            // Green follows red at three quarters while blue runs against it, so the channels
            // differ: c = 128 gives 0xFF80607F.
            f.at(x, y) = 0xFF000000u | c << 16 | (c * 3 / 4) << 8 | (255 - c);
        }
    return f;
}

// Compares the three colour channels and ignores alpha. The stride is in bytes and is divided by
// four to step through 32-bit pixels.
double psnr(const Frame& a, const uint32_t* b, int stride) {
    double se = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const uint32_t p = a.px[static_cast<size_t>(y) * a.w + x];
            const uint32_t q = b[static_cast<size_t>(y) * (stride / 4) + x];
            for (int s = 0; s < 24; s += 8) {
                const double d = static_cast<double>((p >> s) & 0xFF) - static_cast<double>((q >> s) & 0xFF);
                se += d * d;
            }
        }
    const double mse = se / (a.w * a.h * 3.0);
    // Equal pictures would divide by zero, so they score 99; a mean square error of 1 scores about
    // 48.1 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct ModeGuard {
    // This initialiser runs before the constructor body, so it catches the old mode before the
    // body overwrites it.
    int saved = vz::VZC_IsBlockChangedV;
    explicit ModeGuard(int mode) { vz::VZC_IsBlockChangedV = mode; }
    ~ModeGuard() { vz::VZC_IsBlockChangedV = saved; }
};

struct Drained {
    std::vector<int> ids;
    std::vector<std::vector<unsigned char>> data;
};

// Empties the transfer queue, so a later drain returns only what was queued in between. The limit
// of 100000 ends the loop if the encoder never reports an empty queue.
Drained drain(vz::ScreenEncoder& enc) {
    Drained d;
    int id = 0;
    std::vector<unsigned char> bytes;
    while (enc.getBlock(id, bytes) && d.ids.size() < 100000) {
        d.ids.push_back(id);
        d.data.push_back(bytes);
    }
    return d;
}

// One screen update through a decoder; the shown version's pixels end in the screen.
void apply(vz::ScreenDecoder& dec, const Drained& d) {
    vz::Rect dirty;
    // The blocks go in exactly as they left the encoder, since the decoder judges each one by its
    // version against those before it.
    for (size_t i = 0; i < d.ids.size(); ++i) dec.putBlock(d.ids[i], d.data[i], dirty, nullptr);
    // An id of 0 with no data and no size marks the end of the update rather than a block.
    dec.putBlock(0, nullptr, 0, dirty, nullptr);
}

// The clock handed to testEncoder reads this variable on each call, so a test moves time by
// changing it even after the encoder exists. It is not reset between tests; one that depends on
// time sets its own start.
uint64_t g_now = 1000;

std::unique_ptr<vz::ScreenEncoder> testEncoder(int w, int h) {
    auto enc = vz::createScreenEncoder([] { return g_now; });
    enc->setResolution(w, h);
    return enc;
}

TEST(VzScreenEncoder, InfoBlockBytes) {
    auto enc = testEncoder(1920, 1080);
    // Starts with old content to show that getInfoBlock replaces the vector instead of appending
    // to it.
    std::vector<unsigned char> info{1, 2, 3};
    enc->getInfoBlock(info);
    // The block is a run of four-byte records, a 16-bit id and a 16-bit value, low byte first:
    // 0x80, 0x07 is 1920 and 0x38, 0x04 is 1080.
    EXPECT_EQ(info, (std::vector<unsigned char>{0, 0, 0,  1, 1, 0, 0x80, 0x07, 2, 0, 0x38, 0x04,
                                                3, 0, 32, 0, 4, 0, 3,    0,    5, 0, 5,    0}));
    enc->enableLossyCodec(false, 0);
    enc->setBitsPerChannel(8);
    enc->getInfoBlock(info);
    // Record n has its value at byte 4n + 2, so record 4 is read at 18 and 19 and record 5 at 22.
    EXPECT_EQ(info[18], 0xFF);
    EXPECT_EQ(info[19], 0xFF);
    EXPECT_EQ(info[22], 8);
    // This would need 256 x 257 = 65792 blocks, too many for a 16-bit index.
    EXPECT_FALSE(enc->setResolution(32 * 256, 32 * 256 + 1));  // more than 65535 blocks
    // The refused size leaves 1920 x 1080 in force; 1080 / 32 is 33.75, so a partial row counts as
    // a whole one and makes 34.
    EXPECT_EQ(enc->calcBlocksCount(), 60 * 34);
}

TEST(VzScreenEncoder, VersionsAndTransferQueue) {
    ModeGuard mode(5);
    auto enc = testEncoder(96, 64);  // 3 x 2 blocks
    Frame f(96, 64);
    // An empty Rect does not narrow the search: the changes in blocks 2 and 3 below are both found
    // with it.
    enc->putImage(f.bytes(), f.stride(), vz::Rect{});
    Drained first = drain(*enc);
    ASSERT_EQ(first.ids.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(first.ids[static_cast<size_t>(i)], i);  // version 0, index order
    EXPECT_EQ(enc->getScreenVersion(), 0u);

    enc->putImage(f.bytes(), f.stride(), vz::Rect{});
    // An image without changes neither raises the version nor queues anything.
    EXPECT_EQ(enc->getScreenVersion(), 0u);
    EXPECT_TRUE(drain(*enc).ids.empty());

    // Column 70 / 32 = 2 and row 10 / 32 = 0 in a grid three blocks wide give index 0 * 3 + 2 = 2.
    f.at(70, 10) = 0xFF000000;  // block 2
    enc->putImage(f.bytes(), f.stride(), vz::Rect{});
    f.at(5, 40) = 0xFF000000;  // block 3
    enc->putImage(f.bytes(), f.stride(), vz::Rect{});
    f.at(71, 10) = 0xFF000000;  // block 2 again, while it waits
    enc->putImage(f.bytes(), f.stride(), vz::Rect{});
    const Drained d = drain(*enc);
    // Each of the three changed images raised the version by one. Block 2 goes out once, stamped
    // with version 3 from its latest change, ahead of block 3, which has stayed at version 2.
    EXPECT_EQ(d.ids, (std::vector<int>{(3 << 16) | 2, (2 << 16) | 3}));  // block 2 kept its place
    EXPECT_EQ(enc->getScreenVersion(), 3u);

    enc->restartStream();
    // All six blocks are queued again although the picture has not changed.
    EXPECT_EQ(drain(*enc).ids.size(), 6u);
    cvn::testing::LogCapture log;
    enc->invalidateOneBlock();
    EXPECT_TRUE(log.contains(Log::DBG, "ScreenEncoderImpl::invalidateOneBlock() - put first block in queue"));
    // The version stays 3, so block 0 goes out as (3 << 16) | 0.
    EXPECT_EQ(drain(*enc).ids, (std::vector<int>{3 << 16}));
}

TEST(VzScreenEncoder, UnchangedRegionIsStillRescannedNextTime) {
    ModeGuard mode(5);
    auto enc = testEncoder(96, 64);
    Frame f(96, 64);
    enc->putImage(f.bytes(), f.stride(), vz::Rect{});
    drain(*enc);
    enc->putImage(f.bytes(), f.stride(), vz::Rect{0, 0, 32, 32});  // nothing changed there
    // The pixel is in block 0, while the next call names only block 5. Block 0 can be found only
    // because the region of the call before is scanned again.
    f.at(3, 3) = 0xFF000000;
    enc->putImage(f.bytes(), f.stride(), vz::Rect{64, 32, 32, 32});  // names another block
    EXPECT_EQ(drain(*enc).ids, (std::vector<int>{(1 << 16) | 0}));
}

TEST(VzScreenEncoder, ChangeTestTable) {
    struct Case {
        uint32_t a, b;
        bool changed[5];  // modes 1 to 5
    };
    // The first four rows differ in blue by 1, 8, 16 and 32. Mode 1 sees each of them, mode 2 only
    // the 32, mode 3 starts at 16, and modes 4 and 5 start at 8. The last two rows show that alpha
    // 0 against 0xFF counts as a change, while 0x80 against 0xFF with equal colours does not.
    const Case cases[] = {
        {0xFF102030, 0xFF102031, {true, false, false, false, false}},
        {0xFF102030, 0xFF102038, {true, false, false, true, true}},
        {0xFF102030, 0xFF102040, {true, false, true, true, true}},
        {0xFF102030, 0xFF102050, {true, true, true, true, true}},
        {0x00102030, 0x00AABBCC, {true, false, false, false, false}},  // two transparent pixels
        {0x00102030, 0xFF102030, {true, true, true, true, true}},
        {0x80102030, 0xFF102030, {false, false, false, false, false}},
    };
    for (int m = 1; m <= 5; ++m)
        for (const Case& c : cases) {
            ModeGuard mode(m);
            auto enc = testEncoder(32, 32);
            Frame f(32, 32, c.a);
            enc->putImage(f.bytes(), f.stride(), vz::Rect{});
            drain(*enc);
            f.at(17, 9) = c.b;
            // The screen is a single block, so the result is 1 or 0. Modes count from 1 and the
            // array from 0, hence m - 1.
            EXPECT_EQ(enc->findChangedRegion(f.bytes(), f.stride(), nullptr), c.changed[m - 1] ? 1 : 0)
                << "mode " << m << " " << std::hex << c.a << " " << c.b;
        }
}

TEST(VzScreenEncoder, DynamicModeRunsTheFineTestWithinTenSeconds) {
    ModeGuard mode(6);
    g_now = 50000;
    auto enc = testEncoder(64, 32);
    std::mt19937 rng(1);
    Frame f(64, 32);
    std::vector<int> types;
    // 300 frames at 40 ms make 12 seconds, long enough to pass the ten-second limit once.
    for (int frame = 0; frame < 300; ++frame) {
        for (auto& p : f.px) p = 0xFF000000u | (rng() & 0xFFFFFF);  // busy: the balance climbs
        enc->putImage(f.bytes(), f.stride(), vz::Rect{});
        drain(*enc);
        types.push_back(vz::VZC_BCMType.load());
        g_now += 40;
    }
    int lastFine = 0;
    bool sawCoarse = false;
    for (size_t i = 0; i < types.size(); ++i) {
        if (types[i] == 2) sawCoarse = true;
        if (types[i] == 4) {
            // Ten seconds are 250 frames of 40 ms, and one more is allowed for the frame that
            // notices the time is up. lastFine starts at 0, so the first fine pass must keep the
            // limit too.
            EXPECT_LE(static_cast<int>(i) - lastFine, 251) << i;
            lastFine = static_cast<int>(i);
        }
    }
    EXPECT_TRUE(sawCoarse);
    // Without this check a run that had no fine pass at all would go through the loop without a
    // failure.
    EXPECT_GT(lastFine, 200);
    // Frame 126 comes 5040 ms after the start and is the first one past 5 s, as frame 125 falls on
    // exactly 5000.
    EXPECT_EQ(types[126], 3);  // the medium pass after 5 s
}

TEST(VzScreenEncoder, LossyOffCodesPalettesAndFiveBitBlackShowsBlue8) {
    ModeGuard mode(5);
    auto enc = testEncoder(64, 64);
    enc->enableLossyCodec(false, 5);
    Frame f = photoFrame(64, 64);
    // Covers block 0 completely, so pixel 0 of the decoded screen comes from a plain black block.
    f.rect(0, 0, 32, 32, 0xFF000000);
    enc->putImage(f.bytes(), f.stride(), vz::Rect{});
    const Drained d = drain(*enc);
    ASSERT_EQ(d.ids.size(), 4u);
    // With the lossy codec off, even the photo blocks must have the top bit of their first byte
    // clear.
    for (const auto& bytes : d.data) EXPECT_EQ(bytes[0] & 0x80, 0);
    std::vector<unsigned char> info;
    enc->getInfoBlock(info);
    auto dec = vz::createScreenDecoder();
    ASSERT_TRUE(dec->init(info));
    apply(*dec, d);
    const unsigned char* px;
    int stride, w, h;
    std::vector<vz::Rect> opaque;
    dec->getScreenBuffer(px, stride, w, h, opaque);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(px)[0], 0xFF000008u);
    EXPECT_GT(psnr(f, reinterpret_cast<const uint32_t*>(px), stride), 35.0);
}

TEST(VzScreenEncoder, DebugCommandTexts) {
    ModeGuard mode(6);
    std::string answer;
    EXPECT_TRUE(vz::vzcRunCommand("vzcSetCmpBlock", {"3"}, answer));
    EXPECT_EQ(answer, "isBlockChanged use V3 implemeation\r\n");
    EXPECT_EQ(vz::VZC_IsBlockChangedV, 3);
    // The return value says whether the name is known, not whether the command worked: a missing
    // argument gives true with an error text, and only the unknown name gives false.
    EXPECT_TRUE(vz::vzcRunCommand("vzcSetCmpBlock", {}, answer));
    EXPECT_EQ(answer, "ERROR: please use vzcSetCmpBlock <1|2>\r\n");
    vz::VZC_BWBalance = -3000;
    vz::VZC_BCMType = 4;
    EXPECT_TRUE(vz::vzcRunCommand("vzcShowCmpBlock", {}, answer));
    EXPECT_EQ(answer, "isBlockChanged use V3 implemeation (BWBalance=-3000, Dynamic type: 4)\r\n");
    EXPECT_TRUE(vz::vzcRunCommand("vzcClearScreen", {}, answer));
    EXPECT_EQ(answer, "ERROR: please use vzcClearScreen 0xAARRGGBB\r\n");
    EXPECT_FALSE(vz::vzcRunCommand("vzcOther", {}, answer));
    const std::string help = vz::vzcHelpText();
    EXPECT_NE(help.find("     1 - original\t\n"), std::string::npos);
    // The line is 79 characters long with its line end, so this position means that the help text
    // closes with it.
    EXPECT_EQ(help.rfind("  vzcClearScreen 0xAARRGGBB - clear current scrren buffer with AARRGGBB color\r\n"),
              help.size() - 79);

    auto enc = testEncoder(32, 32);
    Frame f(32, 32);
    enc->putImage(f.bytes(), f.stride(), vz::Rect{});
    std::vector<unsigned char> info;
    enc->getInfoBlock(info);
    auto dec = vz::createScreenDecoder();
    dec->init(info);
    apply(*dec, drain(*enc));
    // The command names no decoder. The colour must appear in the buffer fetched afterwards, and
    // the request must be back at 0 by then, so that one command clears once.
    EXPECT_TRUE(vz::vzcRunCommand("vzcClearScreen", {"0xFF112233"}, answer));
    const unsigned char* px;
    int stride, w, h;
    std::vector<vz::Rect> opaque;
    dec->getScreenBuffer(px, stride, w, h, opaque);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(px)[100], 0xFF112233u);
    EXPECT_EQ(vz::VZC_ClearScreenBuffer, 0);
}

TEST(VzScreenCodec, ContentRoundTripsWithinItsLoss) {
    // Floors recorded from this codec at 5 bits a channel and quality 3 (desktop 33.4 dB, text 31.5, photo
    // 30.2): the truncation to 5 bits alone bounds flat content near 34 dB.
    ModeGuard mode(5);
    struct Case {
        const char* name;
        Frame frame;
        double floor;
    };
    Case cases[] = {{"desktop", desktopFrame(320, 240, 1), 33.0},
                    {"text", textFrame(320, 240), 31.0},
                    {"photo", photoFrame(320, 240), 28.0}};
    for (Case& c : cases) {
        auto enc = testEncoder(320, 240);
        enc->putImage(c.frame.bytes(), c.frame.stride(), vz::Rect{});
        std::vector<unsigned char> info;
        enc->getInfoBlock(info);
        auto dec = vz::createScreenDecoder();
        ASSERT_TRUE(dec->init(info));
        apply(*dec, drain(*enc));
        const unsigned char* px;
        int stride, w, h;
        std::vector<vz::Rect> opaque;
        dec->getScreenBuffer(px, stride, w, h, opaque);
        const double p = psnr(c.frame, reinterpret_cast<const uint32_t*>(px), stride);
        // Puts the measured value in the test report, so a slow loss of quality can be seen while
        // the floor still holds.
        RecordProperty(std::string("psnr_") + c.name, std::to_string(p));
        EXPECT_GT(p, c.floor) << c.name << " " << p;
        // A fully opaque picture is reported as one rectangle over the whole screen, not one for
        // each block.
        ASSERT_EQ(opaque.size(), 1u);
        EXPECT_EQ(opaque[0], (vz::Rect{0, 0, 320, 240}));
    }
}

// Blocks of a 64 x 32 screen coded from flat colours, by hand through an encoder.
std::vector<unsigned char> flatBlock(uint32_t colour) {
    auto enc = vz::createScreenEncoder([] { return uint64_t{0}; });
    enc->setResolution(32, 32);
    // Must equal the depth set in info64x32, which is what the decoder is told. At 8 bits the flat
    // colours come back exactly, so the tests can compare whole pixels.
    enc->setBitsPerChannel(8);
    Frame f(32, 32, colour);
    enc->putImage(f.bytes(), f.stride(), vz::Rect{});
    std::vector<unsigned char> out;
    // The coded bytes carry no position, so the caller can place them at either index of the 64 x
    // 32 screen through the id.
    enc->encodeBlock(0, out);
    return out;
}

std::vector<unsigned char> info64x32() {
    auto enc = vz::createScreenEncoder([] { return uint64_t{0}; });
    enc->setResolution(64, 32);
    enc->setBitsPerChannel(8);
    std::vector<unsigned char> info;
    enc->getInfoBlock(info);
    return info;
}

// id(2, 1) is 131073, the number the log prints. Versions from 32768 up set the sign bit, so
// id(65535, 0) is negative, but its upper 16 bits still read 65535.
int id(int version, int index) { return (version << 16) | index; }

TEST(VzScreenDecoder, VersionOrderTable) {
    const auto red = flatBlock(0xFFFF0000), blue = flatBlock(0xFF0000FF);
    auto dec = vz::createScreenDecoder();
    ASSERT_TRUE(dec->init(info64x32()));
    vz::Rect dirty, block;
    EXPECT_TRUE(dec->putBlock(id(7, 0), red, dirty, &block));  // the first block starts a version
    EXPECT_EQ(dirty, (vz::Rect{0, 0, 64, 32}));                // everything written since init
    EXPECT_EQ(block, (vz::Rect{0, 0, 32, 32}));
    EXPECT_FALSE(dec->putBlock(id(7, 1), red, dirty, &block));  // same version: shown at once
    EXPECT_EQ(dirty, (vz::Rect{0, 0, 64, 32}));
    // The return value tells that a new version began, and dirty then covers the finished version,
    // not the block just given.
    EXPECT_TRUE(dec->putBlock(id(8, 0), blue, dirty, &block));
    EXPECT_EQ(dirty, (vz::Rect{0, 0, 64, 32}));                // the version-7 blocks
    EXPECT_TRUE(dec->putBlock(0, nullptr, 0, dirty, &block));  // end of the update: the pending block's area
    EXPECT_EQ(dirty, (vz::Rect{0, 0, 32, 32}));
    EXPECT_EQ(block, (vz::Rect{0, 0, 32, 32}));
    EXPECT_FALSE(dec->putBlock(id(7, 0), red, dirty, &block));  // late: ignored
    EXPECT_EQ(dec->getScreenVersion(), 8);
    EXPECT_FALSE(dec->putBlock(0, nullptr, 0, dirty, &block));  // nothing pending any more
    EXPECT_TRUE(dirty.empty());
    const unsigned char* px;
    int stride, w, h;
    std::vector<vz::Rect> opaque;
    dec->getScreenBuffer(px, stride, w, h, opaque);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(px)[0], 0xFF0000FFu);
    // Pixel 40 of the first row is in block 1, which version 8 did not send, so it still shows the
    // red of version 7.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(px)[40], 0xFFFF0000u);

    // Wrap: 0 after 65535 is newer; a late block for an index never received is shown.
    ASSERT_TRUE(dec->init(info64x32()));
    EXPECT_TRUE(dec->putBlock(id(65535, 0), red, dirty, nullptr));
    // This id is 0, the same as in the end-of-update call; the data that comes with it makes it a
    // block.
    EXPECT_TRUE(dec->putBlock(id(0, 0), blue, dirty, nullptr));
    EXPECT_EQ(dec->getScreenVersion(), 0);
    // Counted modulo 65536, 65534 is two behind version 0. The block is shown but does not take
    // the version back, hence false.
    EXPECT_FALSE(dec->putBlock(id(65534, 1), blue, dirty, nullptr));
    dec->putBlock(0, nullptr, 0, dirty, nullptr);
    dec->getScreenBuffer(px, stride, w, h, opaque);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(px)[40], 0xFF0000FFu);
}

TEST(VzScreenDecoder, GradientUnderTransparencyAndOpaqueBox) {
    auto dec = vz::createScreenDecoder();
    // Set before init and still in effect after it.
    dec->setBgGradient(0x00FF0000, 0x000000FF);
    ASSERT_TRUE(dec->init(info64x32()));
    vz::Rect dirty;
    dec->putBlock(id(1, 0), flatBlock(0), dirty, nullptr);
    dec->putBlock(id(1, 1), flatBlock(0), dirty, nullptr);
    dec->putBlock(0, nullptr, 0, dirty, nullptr);
    const unsigned char* px;
    int stride, w, h;
    std::vector<vz::Rect> opaque;
    dec->getScreenBuffer(px, stride, w, h, opaque);
    const auto* p = reinterpret_cast<const uint32_t*>(px);
    EXPECT_EQ(p[0], 0x00FF0000u);
    EXPECT_EQ(p[31 * 64 + 5], 0x000000FFu);
    // The colours blend from row 0 to row 31: row 10 has 255 * 21 / 31 = 172 of red and 255 * 10 /
    // 31 = 82 of blue, rounded down. Alpha stays 0.
    EXPECT_EQ(p[10 * 64 + 40], static_cast<uint32_t>(((255 * 21) / 31) << 16 | ((255 * 10) / 31)));
    // With no opaque pixel the list still holds one entry, an empty Rect.
    EXPECT_EQ(opaque, (std::vector<vz::Rect>{vz::Rect{}}));

    auto enc = vz::createScreenEncoder([] { return uint64_t{0}; });
    enc->setResolution(32, 32);
    enc->setBitsPerChannel(8);
    Frame f(32, 32, 0);
    f.rect(3, 4, 5, 6, 0xFF00FF00);
    enc->putImage(f.bytes(), f.stride(), vz::Rect{});
    std::vector<unsigned char> part;
    enc->encodeBlock(0, part);
    dec->putBlock(id(2, 1), part, dirty, nullptr);
    dec->putBlock(0, nullptr, 0, dirty, nullptr);
    dec->getScreenBuffer(px, stride, w, h, opaque);
    // The part was coded at x = 3 of its own block, and block 1 starts at x = 32, which gives 35.
    EXPECT_EQ(opaque, (std::vector<vz::Rect>{vz::Rect{35, 4, 5, 6}}));
}

TEST(VzScreenDecoder, InvalidInputKeepsState) {
    auto dec = vz::createScreenDecoder();
    ASSERT_TRUE(dec->init(info64x32()));
    vz::Rect dirty;
    dec->putBlock(id(1, 0), flatBlock(0xFF123456), dirty, nullptr);
    cvn::testing::LogCapture log;
    struct Case {
        const char* name;
        std::vector<unsigned char> info;
    };
    // The records are those of the info block, with 1 for width, 2 for height and 3 for block
    // size. 0x01, 0x20 is a width of 8193; 4096 / 8 = 512 blocks each way make 262144, beyond a
    // 16-bit index; "short" stops inside its second field's record.
    const Case cases[] = {
        {"no block size", {1, 0, 64, 0, 2, 0, 32, 0}},
        {"zero width", {1, 0, 0, 0, 2, 0, 32, 0, 3, 0, 32, 0}},
        {"too wide", {1, 0, 0x01, 0x20, 2, 0, 32, 0, 3, 0, 32, 0}},
        {"too many blocks", {1, 0, 0x00, 0x10, 2, 0, 0x00, 0x10, 3, 0, 8, 0}},
        {"block over 80", {1, 0, 64, 0, 2, 0, 32, 0, 3, 0, 81, 0}},
        {"short", {1, 0, 64}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(dec->init(c.info.data(), static_cast<unsigned>(c.info.size()), true)) << c.name;
    EXPECT_TRUE(log.contains(Log::WRN, "Viziano: invalid codec info block"));
    // The refused info blocks must leave the old screen running, including the version 1 block
    // that is still waiting for the end of its update.
    EXPECT_EQ(dec->getScreenVersion(), 1);
    const std::vector<unsigned char> broken{0x00};
    EXPECT_FALSE(dec->putBlock(id(2, 1), broken, dirty, nullptr));
    EXPECT_TRUE(log.contains(Log::PNC, "Viziano: fail decode block 131073, size: 1"));
    EXPECT_FALSE(dec->putBlock(id(2, 9), broken, dirty, nullptr));  // beyond the two blocks
    dec->putBlock(0, nullptr, 0, dirty, nullptr);
    const unsigned char* px;
    int stride, w, h;
    std::vector<vz::Rect> opaque;
    dec->getScreenBuffer(px, stride, w, h, opaque);
    EXPECT_EQ(w, 64);
    // Neither the undecodable block nor the one with a bad index has disturbed the picture from
    // version 1.
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(px)[0], 0xFF123456u);
}

TEST(VzScreenImage, BlurPatternsKeepTheLastPair) {
    const uint32_t a[4] = {1, 2, 3, 4}, b[6] = {5, 6, 7, 8, 9, 10};
    vz::VZScreenImage::setBlurPatterns(a, 1, 2, 8, b, 2, 1, 8);
    // Strides are in bytes: 12 means three pixels a row, of which two are used, so 7 and 10 are
    // dropped. The copy is packed, which makes its stride 8.
    vz::VZScreenImage::setBlurPatterns(b, 2, 2, 12, a, 1, 1, 4);
    ASSERT_NE(vz::VZScreenImage::blurBackground(), nullptr);
    EXPECT_EQ(vz::VZScreenImage::blurBackground()->pixels, (std::vector<uint32_t>{5, 6, 8, 9}));
    EXPECT_EQ(vz::VZScreenImage::blurBackground()->stride, 8u);
    EXPECT_EQ(vz::VZScreenImage::blurText()->pixels, (std::vector<uint32_t>{1}));
}

}  // namespace

namespace {

// Every coded byte of one full frame, hashed (FNV-1a) with the block ids.
uint64_t codedHash(const Frame& f, int bits, int quality) {
    auto enc = testEncoder(f.w, f.h);
    enc->setBitsPerChannel(bits);
    // Quality 0 stands for lossless here and turns the lossy codec off, as in the "photo lossless"
    // row.
    enc->enableLossyCodec(quality > 0, quality);
    enc->putImage(f.bytes(), f.stride(), vz::Rect{});
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    const Drained d = drain(*enc);
    for (size_t i = 0; i < d.ids.size(); ++i) {
        // The id goes in as one 64-bit step and the data byte by byte, so a different block order
        // changes the hash even if the bytes are equal.
        mix(static_cast<uint64_t>(d.ids[i]));
        for (unsigned char c : d.data[i]) mix(c);
    }
    return h;
}

Frame holedFrame(int w, int h) {
    Frame f = desktopFrame(w, h, 3);
    // Spans x 10 to 54 and y 10 to 46, so it crosses the block borders at 32 both ways and leaves
    // four blocks partly transparent.
    f.rect(10, 10, 45, 37, 0);  // transparent, cut across blocks
    // Every third pixel loses its alpha but keeps its colour, so transparent pixels with differing
    // colour bits reach the encoder.
    for (int y = 60; y < 100 && y < h; ++y)
        for (int x = 0; x < w; x += 3) f.at(x, y) &= 0x00FFFFFF;
    return f;
}

}  // namespace

// The bit stream is the wire format: faster coding must give these very bytes.
TEST(VzScreenCodec, CodedBytesStayTheSame) {
    ModeGuard mode(5);
    struct Case {
        const char* name;
        Frame frame;
        int bits, quality;
        uint64_t hash;
    };
    // No frame here divides evenly into 32 x 32 blocks, so partial edge blocks are hashed too: 130
    // x 110 leaves a last column 2 pixels wide and a last row 14 high.
    Case cases[] = {
        {"desktop", desktopFrame(320, 240, 1), 5, 3, 17681469194660150123ull},
        {"desktop 8 bits", desktopFrame(200, 150, 2), 8, 3, 16876660203026559368ull},
        {"text", textFrame(320, 240), 5, 3, 18347058534133899889ull},
        {"photo", photoFrame(320, 240), 5, 3, 1441920954704648379ull},
        {"photo lossless", photoFrame(150, 100), 6, 0, 16151625037366384253ull},
        {"photo quality 9", photoFrame(150, 100), 7, 9, 16780597401363752016ull},
        {"holes", holedFrame(130, 110), 5, 3, 7237304310889706146ull},
    };
    for (Case& c : cases) EXPECT_EQ(codedHash(c.frame, c.bits, c.quality), c.hash) << c.name;
}
