/*
 * Renders a square tray icon with Cairo and returns it as ARGB bytes. The overload that takes a
 * file name reads the PNG into memory and hands over to the span overload, which does the drawing.
 * There the app image or a blue fallback is painted first, then a state badge in the lower right
 * corner and an unread count in the upper right, so later layers cover earlier ones. The helpers
 * work in tile units, and one scale set at the start maps these to the requested pixel size. At
 * the end the surface's premultiplied pixels are converted to plain ones.
 */
#include "cvn_platform_desktop/StatusItem.h"

#include "cvn_platform_cholders/Cairo.h"

#include <cairo.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace cvn::desktop {
namespace {

using Surface = cholders::CairoSurfacePtr;
using Cairo = cholders::CairoPtr;
using Pattern = cholders::CairoPatternPtr;

// The badge is laid out on a 128-unit tile with the origin at the lower left.
constexpr double kTile = 128.0;

struct Stop {
    double offset, r, g, b, a;
};
// Offsets run from the gradient's inner circle (0) to its outer one (1): a light centre, then the
// full colour, then an opaque white rim.
constexpr Stop kRed[] = {{0.0, 0.93, 0.59, 0.41, 1}, {0.7, 0.87, 0.15, 0.17, 1}, {0.9, 1, 0, 0, 1}, {1.0, 1, 1, 1, 1}};
constexpr Stop kGreen[] = {
    {0.0, 0.61, 0.93, 0.79, 1}, {0.7, 0.17, 0.87, 0.15, 1}, {0.9, 0, 1, 0, 1}, {1.0, 1, 1, 1, 1}};

struct PngBytes {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

// Cairo expects exactly length bytes or an error, so a truncated PNG ends as a read error and not
// as a short copy.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto* in = static_cast<PngBytes*>(closure);
    if (length > in->bytes.size() - in->at) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(in->bytes.begin() + static_cast<ptrdiff_t>(in->at), length, data);
    in->at += length;
    return CAIRO_STATUS_SUCCESS;
}

Surface loadPng(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    PngBytes in{bytes};
    Surface image(cairo_image_surface_create_from_png_stream(&readPng, &in));
    // On failure Cairo returns a surface in an error state, not null, so the status is what tells
    // a bad PNG.
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    // The caller divides by both dimensions.
    if (cairo_image_surface_get_width(image.get()) <= 0 || cairo_image_surface_get_height(image.get()) <= 0)
        return nullptr;
    return image;
}

void drawFallback(cairo_t* cr) {
    // A rounded blue square: a tray host shows nothing for an empty icon.
    const double r = 24, x = 8, y = 8, w = kTile - 16, h = kTile - 16;
    // A new sub-path keeps the first arc from being joined to an earlier point; after that Cairo
    // links the arcs with the straight edges.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -1.5708, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, 1.5708);
    cairo_arc(cr, x + r, y + h - r, r, 1.5708, 3.14159);
    cairo_arc(cr, x + r, y + r, r, 3.14159, 4.71239);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0.13, 0.42, 0.80, 1);
    cairo_fill(cr);
}

// State 1 gives the red badge and other values the green one; the caller has already filtered out
// 0.
void drawBadge(cairo_t* cr, int state) {
    const auto& stops = state == 1 ? kRed : kGreen;
    // Flip the layout's y axis: the badge centre (102, 25) lies near the lower right corner.
    Pattern gradient(cairo_pattern_create_radial(102, kTile - 25, 0, 105, kTile - 20, 16));
    for (const auto& s : stops) cairo_pattern_add_color_stop_rgba(gradient.get(), s.offset, s.r, s.g, s.b, s.a);
    // Beyond the gradient's circles the pattern is transparent, so painting the whole surface
    // touches just the badge.
    cairo_pattern_set_extend(gradient.get(), CAIRO_EXTEND_NONE);
    cairo_set_source(cr, gradient.get());
    cairo_paint(cr);
}

// Segments a to g of each digit, clockwise from the top, g in the middle.
constexpr uint8_t kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
constexpr double kGlyphW = 14, kGlyphH = 24, kGlyphGap = 4;

// Digits as stroked segments and '+' as a cross: the count needs no font, so drawing never loads one.
void drawGlyph(cairo_t* cr, char c, double x, double y) {
    // Lines are only added to the current path here; drawUnread strokes all glyphs in one go.
    if (c == '+') {
        cairo_move_to(cr, x, y + kGlyphH / 2);
        cairo_line_to(cr, x + kGlyphW, y + kGlyphH / 2);
        // The upright is as long as the bar, 14 units, and centred in the height of 24, so it runs
        // from y + 5 to y + 19.
        cairo_move_to(cr, x + kGlyphW / 2, y + kGlyphH / 2 - kGlyphW / 2);
        cairo_line_to(cr, x + kGlyphW / 2, y + kGlyphH / 2 + kGlyphW / 2);
        return;
    }
    // Another character leaves a gap of normal width, since the caller still advances.
    if (c < '0' || c > '9') return;
    const uint8_t on = kDigitSegments[c - '0'];
    const double l = x, r = x + kGlyphW, t = y, m = y + kGlyphH / 2, b = y + kGlyphH;
    const double segments[7][4] = {{l, t, r, t}, {r, t, r, m}, {r, m, r, b}, {l, b, r, b},
                                   {l, m, l, b}, {l, t, l, m}, {l, m, r, m}};
    // Bit i of the mask switches row i, so the rows must stay in the order of the table's bits.
    for (int i = 0; i < 7; ++i) {
        if (!(on & (1 << i))) continue;
        cairo_move_to(cr, segments[i][0], segments[i][1]);
        cairo_line_to(cr, segments[i][2], segments[i][3]);
    }
}

