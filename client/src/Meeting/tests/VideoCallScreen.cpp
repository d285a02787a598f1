// Kept apart from the test's other sources: Xlib's names (Status, Window...) clash with the client's.
#include "VideoCallScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace video_call_screen {

std::vector<uint8_t> screenPixels(const std::string& name, int x, int y, int width, int height) {
    std::vector<uint8_t> out;
    if (width <= 0 || height <= 0 || x < 0 || y < 0) return out;
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return out;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image != nullptr) {
        out.reserve(size_t(width) * size_t(height) * 3);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                // The shifts expect a pixel laid out as 0xRRGGBB: 0x204060 gives the bytes 0x20,
                // 0x40, 0x60.
                const unsigned long p = XGetPixel(image, column, row);
                for (const int shift : {16, 8, 0}) out.push_back(uint8_t((p >> shift) & 0xff));
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return out;
}

namespace {

// The camera's blocks are 16 picture pixels square.
constexpr int kBlock = 16;

// Where a picture lies in the box: scale is screen pixels per picture pixel, and left and top are
// negative when the picture overhangs the box.
struct Placement {
    double scale;
    double left;
    double top;
    int pictureWidth;
    bool mirrored;
};

// The mean luma of the block's inner half as the screen shows it; none when it lies outside the box.
std::optional<int> blockLuma(const std::vector<uint8_t>& rgb, int width, int height, const Placement& p, int bit,
                             int row) {
    // Keeps the sample away from the block's blurred edges. At scale 1 this is 3.5, so a block
    // centred on 8 is read from 4 to 11, eight of its 16 pixels. The floor of 0 still leaves one
    // pixel at tiny scales.
    const double half = std::max(0.0, kBlock * p.scale / 4 - 0.5);
    const double pictureX = bit * kBlock + kBlock / 2.0;
    // Mirroring flips the centre across the picture: in a 640 wide picture, bit 0 moves from 8 to
    // 632.
    const double cx = p.left + (p.mirrored ? p.pictureWidth - pictureX : pictureX) * p.scale;
    const double cy = p.top + (row * kBlock + kBlock / 2.0) * p.scale;
    const int x0 = int(cx - half), x1 = int(cx + half), y0 = int(cy - half), y1 = int(cy + half);
    if (x0 < 0 || y0 < 0 || x1 >= width || y1 >= height) return std::nullopt;
    long sum = 0, count = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const uint8_t* px = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            sum += (299 * px[0] + 587 * px[1] + 114 * px[2]) / 1000;
            ++count;
        }
    return int(sum / count);
}

// The row's value and the bits shown; none when fewer than ten blocks show or one is neither light nor dark.
std::optional<std::pair<uint16_t, uint16_t>> readRow(const std::vector<uint8_t>& rgb, int width, int height,
                                                     const Placement& p, int row) {
    unsigned value = 0, shown = 0;
    int count = 0;
    for (int bit = 0; bit < 16; ++bit) {
        // Both words shift before a hidden block is skipped, so later bits keep their places. With
        // the first two blocks cropped away, shown is 0x3fff at most.
        value <<= 1;
        shown <<= 1;
        const std::optional<int> luma = blockLuma(rgb, width, height, p, bit, row);
        if (!luma) continue;
        // One luma from 81 to 169 rejects the whole row, as a wrong placement tends to sample
        // across blocks.
        if (*luma > 80 && *luma < 170) return std::nullopt;
        value |= *luma >= 170 ? 1u : 0u;
        shown |= 1u;
        ++count;
    }
    if (count < 10) return std::nullopt;
    return std::pair<uint16_t, uint16_t>{uint16_t(value), uint16_t(shown)};
}

}  // namespace

std::vector<Blocks> readBlocks(const std::vector<uint8_t>& rgb, int width, int height) {
    std::vector<Blocks> found;
    // Guarantees that the indexes computed in blockLuma stay inside the buffer.
    if (width <= 0 || height <= 0 || rgb.size() < size_t(width) * size_t(height) * 3) return found;
    for (const int pictureWidth : {1280, 960, 640, 480, 320}) {
        const int pictureHeight = pictureWidth * 9 / 16;
        const double across = double(width) / pictureWidth, down = double(height) / pictureHeight;
        // The smaller scale fits the picture whole, the larger fills the box. For a 1280 by 720
        // picture in a 640 by 480 box, 0.5 gives left 0 and top 60, and about 0.667 gives left
        // near -107 and top 0. A 16:9 box makes both equal, and the same reading is then added
        // twice.
        for (const double scale : {std::min(across, down), std::max(across, down)})
            for (const bool mirrored : {false, true}) {
                const Placement p{scale, (width - pictureWidth * scale) / 2, (height - pictureHeight * scale) / 2,
                                  pictureWidth, mirrored};
                if (kBlock * scale < 2) continue;  // blocks too small to tell apart
                const auto counter = readRow(rgb, width, height, p, 0);
                const auto mark = counter ? readRow(rgb, width, height, p, 1) : std::nullopt;
                // A bit counts as shown when its block was read in both rows, so marks() ignores a
                // column hidden in either.
                if (counter && mark)
                    found.push_back({counter->first, mark->first, uint16_t(counter->second & mark->second)});
            }
    }
    return found;
}

}  // namespace video_call_screen
