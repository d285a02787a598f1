#pragma once

#include "cvn_platform_uikit/Kit.h"

#include <cstddef>
#include <utility>

// The kit's picture classes over its picture functions (Kit.h): any thread, one thread at a time for each picture.

namespace aux {
template <class T>
struct slice {
    const T* start = nullptr;
    size_t length = 0;
};
}  // namespace aux

namespace sciter {

class image;

// Drawing into a picture; lives only for the painter's call.
class graphics {
public:
    explicit graphics(HGFX gfx) : m_gfx(gfx) {}
    // The picture's area (ix, iy, iw, ih), or all of it when iw or ih is 0, scaled into (x, y, w, h).
    bool draw_image(const image& picture, int x, int y, unsigned w, unsigned h, unsigned ix = 0, unsigned iy = 0,
                    unsigned iw = 0, unsigned ih = 0);

private:
    HGFX m_gfx;
};

struct painter {
    virtual ~painter() = default;
    virtual void paint(graphics& gfx, unsigned width, unsigned height) = 0;
};

struct writer {
    virtual ~writer() = default;
    // False when the bytes could not be kept.
    virtual bool write(aux::slice<unsigned char> data) = 0;
};

// One reference to a picture; copies share it.
class image {
public:
    image() = default;
    image(const image& o) : m_img(o.m_img) {
        if (m_img) imageAddRef(m_img);
    }
    image(image&& o) noexcept : m_img(std::exchange(o.m_img, nullptr)) {}
    image& operator=(image o) noexcept {
        std::swap(m_img, o.m_img);
        return *this;
    }
    ~image() { clear(); }

    // An empty image when the bytes are not a picture we take.
    static image load(aux::slice<unsigned char> bytes);
    // An empty image when the size is out of range.
    static image create(unsigned width, unsigned height, bool withAlpha);

    bool is_valid() const { return m_img != nullptr; }
    explicit operator bool() const { return is_valid(); }
    HIMG handle() const { return m_img; }
    void clear() {
        if (HIMG img = std::exchange(m_img, nullptr)) imageRelease(img);
    }

    bool dimensions(unsigned& width, unsigned& height) const;
    bool paint(painter* p);
    // encoding: IMAGE_ENCODING_RAW or IMAGE_ENCODING_JPG.
    bool save(writer& w, unsigned encoding, unsigned quality) const;

private:
    explicit image(HIMG adopted) : m_img(adopted) {}
    HIMG m_img = nullptr;
};

}  // namespace sciter
