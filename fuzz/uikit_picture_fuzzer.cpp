// Downloaded picture bytes through the decoder: only the formats we take, never more pixels than the limit, and a
// decoded picture survives a scaled draw and a JPEG encoding.
#include "cvn_platform_uikit/Graphics.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Discard : sciter::writer {
    bool write(aux::slice<unsigned char>) override { return true; }
};

struct Shrink : sciter::painter {
    const sciter::image* source = nullptr;
    void paint(sciter::graphics& gfx, unsigned width, unsigned height) override {
        gfx.draw_image(*source, 0, 0, width, height);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const sciter::image img = sciter::image::load(aux::slice<unsigned char>{data, size});
    if (!img) return 0;
    unsigned w = 0, h = 0;
    if (!img.dimensions(w, h) || w == 0 || h == 0 || uint64_t(w) * h > IMAGE_MAX_PIXELS) abort();
    sciter::image small = sciter::image::create(w > 64 ? 64 : w, h > 64 ? 64 : h, false);
    Shrink painter;
    painter.source = &img;
    small.paint(&painter);
    Discard out;
    small.save(out, IMAGE_ENCODING_JPG, 100);
    return 0;
}