// The text must not be empty, or size() - 1 wraps around; the caller checks this.
void drawUnread(cairo_t* cr, const std::string& text) {
    const double textWidth = text.size() * kGlyphW + (text.size() - 1) * kGlyphGap;
    const double height = 40;
    // One digit needs 14 + 20 = 34 and is raised to 40, which makes a circle. "99+" is 3 * 14 + 2
    // * 4 = 50 wide, so the pill is 70 wide, starts at x = 58 and has its first glyph at 68.
    const double width = std::min(kTile, std::max(height, textWidth + 20));
    const double x = kTile - width, y = 0, r = height / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - r, y + r, r, -1.5708, 1.5708);
    cairo_arc(cr, x + r, y + r, r, 1.5708, 4.71239);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0.87, 0.15, 0.17, 1);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    double gx = x + (width - textWidth) / 2;
    for (char c : text) {
        drawGlyph(cr, c, gx, y + (height - kGlyphH) / 2);
        gx += kGlyphW + kGlyphGap;
    }
    cairo_stroke(cr);
}

// Divides the alpha back out, rounding to nearest: value 64 at alpha 128 gives (16320 + 64) / 128
// = 128. Alpha 0 has no colour to recover and must not reach the division.
uint8_t unpremultiply(uint32_t value, uint32_t alpha) {
    return alpha == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha));
}

}  // namespace

TrayImage drawTrayIcon(const std::string& iconPng, int state, const std::string& unread, int size) {
    std::vector<uint8_t> bytes;
    if (!iconPng.empty()) {
        // A file that can't be opened yields no bytes, which leads to the fallback drawing.
        std::ifstream file(iconPng, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return drawTrayIcon(std::span<const uint8_t>(bytes), state, unread, size);
}

TrayImage drawTrayIcon(std::span<const uint8_t> iconPng, int state, const std::string& unread, int size) {
    TrayImage out;
    // A size out of range returns the image as constructed. The limit caps the output at 1024 *
    // 1024 * 4 bytes, 4 MiB.
    if (size <= 0 || size > 1024) return out;
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return out;
    {
        Cairo cr(cairo_create(surface.get()));
        // For a size of 32 the factor is 0.25, so the 128-unit tile just fills the surface.
        cairo_scale(cr.get(), size / kTile, size / kTile);
        cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_BEST);
        if (Surface icon = loadPng(iconPng)) {
            cairo_save(cr.get());
            // The axes are scaled separately: a 256 by 128 image gets 0.5 and 1 and fills the
            // square without keeping its proportions. The restore below brings back tile units for
            // the badge and count.
            cairo_scale(cr.get(), kTile / cairo_image_surface_get_width(icon.get()),
                        kTile / cairo_image_surface_get_height(icon.get()));
            cairo_set_source_surface(cr.get(), icon.get(), 0, 0);
            // Scaling samples past the icon's border: the edge pixels, not transparency, so the border stays sharp.
            cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
            cairo_paint(cr.get());
            cairo_restore(cr.get());
        } else {
            drawFallback(cr.get());
        }
        if (state != 0) drawBadge(cr.get(), state);
        if (!unread.empty()) drawUnread(cr.get(), unread);
    }
    // Cairo may hold back drawing until a flush, so the pixels are read directly only after it.
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    out.width = size;
    out.height = size;
    out.argb.resize(static_cast<size_t>(size) * size * 4);
    size_t at = 0;
    for (int row = 0; row < size; ++row) {
        // Rows lie stride bytes apart, which need not equal size * 4.
        const auto* pixels = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(row) * stride);
        for (int col = 0; col < size; ++col) {
            // Cairo keeps premultiplied native-endian words; the bus wants plain ARGB bytes in network order.
            const uint32_t p = pixels[col];
            const uint32_t a = p >> 24;
            out.argb[at++] = static_cast<uint8_t>(a);
            out.argb[at++] = unpremultiply((p >> 16) & 0xff, a);
            out.argb[at++] = unpremultiply((p >> 8) & 0xff, a);
            out.argb[at++] = unpremultiply(p & 0xff, a);
        }
    }
    return out;
}

}  // namespace cvn::desktop
