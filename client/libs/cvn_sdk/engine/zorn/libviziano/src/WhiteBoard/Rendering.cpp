/*
 * Draws whiteboard strokes, erasures and bitmaps straight into an ARGB pixel buffer. A pen becomes
 * a square coverage mask; points and slanted lines stamp that mask along their path, while
 * horizontal and vertical lines fill a plain band between two stamped ends. The slope of a segment
 * decides which routine runs, and painting drops the image's clean flag, which clearing sets
 * again. The arrow is a separate bitmap, rebuilt when its colour changes, laid over the canvas
 * after the pixels beneath are saved and removed by putting them back.
 */
#include "cvn_libviziano/WhiteBoard/Rendering.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cvn_common/Log/Logger.h"

namespace WhiteBoard {

Image::Image(int width, int height, uint32_t bg) : background(bg) { create(width, height, bg); }

void Image::clear() {
    ARGB::fill(pixels, background);
    clean = true;
}

void Image::create(int width, int height, uint32_t bg) {
    pixels.destroy();
    pixels.create(width, height);
    // Must be stored before clear(), which fills the new pixels from it.
    background = bg;
    clear();
}

// Builds the mask of a round pen t pixels wide. The side is t rounded up, so 3.8 gives 4 by 4
// cells, and 0 still gives one cell. The circle keeps its exact width and is centred at t / 2, not
// at size / 2.
void CirclePen::setThick(float t) {
    size = static_cast<unsigned>(std::ceil(t));
    if (size < 1) size = 1;
    mask.assign(static_cast<size_t>(size) * size, 255);
    if (size <= 2) return;
    const float c = t / 2;
    const float r2 = c * c;
    for (unsigned i = 0; i < size; ++i)
        for (unsigned j = 0; j < size; ++j) {
            // Coverage is estimated from the squared distances of the cell's four corners. For t =
            // 3.8, r2 is 3.61; cell (0, 0) has one corner inside by 1.99 and three outside by 5.23
            // together, so m = floor(1.99 * 255 / 7.22) = 70.
            float inside = 0, outside = 0;
            const float corners[4][2] = {
                {float(j), float(i)}, {float(j + 1), float(i)}, {float(j + 1), float(i + 1)}, {float(j), float(i + 1)}};
            for (const auto& k : corners) {
                const float d2 = (k[0] - c) * (k[0] - c) + (k[1] - c) * (k[1] - c);
                if (r2 > d2)
                    inside += r2 - d2;
                else
                    outside += d2 - r2;
            }
            uint8_t m;
            if (outside == 0)
                m = 255;
            else if (inside == 0)
                m = 0;
            else
                m = static_cast<uint8_t>(std::min(255.0f, std::floor(inside * 255 / (inside + outside))));
            mask[static_cast<size_t>(i) * size + j] = m;
        }
}

namespace {

// Mixes colour into target with weight h, 0 to 255. The alpha byte of colour is used only when h
// is 255 and the pixel is replaced whole; otherwise the caller has already folded it into h.
void blend(uint32_t& target, uint32_t colour, unsigned h) {
    if (h == 0) return;
    if (h >= 255) {
        target = colour;
        return;
    }
    const unsigned ta = target >> 24;
    // The RGB left in a fully transparent pixel must not tint the result, so the new colour goes
    // in unmixed.
    if (ta == 0) {
        target = (colour & 0x00FFFFFFu) | (h << 24);
        return;
    }
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) {
        const unsigned t = (target >> s) & 0xFF, c = (colour >> s) & 0xFF;
        out |= (((255 - h) * t + h * c) / 255) << s;
    }
    unsigned a = ta;
    // Alpha grows by h's share of what is left to opaque: 128 with h = 128 becomes 128 + 128 * 127
    // / 255 = 191.
    if (ta != 255) a = std::min(255u, ta + h * (255 - ta) / 255);
    target = out | (a << 24);
}

}  // namespace

Graphics::Graphics(Image& img, bool viewer) : image(img) {
    pen.setThick(3.8f);
    eraser.setThick(21.0f);
    eraser.colour = viewer ? 0xD0FFFFFFu : img.background;
}

