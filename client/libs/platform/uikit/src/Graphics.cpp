/*
 * Implements the drawing and image wrappers over the C graphics calls, turning their result codes
 * into booleans or an empty image. Painting and saving pass a C++ object through the C callback's
 * untyped parameter and cast it back inside.
 */
#include "cvn_platform_uikit/Graphics.h"

namespace sciter {

bool graphics::draw_image(const image& picture, int x, int y, unsigned w, unsigned h, unsigned ix, unsigned iy,
                          unsigned iw, unsigned ih) {
    return gDrawImage(m_gfx, picture.handle(), x, y, w, h, ix, iy, iw, ih) == GRAPHIN_OK;
}

image image::load(aux::slice<unsigned char> bytes) {
    HIMG img = nullptr;
    // The C call takes a 32-bit length, so a longer slice is refused before the cast could cut it
    // short.
    if (bytes.length > 0xffffffffu || imageLoad(bytes.start, unsigned(bytes.length), &img) != GRAPHIN_OK) return {};
    return image(img);
}

image image::create(unsigned width, unsigned height, bool withAlpha) {
    HIMG img = nullptr;
    if (imageCreate(&img, width, height, withAlpha) != GRAPHIN_OK) return {};
    return image(img);
}

bool image::dimensions(unsigned& width, unsigned& height) const {
    return imageGetInfo(m_img, &width, &height, nullptr) == GRAPHIN_OK;
}

// The painter travels as the callback's parameter and is handed a graphics object wrapped around
// the handle of this one paint.
bool image::paint(painter* p) {
    if (!p) return false;
    return imagePaint(
               m_img,
               [](void* prm, HGFX hgfx, unsigned width, unsigned height) {
                   graphics gfx(hgfx);
                   static_cast<painter*>(prm)->paint(gfx, width, height);
               },
               p) == GRAPHIN_OK;
}

bool image::save(writer& w, unsigned encoding, unsigned quality) const {
    return imageSave(
               m_img,
               [](void* prm, const uint8_t* data, unsigned length) {
                   return static_cast<writer*>(prm)->write(aux::slice<unsigned char>{data, length});
               },
               &w, encoding, quality) == GRAPHIN_OK;
}

}  // namespace sciter
