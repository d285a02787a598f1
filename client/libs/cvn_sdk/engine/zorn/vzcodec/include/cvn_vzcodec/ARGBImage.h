#pragma once

#include <cstdint>

// 32-bit ARGB pixel buffers (0xAARRGGBB words), owned and not owned.
namespace ARGB {

using Pixel = uint32_t;

struct ImageView {
    Pixel* pixels = nullptr;
    int stride = 0;  // bytes
    int width = 0;
    int height = 0;

    Pixel* row(int y) const { return reinterpret_cast<Pixel*>(reinterpret_cast<uint8_t*>(pixels) + y * stride); }
};

// Right and bottom are inclusive.
struct NormalizedRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class Image : public ImageView {
public:
    Image() = default;
    Image(int width, int height);
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();

    int capacity() const { return m_capacity; }
    void destroy();
    // Keeps the buffer (and its contents) when it is large enough.
    void create(int width, int height);
    void copyFrom(const ImageView& view);
    void backup(const NormalizedRect& rect, const ImageView& view);
    void restore(int x, int y, const ImageView& view);

private:
    void reserve(int bytes);

    int m_capacity = 0;
};

void fill(const ImageView& view, Pixel pixel);

}  // namespace ARGB