void Graphics::stamp(const CirclePen& p, int x, int y, uint32_t colour) {
    image.clean = false;
    const int s = static_cast<int>(p.size);
    // Size 4 covers x - 2 to x + 1; size 21 covers x - 10 to x + 10.
    const int left = x - s / 2, top = y - s / 2;
    const unsigned a = colour >> 24;
    for (int i = 0; i < s; ++i) {
        const int row = top + i;
        if (row < 0 || row >= image.pixels.height) continue;
        uint32_t* line = image.pixels.row(row);
        for (int j = 0; j < s; ++j) {
            const int col = left + j;
            if (col < 0 || col >= image.pixels.width) continue;
            const unsigned m = p.mask[static_cast<size_t>(i) * p.size + static_cast<size_t>(j)];
            const unsigned h = a == 255 ? m : a * m / 255;
            blend(line[col], colour, h);
        }
    }
}

void Graphics::stampEraser(int x, int y) {
    image.clean = false;
    const int s = static_cast<int>(eraser.size);
    const int left = x - s / 2, top = y - s / 2;
    for (int i = 0; i < s; ++i) {
        const int row = top + i;
        if (row < 0 || row >= image.pixels.height) continue;
        uint32_t* line = image.pixels.row(row);
        for (int j = 0; j < s; ++j) {
            const int col = left + j;
            if (col < 0 || col >= image.pixels.width) continue;
            // No mixing here, unlike stamp(): a cell with any coverage takes the eraser colour,
            // alpha included, so the rim keeps no trace of the old stroke.
            if (eraser.mask[static_cast<size_t>(i) * eraser.size + static_cast<size_t>(j)] != 0)
                line[col] = eraser.colour;
        }
    }
}

void Graphics::drawPoint(int x, int y, unsigned colour) { stamp(pen, x, y, colour); }

void Graphics::erasePoint(int x, int y) { stampEraser(x, y); }

void Graphics::drawImage(int x, int y, const ARGB::ImageView& view) {
    image.clean = false;
    for (int r = 0; r < view.height; ++r) {
        const int row = y + r;
        if (row < 0 || row >= image.pixels.height) continue;
        const uint32_t* src = view.row(r);
        uint32_t* dst = image.pixels.row(row);
        for (int c = 0; c < view.width; ++c) {
            const int col = x + c;
            // Zero is the transparent key; other values replace the pixel unmixed, even with a
            // partial alpha.
            if (col >= 0 && col < image.pixels.width && src[c] != 0) dst[col] = src[c];
        }
    }
}

// Stamps one pixel apart overlap, so a translucent alpha is divided by the pen size to keep it
// from building up: 128 with size 4 becomes 32. An alpha below the size becomes 0 and draws
// nothing.
uint32_t Graphics::lineColour() const {
    const uint32_t a = pen.colour >> 24;
    if (a == 255) return pen.colour;
    return (pen.colour & 0x00FFFFFFu) | ((a / pen.size) << 24);
}

// Fills forward from (x, y) without the mask's soft edge. It leaves the clean flag alone, because
// straight() has stamped an end first, which clears it.
void Graphics::band(const CirclePen& p, int x, int y, int length, bool vertical, uint32_t colour, bool erase) {
    const int s = static_cast<int>(p.size);
    const int limit = vertical ? image.pixels.height : image.pixels.width;
    const unsigned a = colour >> 24;
    for (int k = 0; k < length; ++k) {
        const int along = (vertical ? y : x) + k;
        if (along >= limit) break;
        if (along < 0) continue;
        for (int j = 0; j < s; ++j) {
            const int across = (vertical ? x : y) - s / 2 + j;
            const int col = vertical ? across : along, row = vertical ? along : across;
            if (col < 0 || col >= image.pixels.width || row < 0 || row >= image.pixels.height) continue;
            uint32_t& t = image.pixels.row(row)[col];
            if (erase || a == 255)
                t = colour;
            else if (a != 0)
                blend(t, colour, a);
        }
    }
}

// A negative length is turned round so that the band runs forward: x = 20 with length -10 starts
// at 10, fills columns 10 to 19 and stamps its end at 20. Length 0 gives an empty band and two
// stamps on one point.
void Graphics::straight(int x, int y, int length, bool vertical, bool erase) {
    const CirclePen& p = erase ? eraser : pen;
    const uint32_t colour = erase ? eraser.colour : lineColour();
    int sx = x, sy = y;
    if (vertical)
        sy = y + std::min(length, 0);
    else
        sx = x + std::min(length, 0);
    auto stampAt = [&](int px, int py) {
        if (erase)
            stampEraser(px, py);
        else
            stamp(p, px, py, colour);
    };
    stampAt(sx, sy);
    const int n = std::abs(length);
    band(p, sx, sy, n, vertical, colour, erase);
    const int limit = vertical ? image.pixels.height : image.pixels.width;
    const int end = (vertical ? sy : sx) + n;
    if (end < limit) {
        if (vertical)
            stampAt(sx, end);
        else
            stampAt(end, sy);
    }
}

