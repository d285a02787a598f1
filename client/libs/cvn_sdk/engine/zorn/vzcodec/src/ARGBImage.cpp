#include "cvn_vzcodec/ARGBImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cvn_common/Exception.h"

namespace ARGB {

Image::Image(int width, int height) { create(width, height); }

Image::~Image() { destroy(); }

void Image::destroy() {
    std::free(pixels);
    pixels = nullptr;
    m_capacity = 0;
    stride = width = height = 0;
}

void Image::reserve(int bytes) {
    if (bytes <= m_capacity) return;
    std::free(pixels);
    pixels = static_cast<Pixel*>(std::malloc(static_cast<size_t>(bytes)));
    if (pixels == nullptr) {
        m_capacity = 0;
        stride = width = height = 0;
        throw MemoryException(static_cast<unsigned>(bytes));
    }
    m_capacity = bytes;
}

void Image::create(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    reserve(w * 4 * h);
    width = w;
    height = h;
    stride = w * 4;
}

void Image::copyFrom(const ImageView& view) {
    const int bytes = view.stride * view.height;
    reserve(bytes);
    if (bytes > 0) std::memcpy(pixels, view.pixels, static_cast<size_t>(bytes));
    width = view.width;
    height = view.height;
    stride = view.stride;
}

void Image::backup(const NormalizedRect& rect, const ImageView& view) {
    const int left = std::max(rect.left, 0), top = std::max(rect.top, 0);
    const int right = std::min(rect.right, view.width - 1), bottom = std::min(rect.bottom, view.height - 1);
    int w = right - left + 1, h = bottom - top + 1;
    if (w <= 0 || h <= 0) w = h = 0;
    create(w, h);
    for (int y = 0; y < h; ++y) std::memcpy(row(y), view.row(top + y) + left, static_cast<size_t>(w) * 4);
}

void Image::restore(int x, int y, const ImageView& view) {
    if (view.width < 1 || view.height < 1) return;
    x = std::max(x, 0);
    y = std::max(y, 0);
    const int w = std::min(view.width, width - x), h = std::min(view.height, height - y);
    if (w <= 0 || h <= 0) return;
    for (int r = 0; r < h; ++r) std::memcpy(row(y + r) + x, view.row(r), static_cast<size_t>(w) * 4);
}

void fill(const ImageView& view, Pixel pixel) {
    const uint8_t b = static_cast<uint8_t>(pixel);
    if (pixel == 0x01010101u * b) {
        std::memset(view.pixels, b, static_cast<size_t>(view.stride) * static_cast<size_t>(view.height));
        return;
    }
    for (int y = 0; y < view.height; ++y) std::fill_n(view.row(y), view.width, pixel);
}

}  // namespace ARGB
