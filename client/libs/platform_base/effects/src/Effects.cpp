/*
 * Turns a person region into a weight per pixel and uses it to change an I420 picture in place:
 * the person's pixels stay, and the rest comes from a blurred copy or from a background image
 * scaled to the frame. EffectRenderer::apply() chooses the effect and keeps the decoded background
 * and the blur buffer between frames, without locking, so one renderer serves one thread at a
 * time. A separate function writes gradient pictures as PNG files.
 */
#include "cvn_platform_effects/Effects.h"

#include "cvn_platform_effects_exchange/Exchange.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libyuv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace cvn::effects {

namespace {

// Signed distance in pixels from the ellipse's edge along the ray from its centre (positive inside).
double edgeDistance(const Ellipse& e, double x, double y) {
    // An ellipse without area has no inside, and its zero radius would be a divisor below.
    if (e.rx <= 0 || e.ry <= 0) return -1e9;
    const double dx = x - e.cx;
    const double dy = y - e.cy;
    const double d = std::sqrt(dx * dx / (e.rx * e.rx) + dy * dy / (e.ry * e.ry));
    // At the centre 1/d would blow up; the nearest edge is the smaller radius away.
    if (d < 1e-9) return std::min(e.rx, e.ry);
    // d is 1 on the edge. For a circle of radius 10, a point 5 from the centre has d = 0.5 and
    // gives 5 * (2 - 1) = 5; a point 20 away gives 20 * (0.5 - 1) = -10.
    return std::hypot(dx, dy) * (1 / d - 1);
}

void boxBlurLine(const uint8_t* in, uint8_t* out, int n, int step, int r) {
    int sum = 0;
    for (int i = -r; i <= r; ++i) sum += in[std::clamp(i, 0, n - 1) * step];
    const int width = 2 * r + 1;
    for (int i = 0; i < n; ++i) {
        out[i * step] = uint8_t(sum / width);
        sum += in[std::min(i + r + 1, n - 1) * step] - in[std::max(i - r, 0) * step];
    }
}

void boxBlurPlane(uint8_t* plane, int w, int h, int r) {
    if (w <= 0 || h <= 0 || r <= 0) return;
    std::vector<uint8_t> tmp(size_t(w) * h);
    // Repeated box blurs come close to a Gaussian. Rows go into tmp and columns come back, so each
    // pass ends with its result in plane.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) boxBlurLine(plane + size_t(y) * w, tmp.data() + size_t(y) * w, w, 1, r);
        for (int x = 0; x < w; ++x) boxBlurLine(tmp.data() + x, plane + x, h, w, r);
    }
}

// Weight 255 returns the foreground exactly and 0 the background; adding 127 rounds the division.
// scale is 2 for chroma, which takes the weight at the top left pixel of each 2x2 block.
void blend(uint8_t* fg, const uint8_t* bg, const std::vector<uint8_t>& mask, int w, int h, int scale) {
    const int maskW = w * scale;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int a = mask[size_t(y * scale) * maskW + size_t(x * scale)];
            uint8_t& p = fg[size_t(y) * w + x];
            p = uint8_t((p * a + bg[size_t(y) * w + x] * (255 - a) + 127) / 255);
        }
}

struct PixbufUnref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};

}  // namespace

