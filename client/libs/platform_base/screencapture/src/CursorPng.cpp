/*
 * Turns a captured pointer image into PNG bytes. Each premultiplied ARGB value is split into
 * channels, converted to straight alpha in a GdkPixbuf of the requested size, and GdkPixbuf then
 * does the encoding.
 */
#include "cvn_platform_screencapture/ScreenSource.h"

#include "cvn_platform_cholders/Glib.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace cvn::screencapture {

std::vector<uint8_t> encodeCursorPng(const CursorImage& image, int32_t width, int32_t height) {
    // The pixel count must equal width times height, since the index below relies on it. An image
    // without pixels passes and yields a fully transparent PNG.
    if (width <= 0 || height <= 0 || size_t(image.width) * size_t(std::max(image.height, 0)) != image.argb.size())
        return {};
    cholders::GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height));
    if (!pixbuf) return {};
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    const int rowstride = gdk_pixbuf_get_rowstride(pixbuf.get());
    for (int32_t y = 0; y < height; ++y) {
        guchar* row = pixels + size_t(y) * rowstride;
        for (int32_t x = 0; x < width; ++x) {
            guchar* p = row + size_t(x) * 4;
            const uint32_t v = (x < image.width && y < image.height) ? image.argb[size_t(y) * image.width + x] : 0;
            const uint32_t a = v >> 24;
            // Premultiplied in, straight alpha out.
            auto channel = [a](uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
            // For 0x80400000, a is 128 and red is (64 * 255 + 64) / 128 = 128; the cap at 255
            // catches a channel larger than its alpha.
            p[0] = guchar(channel((v >> 16) & 0xFF));
            p[1] = guchar(channel((v >> 8) & 0xFF));
            p[2] = guchar(channel(v & 0xFF));
            p[3] = guchar(a);
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return {};
    // GLib allocated the buffer, so the holder frees it once the returned vector has its copy.
    cholders::GCharPtr hold(buffer);
    return {reinterpret_cast<const uint8_t*>(buffer), reinterpret_cast<const uint8_t*>(buffer) + size};
}

}  // namespace cvn::screencapture