// The major delta must be non-zero and at least as long as the minor one, which drawSegment and
// eraseSegment ensure. Otherwise the slope would divide by zero or need more than one minor step
// per pixel.
void Graphics::slanted(int x, int y, int dx, int dy, bool hlike, bool erase) {
    const CirclePen& p = erase ? eraser : pen;
    const uint32_t colour = erase ? eraser.colour : lineColour();
    // Walk along the major axis a: for the H-like form a = x, for the V-like form a = y.
    int major = hlike ? dx : dy, minor = hlike ? dy : dx;
    int a = hlike ? x : y, b = hlike ? y : x;
    if (major < 0) {
        a += major;
        b += minor;
        major = -major;
        minor = -minor;
    }
    // Minor step per major pixel in 16.16 fixed point. Deltas 10 and 3 give 19660; the fourth step
    // brings the sum to 78640, so b moves by one and 13104 is carried on. At 45 degrees b moves on
    // every step.
    const int64_t slope = (static_cast<int64_t>(std::abs(minor)) << 16) / major;
    int64_t sum = 0;
    const int limit = hlike ? image.pixels.width : image.pixels.height;
    const int s = static_cast<int>(p.size);
    for (int k = 0; k < major; ++k) {
        if (a - s / 2 >= limit) break;
        const int px = hlike ? a : b, py = hlike ? b : a;
        if (erase)
            stampEraser(px, py);
        else
            stamp(p, px, py, colour);
        sum += slope;
        if (sum > 0xFFFF) {
            b += minor > 0 ? 1 : -1;
            sum -= 0x10000;
        }
        ++a;
    }
}

void Graphics::do_drawVLine(int x, int y, int length) { straight(x, y, length, true, false); }
void Graphics::do_drawHLine(int x, int y, int length) { straight(x, y, length, false, false); }
void Graphics::do_drawVLikeLine(int x, int y, int dx, int dy) { slanted(x, y, dx, dy, false, false); }
void Graphics::do_drawHLikeLine(int x, int y, int dx, int dy) { slanted(x, y, dx, dy, true, false); }
void Graphics::do_eraseVLine(int x, int y, int length) { straight(x, y, length, true, true); }
void Graphics::do_eraseHLine(int x, int y, int length) { straight(x, y, length, false, true); }
void Graphics::do_eraseVLikeLine(int x, int y, int dx, int dy) { slanted(x, y, dx, dy, false, true); }
void Graphics::do_eraseHLikeLine(int x, int y, int dx, int dy) { slanted(x, y, dx, dy, true, true); }

void Graphics::drawSegment(int x, int y, int dx, int dy, unsigned colour) {
    // The line routines read the colour from the pen, so it is stored before one is chosen.
    pen.colour = colour;
    if (dx == 0)
        do_drawVLine(x, y, dy);
    else if (dy == 0)
        do_drawHLine(x, y, dx);
    else if (std::abs(dx) >= std::abs(dy))
        do_drawHLikeLine(x, y, dx, dy);
    else
        do_drawVLikeLine(x, y, dx, dy);
}

void Graphics::eraseSegment(int x, int y, int dx, int dy) {
    if (dx == 0)
        do_eraseVLine(x, y, dy);
    else if (dy == 0)
        do_eraseHLine(x, y, dx);
    else if (std::abs(dx) >= std::abs(dy))
        do_eraseHLikeLine(x, y, dx, dy);
    else
        do_eraseVLikeLine(x, y, dx, dy);
}

// Zero means "not drawn" to both fill() and drawImage(), so the bitmap has to start with it.
Shape::Shape(int width, int height) : image(width, height) { ARGB::fill(image, 0); }

void Shape::set(int px, int py) {
    if (px < 0 || py < 0 || px >= image.width || py >= image.height) return;
    image.row(py)[px] = colour;
}

