#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cvn::testing {

// A known picture on the desktop: the root window's background becomes a checkerboard of squares of `square`
// pixels, colour a (0xRRGGBB) where (x / square + y / square) is even and b elsewhere. False without the display.
bool xTileDesktop(const std::string& display, int square, uint32_t a, uint32_t b);

// What the screen shows (the root window with every window on it), one 0xRRGGBB value a pixel, row by row; empty
// without the display.
struct ScreenPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};
ScreenPicture xScreenPicture(const std::string& display);

}  // namespace cvn::testing