std::vector<uint8_t> renderMask(const Region& region, int width, int height) {
    std::vector<uint8_t> mask(size_t(width) * height);
    // The edge fades over this distance on either side: 12 pixels at 1280x720, and never less than
    // 2.
    const double feather = std::max(2.0, std::min(width, height) / 60.0);
    for (const Ellipse* e : {&region.head, &region.shoulders}) {
        if (e->rx <= 0 || e->ry <= 0) continue;
        // Only the ellipse's box, widened by the feather, can be above zero.
        const int x0 = std::max(0, int(std::floor(e->cx - e->rx - feather)));
        const int x1 = std::min(width - 1, int(std::ceil(e->cx + e->rx + feather)));
        const int y0 = std::max(0, int(std::floor(e->cy - e->ry - feather)));
        const int y1 = std::min(height - 1, int(std::ceil(e->cy + e->ry + feather)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Measured at the pixel's centre. t is 0.5 on the edge, 1 from one feather inside
                // and 0 from one feather outside; the smoothstep below turns 0.5 into 128.
                const double t = std::clamp(0.5 + edgeDistance(*e, x + 0.5, y + 0.5) / (2 * feather), 0.0, 1.0);
                uint8_t& m = mask[size_t(y) * width + x];
                // The larger weight wins, so the overlap of head and shoulders shows no seam.
                m = std::max(m, uint8_t(std::lround(t * t * (3 - 2 * t) * 255)));
            }
    }
    return mask;
}

void blurPlanes(const PlanarView& p) {
    // 16 for a picture 1280 wide. Chroma planes have half the size, so half the radius covers the
    // same part of the picture.
    const int r = std::max(2, p.width / 80);
    boxBlurPlane(p.y(), p.width, p.height, r);
    boxBlurPlane(p.u(), p.width / 2, p.height / 2, std::max(1, r / 2));
    boxBlurPlane(p.v(), p.width / 2, p.height / 2, std::max(1, r / 2));
}

bool BackgroundImage::prepare(const std::string& path, int width, int height) {
    // A failure is remembered as well, so an unreadable file isn't opened again for each frame. A
    // file replaced under the same path isn't noticed.
    if (path == m_path && width == m_width && height == m_height) return m_ok;
    m_path = path;
    m_width = width;
    m_height = height;
    // Stays false through the early returns below and turns true only when the picture is
    // complete.
    m_ok = false;
    m_picture.clear();
    GError* error = nullptr;
    std::unique_ptr<GdkPixbuf, PixbufUnref> image(gdk_pixbuf_new_from_file(path.c_str(), &error));
    if (error) g_error_free(error);
    if (!image) return false;
    const int iw = gdk_pixbuf_get_width(image.get());
    const int ih = gdk_pixbuf_get_height(image.get());
    const int channels = gdk_pixbuf_get_n_channels(image.get());
    if (iw < 2 || ih < 2 || gdk_pixbuf_get_bits_per_sample(image.get()) != 8 || (channels != 3 && channels != 4))
        return false;
    // Rounded down to even, because the chroma planes hold half the width and height.
    const int cw = iw & ~1;
    const int ch = ih & ~1;
    PlanarView full;
    std::vector<uint8_t> fullData(PlanarView::bytes(cw, ch));
    full = {fullData.data(), cw, ch};
    const uint8_t* pixels = gdk_pixbuf_read_pixels(image.get());
    const int stride = gdk_pixbuf_get_rowstride(image.get());
    // GdkPixbuf keeps R, G, B(, A) in memory order, which libyuv calls RAW and ABGR.
    const int rc = channels == 3
                       ? libyuv::RAWToI420(pixels, stride, full.y(), cw, full.u(), cw / 2, full.v(), cw / 2, cw, ch)
                       : libyuv::ABGRToI420(pixels, stride, full.y(), cw, full.u(), cw / 2, full.v(), cw / 2, cw, ch);
    if (rc != 0) return false;
    // Cover: the largest centred cut of the frame's aspect, scaled to the frame.
    int cutW = cw, cutH = int((long long)cw * height / width) & ~1;
    // For a 1280x720 frame, a 1600x1200 image is cut to 1600x900. A 1920x800 one would need a
    // height of 1080, so it keeps 800 and is cut to 1422 wide.
    if (cutH > ch) {
        cutH = ch;
        cutW = int((long long)ch * width / height) & ~1;
    }
    cutW = std::max(cutW, 2);
    cutH = std::max(cutH, 2);
    // Even offsets, so that their halves address the same spot in the chroma planes.
    const int x0 = ((cw - cutW) / 2) & ~1;
    const int y0 = ((ch - cutH) / 2) & ~1;
    m_picture.resize(PlanarView::bytes(width, height));
    PlanarView out{m_picture.data(), width, height};
    // The pointers start at the cut's corner while the strides stay those of the whole image.
    libyuv::I420Scale(full.y() + size_t(y0) * cw + x0, cw, full.u() + size_t(y0 / 2) * (cw / 2) + x0 / 2, cw / 2,
                      full.v() + size_t(y0 / 2) * (cw / 2) + x0 / 2, cw / 2, cutW, cutH, out.y(), width, out.u(),
                      width / 2, out.v(), width / 2, width, height, libyuv::kFilterBox);
    m_ok = true;
    return true;
}

bool EffectRenderer::apply(const PlanarView& p, const Region& region, uint32_t effect, const std::string& path) {
    if (effect == ipc::kEffectNone || p.width < 2 || p.height < 2) return true;
    const auto mask = renderMask(region, p.width, p.height);
    const size_t ySize = size_t(p.width) * p.height;
    const size_t cSize = size_t(p.width / 2) * (p.height / 2);
    switch (effect) {
        case ipc::kEffectMaskBg:
        case ipc::kEffectMaskFr:
            for (size_t i = 0; i < ySize; ++i)
                p.y()[i] = effect == ipc::kEffectMaskFr ? mask[i] : uint8_t(255 - mask[i]);
            // 128 is neutral chroma, which leaves a grey picture. V follows U directly, so one
            // call fills both.
            std::memset(p.u(), 128, cSize * 2);
            return true;
        case ipc::kEffectBlur: {
            // Blurred in a copy, since the blend needs the sharp pixels too; the vector's memory
            // is reused from frame to frame.
            m_blurred.assign(p.data, p.data + PlanarView::bytes(p.width, p.height));
            PlanarView blurred{m_blurred.data(), p.width, p.height};
            blurPlanes(blurred);
            blend(p.y(), blurred.y(), mask, p.width, p.height, 1);
            blend(p.u(), blurred.u(), mask, p.width / 2, p.height / 2, 2);
            blend(p.v(), blurred.v(), mask, p.width / 2, p.height / 2, 2);
            return true;
        }
        case ipc::kEffectImage: {
            if (!m_background.prepare(path, p.width, p.height)) {
                // This runs for each frame, so a path is reported once and again only after
                // another one has failed.
                if (path != m_reportedPath) {
                    m_reportedPath = path;
                    std::fprintf(stderr, "[bg_mask] background image unreadable, frames pass unchanged\n");
                }
                return false;
            }
            PlanarView bg{const_cast<uint8_t*>(m_background.picture().data()), p.width, p.height};
            blend(p.y(), bg.y(), mask, p.width, p.height, 1);
            blend(p.u(), bg.u(), mask, p.width / 2, p.height / 2, 2);
            blend(p.v(), bg.v(), mask, p.width / 2, p.height / 2, 2);
            return true;
        }
        // An unknown effect leaves the picture as it is and still counts as success; false is kept
        // for an image that can't be made.
        default:
            return true;
    }
}

bool writeGeneratedBackgrounds(const std::string& folder) {
    struct Scene {
        const char* name;
        uint8_t top[3];
        uint8_t bottom[3];
    };
    // Soft vertical gradients: plain enough that the person stays the picture's subject.
    const Scene scenes[] = {{"dawn.png", {250, 200, 150}, {120, 90, 160}},
                            {"lagoon.png", {150, 210, 230}, {20, 90, 130}},
                            {"studio.png", {90, 90, 100}, {30, 30, 35}}};
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    for (const auto& scene : scenes) {
        std::unique_ptr<GdkPixbuf, PixbufUnref> picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight));
        if (!picture) return false;
        guchar* pixels = gdk_pixbuf_get_pixels(picture.get());
        const int stride = gdk_pixbuf_get_rowstride(picture.get());
        for (int y = 0; y < kHeight; ++y) {
            const double t = double(y) / (kHeight - 1);
            // Rows are found by stride, as GdkPixbuf may pad them.
            guchar* row = pixels + size_t(y) * stride;
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    row[x * 3 + c] = guchar(scene.top[c] + (scene.bottom[c] - scene.top[c]) * t + 0.5);
        }
        GError* error = nullptr;
        const std::string path = folder + "/" + scene.name;
        const bool saved = gdk_pixbuf_save(picture.get(), path.c_str(), "png", &error, nullptr);
        if (error) g_error_free(error);
        // Stops at the first failure; pictures saved before it stay in the folder.
        if (!saved) return false;
    }
    return true;
}

}  // namespace cvn::effects