// Draws from the current position and moves there. The loops leave out the end with the higher
// coordinate: going forward that is the target, painted by the last set(); going back it is the
// start, which the previous line must have painted.
void Shape::lineTo(int tx, int ty) {
    const int dx = tx - x, dy = ty - y;
    if (dx == 0) {
        for (int k = 0; k < std::abs(dy); ++k) set(x, std::min(y, ty) + k);
    } else if (dy == 0) {
        for (int k = 0; k < std::abs(dx); ++k) set(std::min(x, tx) + k, y);
    } else {
        // Steps along the longer axis, so a steep line has no gaps either.
        const bool hlike = std::abs(dx) >= std::abs(dy);
        int major = hlike ? dx : dy, minor = hlike ? dy : dx;
        int a = hlike ? x : y, b = hlike ? y : x;
        if (major < 0) {
            a += major;
            b += minor;
            major = -major;
            minor = -minor;
        }
        const int64_t slope = (static_cast<int64_t>(std::abs(minor)) << 16) / major;
        int64_t sum = 0;
        for (int k = 0; k < major; ++k) {
            if (hlike)
                set(a, b);
            else
                set(b, a);
            sum += slope;
            if (sum > 0xFFFF) {
                b += minor > 0 ? 1 : -1;
                sum -= 0x10000;
            }
            ++a;
        }
    }
    x = tx;
    y = ty;
    set(x, y);
}

// Fills one span per row between two outline runs, so the outline must be closed and non-zero. Row
// 5 of the arrow has outline at columns 40 and 45, so 41 to 44 are filled.
void Shape::fill() {
    for (int r = 0; r < image.height; ++r) {
        uint32_t* row = image.row(r);
        int c = 0;
        const int w = image.width;
        while (c < w) {
            while (c < w && row[c] == 0) ++c;  // outside
            while (c < w && row[c] != 0) ++c;  // outline
            const int start = c;
            while (c < w && row[c] == 0) row[c++] = colour;
            // The arrow's top row has a single outline pixel, at column 40, so the run after it
            // reaches the row's end and is cleared again.
            if (c >= w) {
                for (int k = start; k < w; ++k) row[k] = 0;  // ran off the row: it was outside
                break;
            }
            while (c < w && row[c] != 0) ++c;  // closing outline
        }
    }
}

Arrow::Arrow(uint32_t o) : owner(o) { LOGF(Log::MA1, "WB: Arrow[%p]::Arrow()", static_cast<void*>(this)); }

Arrow::~Arrow() { LOGF(Log::MA1, "WB: Arrow[%p]::~Arrow()", static_cast<void*>(this)); }

void Arrow::drawAt(Graphics& g, int x, int y, unsigned colour) {
    // builtColour is compared rather than bitmap.colour, because saveArrowInfo() sets the latter
    // without drawing pixels.
    if (!built || builtColour != colour) {
        LOGF(Log::DBG, "WB: Arrow[%p] generate bitmap (%i, %i, %08X)", static_cast<void*>(this), x, y, colour);
        ARGB::fill(bitmap.image, 0);
        bitmap.colour = colour;
        // The path starts and ends at (0, 11), which closes the outline for fill().
        bitmap.x = 0;
        bitmap.y = 11;
        const int points[][2] = {{40, 11}, {40, 0}, {60, 20}, {60, 21}, {40, 41}, {40, 30}, {0, 30}, {0, 11}};
        for (const auto& p : points) bitmap.lineTo(p[0], p[1]);
        bitmap.fill();
        built = true;
        builtColour = colour;
    }
    // The old arrow comes off before rect moves and the new backup is taken; otherwise its pixels
    // would be saved as canvas wherever the two places overlap.
    if (drawn) g.image.pixels.restore(rect.left, rect.top, backup);
    rect.left = x - kWidth / 2;
    rect.top = y - kHeight / 2;
    rect.right = rect.left + kWidth;
    rect.bottom = rect.top + kHeight;
    backup.backup(rect, g.image.pixels);
    g.drawImage(rect.left, rect.top, bitmap.image);
    drawn = true;
}

void Arrow::restoreImage(Graphics& g) {
    if (!drawn) return;
    g.image.pixels.restore(rect.left, rect.top, backup);
    drawn = false;
}

// A hit test, not a distance: 0 inside rect with both edges included, else a fixed large number.
// It does not ask whether the arrow is drawn.
unsigned Arrow::calcDistanceTo(int x, int y) const {
    return (x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom) ? 0 : 1000000000u;
}

}  // namespace WhiteBoard
