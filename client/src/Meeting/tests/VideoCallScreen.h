#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace video_call_screen {

// What the X server's screen shows in the box (x, y, width, height): width * height pixels, row by row, three bytes
// (red, green, blue) each; empty without the display or for a box off the screen.
std::vector<uint8_t> screenPixels(const std::string& display, int x, int y, int width, int height);

// The two rows of bit blocks a synthetic camera draws in its picture's top left corner (the frame counter's low 16
// bits, then the camera's mark), read back from a box of screen pixels that shows the picture scaled into it, whole
// (letterboxed) or filling it (cropped at its edges), mirrored or not, at any of the usual 16:9 sizes. One reading
// per placement that fits: at least ten blocks of each row on the screen, each clearly light or clearly dark.
struct Blocks {
    uint16_t counter = 0;
    uint16_t mark = 0;
    uint16_t shown = 0;  // the bits whose blocks are on the screen
    // Whether the bits shown are those of the value.
    bool marks(uint16_t value) const { return ((mark ^ value) & shown) == 0; }
};
std::vector<Blocks> readBlocks(const std::vector<uint8_t>& rgb, int width, int height);

}  // namespace video_call_screen
