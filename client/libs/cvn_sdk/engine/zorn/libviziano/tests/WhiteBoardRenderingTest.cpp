#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "cvn_libviziano/WhiteBoard/Rendering.h"

namespace {

using namespace WhiteBoard;

TEST(WhiteBoardRendering, PenMasks) {
    CirclePen two;
    two.setThick(2);
    EXPECT_EQ(two.size, 2u);
    EXPECT_EQ(two.mask, (std::vector<uint8_t>(4, 255)));

    CirclePen pen;
    pen.setThick(3.8f);
    ASSERT_EQ(pen.size, 4u);
    for (int i : {5, 6, 9, 10}) EXPECT_EQ(pen.mask[static_cast<size_t>(i)], 255) << i;
    // Measured about (1.9, 1.9): each corner is below its neighbours, the far corner the faintest of all.
    for (int c : {0, 3, 12, 15})
        for (int n : {1, 2, 4, 7, 8, 11, 13, 14})
            if (std::abs(c % 4 - n % 4) + std::abs(c / 4 - n / 4) == 1) {
                EXPECT_LT(pen.mask[static_cast<size_t>(c)], pen.mask[static_cast<size_t>(n)]) << c << " " << n;
            }
    for (size_t i = 0; i < 15; ++i) EXPECT_GT(pen.mask[i], pen.mask[15]);
    EXPECT_EQ(pen.mask[3], pen.mask[12]);

    CirclePen eraser;
    eraser.setThick(21);
    ASSERT_EQ(eraser.size, 21u);
    EXPECT_EQ(eraser.mask[10 * 21 + 10], 255);
    EXPECT_EQ(eraser.mask[0], 0);  // the corner lies outside the circle
    for (int i = 0; i < 21; ++i)   // symmetric
        for (int j = 0; j < 21; ++j)
            ASSERT_EQ(eraser.mask[static_cast<size_t>(i * 21 + j)], eraser.mask[static_cast<size_t>(j * 21 + i)]);
}

TEST(WhiteBoardRendering, PointsBlendAndClip) {
    Image board(8, 8, 0);
    Graphics g(board, false);
    EXPECT_TRUE(board.clean);
    g.drawPoint(0, 0, 0xFF102030);  // mask top-left at (-2, -2): only its lower right quarter lands
    EXPECT_FALSE(board.clean);
    EXPECT_EQ(board.pixels.row(0)[0], 0xFF102030u);
    EXPECT_EQ(board.pixels.row(1)[1], static_cast<uint32_t>(g.pen.mask[15]) << 24 | 0x102030);
    EXPECT_EQ(board.pixels.row(2)[2], 0u);
    board.clear();
    EXPECT_TRUE(board.clean);
    g.drawPoint(4, 4, 0x80FF0000);
    EXPECT_EQ(board.pixels.row(3)[3], 0x80FF0000u);  // full coverage: 0x80 x 255 / 255
    EXPECT_EQ(board.pixels.row(2)[2], ((0x80u * g.pen.mask[0] / 255) << 24) | 0xFF0000);
}

TEST(WhiteBoardRendering, ZeroLengthSegmentStampsTwiceWithoutBand) {
    Image a(16, 16, 0xFFFFFFFF), b(16, 16, 0xFFFFFFFF);
    Graphics ga(a, false), gb(b, false);
    ga.pen.colour = 0xE8000000;
    ga.do_drawHLine(8, 8, 0);
    const uint32_t translucent = (0xE8u / 4) << 24;  // lines divide a translucent alpha by the pen size
    gb.drawPoint(8, 8, translucent);
    gb.drawPoint(8, 8, translucent);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(a.pixels.row(y)[x], b.pixels.row(y)[x]) << x << "," << y;
}

// A small picture of what a stroke leaves: '#' opaque ink, '.' untouched, '+' blended.
std::string picture(const Image& img) {
    std::string s;
    for (int y = 0; y < img.pixels.height; ++y) {
        for (int x = 0; x < img.pixels.width; ++x) {
            const uint32_t p = img.pixels.row(y)[x];
            s += p == img.background ? '.' : (p == 0xFF000000u ? '#' : '+');
        }
        s += '\n';
    }
    return s;
}

TEST(WhiteBoardRendering, SegmentAndEraserGoldens) {
    Image board(12, 7, 0xFFFFFFFF);
    Graphics g(board, false);
    g.drawSegment(2, 3, 7, 0, 0xFF000000);
    EXPECT_EQ(picture(board),
              "............\n"
              "++#######++.\n"
              "+#########+.\n"
              "+#########+.\n"
              "++#######++.\n"
              "............\n"
              "............\n")
        << picture(board);

    Image wide(30, 30, 0xFF000000);
    Graphics presenter(wide, false);
    presenter.drawPoint(15, 15, 0xFFFF0000);
    presenter.erasePoint(15, 15);  // the presenter erases to its background
    EXPECT_EQ(wide.pixels.row(15)[15], 0xFF000000u);
    Graphics viewer(wide, true);
    viewer.eraseSegment(5, 15, 20, 0);
    EXPECT_EQ(wide.pixels.row(15)[15], 0xD0FFFFFFu);
    EXPECT_EQ(wide.pixels.row(5)[15], 0xD0FFFFFFu);  // radius 10 above the line
    EXPECT_EQ(wide.pixels.row(2)[15], 0xFF000000u);  // beyond the eraser
    EXPECT_EQ(wide.pixels.row(15)[0], 0xD0FFFFFFu);  // the start cap
}

TEST(WhiteBoardRendering, ArrowBitmapAndBackup) {
    Image board(100, 80, 0xFFFFFFFF);
    board.pixels.row(40)[50] = 0xFF00FF00;
    Graphics g(board, false);
    std::vector<uint32_t> before(board.pixels.pixels, board.pixels.pixels + 100 * 80);
    Arrow arrow(5);
    arrow.drawAt(g, 50, 40, 0xFFFF0000);
    const Shape& s = arrow.bitmap;
    EXPECT_EQ(s.image.row(20)[20], 0xFFFF0000u);  // shaft
    EXPECT_EQ(s.image.row(5)[20], 0u);            // above the shaft
    EXPECT_EQ(s.image.row(5)[42], 0xFFFF0000u);   // head
    EXPECT_EQ(s.image.row(20)[61], 0u);
    EXPECT_EQ(s.image.row(35)[10], 0u);
    EXPECT_EQ(arrow.rect.left, 19);
    EXPECT_EQ(arrow.rect.top, 19);
    EXPECT_EQ(board.pixels.row(19 + 20)[19 + 20], 0xFFFF0000u);
    EXPECT_EQ(arrow.calcDistanceTo(19, 19), 0u);
    EXPECT_EQ(arrow.calcDistanceTo(18, 19), 1000000000u);
    arrow.drawAt(g, 50, 40, 0xFFFF0000);  // the backup goes back before the second copy
    arrow.restoreImage(g);
    EXPECT_FALSE(arrow.drawn);
    EXPECT_EQ(std::vector<uint32_t>(board.pixels.pixels, board.pixels.pixels + 100 * 80), before);

    arrow.drawAt(g, 2, 2, 0xFF0000FF);  // clipped at the corner
    arrow.restoreImage(g);
    EXPECT_EQ(std::vector<uint32_t>(board.pixels.pixels, board.pixels.pixels + 100 * 80), before);
}

TEST(WhiteBoardRendering, ShapeSteepLineHasNoGaps) {
    Shape s(10, 10);
    s.colour = 0xFF000001;
    s.lineTo(3, 9);
    for (int y = 0; y <= 9; ++y) {
        int inRow = 0;
        for (int x = 0; x < 10; ++x) inRow += s.image.row(y)[x] != 0 ? 1 : 0;
        EXPECT_GE(inRow, 1) << y;
    }
}

}  // namespace
