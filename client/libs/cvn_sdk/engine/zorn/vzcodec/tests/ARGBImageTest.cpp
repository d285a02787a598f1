/*
 * Checks how pixel images clip, save, restore, resize, copy and fill, using small images whose
 * pixel values tell where each pixel came from. Views with extra words at the end of every row
 * make stride differ from width, so code that confuses the two gives wrong pixels.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cvn_vzcodec/ARGBImage.h"

namespace {

// The view points into words, so a copied Padded would still refer to the pixels of the one it was
// copied from.
struct Padded {
    std::vector<uint32_t> words;
    ARGB::ImageView view;
    Padded(int w, int h, int padWords, uint32_t init) : words(static_cast<size_t>((w + padWords) * h), init) {
        view = ARGB::ImageView{words.data(), (w + padWords) * 4, w, h};
    }
};

TEST(ArgbImage, BackupClipsToTheView) {
    Padded src(4, 4, 1, 0xDEADBEEF);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src.view.row(y)[x] = static_cast<uint32_t>(y * 10 + x);
    struct Case {
        ARGB::NormalizedRect rect;
        int w, h;
        uint32_t first;
    };
    // Right and bottom are inclusive: {1, 2, 2, 3} covers columns 1 to 2 and rows 2 to 3, hence 2
    // x 2, and its first pixel is 2 * 10 + 1 = 21.
    const Case cases[] = {
        {{-5, -5, 10, 10}, 4, 4, 0}, {{-9, 0, -1, 3}, 0, 0, 0},  // left of the view
        {{0, -9, 3, -1}, 0, 0, 0},                               // above
        {{1, 2, 2, 3}, 2, 2, 21},    {{3, 3, 3, 3}, 1, 1, 33},
    };
    for (const Case& c : cases) {
        ARGB::Image img;
        img.backup(c.rect, src.view);
        EXPECT_EQ(img.width, c.w) << c.rect.left;
        EXPECT_EQ(img.height, c.h);
        if (c.w > 0) {
            EXPECT_EQ(img.row(0)[0], c.first);
        }
    }
}

TEST(ArgbImage, BackupThenRestorePutsPixelsBack) {
    ARGB::Image screen(6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) screen.row(y)[x] = static_cast<uint32_t>(0xFF000000 | (y << 8) | x);
    std::vector<uint32_t> before(screen.pixels, screen.pixels + 30);
    ARGB::Image saved;
    // Clipping leaves columns 0 to 3 and rows 1 to 4, so the saved image is 4 x 4 and has to go
    // back at (0, 1), not at (-2, 1).
    saved.backup({-2, 1, 3, 9}, screen);
    ARGB::fill(screen, 0xFF00FF00);
    screen.restore(0, 1, saved);
    for (int y = 1; y < 5; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(screen.row(y)[x], before[static_cast<size_t>(y * 6 + x)]);
    EXPECT_EQ(screen.row(0)[0], 0xFF00FF00u);
    EXPECT_EQ(screen.row(1)[4], 0xFF00FF00u);
}

TEST(ArgbImage, CreateReusesALargeEnoughBuffer) {
    ARGB::Image img(20, 10);  // 800 bytes
    ASSERT_EQ(img.capacity(), 800);
    ARGB::Pixel* buffer = img.pixels;
    img.row(0)[0] = 0x12345678;
    // A smaller size keeps buffer, capacity and old contents, while the stride shrinks to 10 * 4 =
    // 40.
    img.create(10, 10);
    EXPECT_EQ(img.capacity(), 800);
    EXPECT_EQ(img.pixels, buffer);
    EXPECT_EQ(img.row(0)[0], 0x12345678u);
    EXPECT_EQ(img.stride, 40);
    img.create(20, 20);
    EXPECT_EQ(img.capacity(), 1600);
    img.destroy();
    EXPECT_EQ(img.capacity(), 0);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.pixels, nullptr);
}

TEST(ArgbImage, CopyFromKeepsTheRowLayout) {
    Padded src(3, 2, 2, 0x11111111);
    src.view.row(1)[2] = 0xAABBCCDD;
    ARGB::Image img;
    img.copyFrom(src.view);
    // The source stride is taken over, padding included: (3 + 2) * 4 = 20 bytes.
    EXPECT_EQ(img.stride, 20);
    EXPECT_EQ(img.width, 3);
    EXPECT_EQ(img.row(1)[2], 0xAABBCCDDu);
}

TEST(ArgbImage, FillSetsPaddingOnlyForUniformBytes) {
    struct Case {
        ARGB::Pixel pixel;
        bool paddingSet;
    };
    const Case cases[] = {{0xFFFFFFFF, true}, {0x00000000, true}, {0x80808080, true}, {0xFFFF0000, false}};
    for (const Case& c : cases) {
        Padded img(3, 3, 1, 0x5A5A5A5A);
        ARGB::fill(img.view, c.pixel);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) EXPECT_EQ(img.view.row(y)[x], c.pixel);
            // Index 3 is the padding word. 0xFFFF0000 has unequal bytes, so there the initial
            // 0x5A5A5A5A must survive.
            EXPECT_EQ(img.view.row(y)[3], c.paddingSet ? c.pixel : 0x5A5A5A5Au) << std::hex << c.pixel;
        }
    }
}

}  // namespace
