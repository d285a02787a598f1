// An element rendered as its window shows it: the page tells its box, the view renders what it shows, and the box
// is cut out of that picture. Both steps are asynchronous; the main thread never waits for the web process.
#include "WebKitImpl.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_cholders/Cairo.h"
#include "cvn_platform_cholders/Glib.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace cvn::uikit {

namespace {

// The state of one request, owned by whichever step is pending: renderElement releases it to onBox
// and onBox to onSnapshot, and each takes it back into a unique_ptr so that an early return frees
// it. It keeps neither the kit nor the element alive, so view() must be asked again after each
// wait.
struct RenderJob {
    WebKitKit::Impl* impl;
    std::weak_ptr<bool> alive;
    std::pair<uint64_t, int> key;
    Element* element;
    ElementPictureCallback done;
    void* param;
    double x = 0, y = 0, width = 0, height = 0;

    // The element of the job when it is still the one the job was made for, and its window's view.
    WebKitWebView* view() const {
        const auto a = alive.lock();
        // impl may be touched only after this check: the pointer no longer locks once the flag is
        // gone, and a flag set to false counts the same.
        if (!a || !*a) return nullptr;
        const auto it = impl->elements.find(key);
        // The key could by now lead to another element, so the stored address must match too; only
        // then is element dereferenced.
        if (it == impl->elements.end() || it->second.get() != element) return nullptr;
        auto* w = static_cast<WebWindow*>(element->window);
        return w && w->alive ? w->view : nullptr;
    }
    // No picture for an element that is still there; none at all for one that is gone.
    void fail() const {
        if (view()) done(param, 0, 0, nullptr);
    }
};

// Straight-alpha B, G, R, A rows of the box, cut from a premultiplied ARGB32 picture of the whole view.
std::vector<uint8_t> cutOut(cairo_surface_t* surface, double scale, const RenderJob& job, int* outW, int* outH) {
    const int sw = cairo_image_surface_get_width(surface);
    const int sh = cairo_image_surface_get_height(surface);
    // Both edges are rounded, not the size, so adjoining boxes meet: x 10.3 and width 20.4 at
    // scale 2 give 21 and 61, thus 40 columns. Clamping cuts off what sticks out of the view and
    // leaves a box wholly outside it empty.
    const int x0 = std::clamp(int(std::lround(job.x * scale)), 0, sw);
    const int y0 = std::clamp(int(std::lround(job.y * scale)), 0, sh);
    const int x1 = std::clamp(int(std::lround((job.x + job.width) * scale)), 0, sw);
    const int y1 = std::clamp(int(std::lround((job.y + job.height) * scale)), 0, sh);
    *outW = x1 - x0;
    *outH = y1 - y0;
    std::vector<uint8_t> out;
    if (*outW <= 0 || *outH <= 0) return out;
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    out.resize(size_t(*outW) * size_t(*outH) * 4);
    for (int y = 0; y < *outH; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(data + size_t(y0 + y) * size_t(stride)) + x0;
        uint8_t* dst = out.data() + size_t(y) * size_t(*outW) * 4;
        for (int x = 0; x < *outW; ++x) {
            // Cairo packs a pixel into one native-endian word with alpha on top, so the channels
            // are taken by shifts, not byte offsets.
            const uint32_t p = src[x];
            const unsigned a = p >> 24;
            // Undoes the premultiplication, rounding to nearest: c = 64 at a = 128 gives (16320 +
            // 64) / 128 = 128. Alpha 0 has no colour to recover and would divide by zero.
            auto straight = [a](unsigned c) { return uint8_t(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a)); };
            dst[x * 4] = straight(p & 0xFF);
            dst[x * 4 + 1] = straight((p >> 8) & 0xFF);
            dst[x * 4 + 2] = straight((p >> 16) & 0xFF);
            dst[x * 4 + 3] = uint8_t(a);
        }
    }
    return out;
}

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RenderJob> job(static_cast<RenderJob*>(data));
    GError* raw = nullptr;
    cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &raw);
    cholders::GErrorPtr error(raw);
    cholders::CairoSurfacePtr surface(picture);
    // The element may have gone while the snapshot was made; the job then ends without a callback.
    WebKitWebView* view = job->view();
    if (!view) return;
    if (!surface || cairo_surface_get_type(surface.get()) != CAIRO_SURFACE_TYPE_IMAGE) {
        LOGF(Log::WRN, "[uikit] element not rendered reason=\"%s\"", error ? error->message : "no picture");
        job->fail();
        return;
    }
    const int viewWidth = gtk_widget_get_allocated_width(GTK_WIDGET(view));
    // Picture pixels per widget unit: a picture 1600 wide of a view 800 wide gives 2.
    const double scale = viewWidth > 0 ? double(cairo_image_surface_get_width(surface.get())) / double(viewWidth) : 1.0;
    int width = 0, height = 0;
    const auto pixels = cutOut(surface.get(), scale, *job, &width, &height);
    if (pixels.empty()) {
        job->fail();
        return;
    }
    // The pixels are freed on return, so the callback must copy what it wants to keep.
    job->done(job->param, unsigned(width), unsigned(height), pixels.data());
}

void onBox(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RenderJob> job(static_cast<RenderJob*>(data));
    GError* raw = nullptr;
    cholders::GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
    cholders::GErrorPtr error(raw);
    WebKitWebView* view = job->view();
    if (!view) return;
    cholders::GCharPtr text(value && jsc_value_is_string(value.get()) ? jsc_value_to_string(value.get()) : nullptr);
    // The negated test also turns away NaN. A page without the box function yields null, which is
    // not a string and so fails here too.
    if (!text || std::sscanf(text.get(), "%lf,%lf,%lf,%lf", &job->x, &job->y, &job->width, &job->height) != 4 ||
        !(job->width > 0 && job->height > 0)) {
        job->fail();
        return;
    }
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 &onSnapshot, job.release());
}

}  // namespace

// False means that the callback will not come. After true it comes at most once: with a picture,
// with 0 x 0 and null on failure, or not at all when the element, its window or the kit has gone.
bool WebKitKit::renderElement(HELEMENT he, ElementPictureCallback done, void* param) {
    CVN_DCHECK_MAIN_THREAD();
    std::pair<uint64_t, int> key;
    if (!he || !done || !m_impl->keyOf(he, &key)) return false;
    auto* w = static_cast<WebWindow*>(he->window);
    if (!w || !w->alive || !w->view) return false;
    auto job = std::make_unique<RenderJob>(RenderJob{m_impl.get(), m_impl->alive, key, he, done, param});
    const std::string script =
        "window.__uikitElementBox ? window.__uikitElementBox(" + std::to_string(key.second) + ") : null";
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        &onBox, job.release());
    return true;
}

}  // namespace cvn::uikit
