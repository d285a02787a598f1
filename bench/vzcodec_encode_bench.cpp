// The screen encoder on 1920 x 1080 desktop frames drawn with cairo and Pango, next to libvpx VP8 in real-time
// screen-content mode on one thread (frames converted to I420 before timing). Full frames: the first putImage of
// a fresh encoder against VP8 key frames; a typical update (a few percent changed): putImage of the changed area
// against a VP8 delta frame. The goal is 40 ms a frame, the capture tick.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <libyuv.h>
#include <pango/pangocairo.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>
#include "BenchSupport.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "cvn_vzcodec/ScreenEncoder.h"

namespace {

const cvn::bench::Peer kPeer("libvpx VP8 in real-time screen-content mode on one thread");

// Both sides are even, so the I420 chroma planes are exactly 960 x 540 and the halved strides lose
// no column or row.
constexpr int kW = 1920;
constexpr int kH = 1080;

// One picture in two forms: 32-bit pixels in rows of kW without padding for the screen encoder,
// and I420 planes for VP8. Code that changes px must convert again, or the two encoders get
// different pictures.
struct Frame {
    std::vector<uint32_t> px;
    std::vector<uint8_t> y, u, v;
};

// Places the text's top left corner, not its baseline, at x, y. The layout and the font
// description are owned here and released on each call.
void text(cairo_t* cr, const char* font, double x, double y, const char* s) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, s, -1);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
}

void rect(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b) {
    cairo_set_source_rgb(cr, r, g, b);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// Window frames, menus, text at several sizes, flat controls, a gradient and a photo-like tenth of the screen.
Frame drawFrame(int variant) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    cairo_t* cr = cairo_create(s);
    cairo_pattern_t* grad = cairo_pattern_create_linear(0, 0, 0, kH);
    cairo_pattern_add_color_stop_rgb(grad, 0, 0.16, 0.32, 0.55);
    cairo_pattern_add_color_stop_rgb(grad, 1, 0.05, 0.10, 0.25);
    cairo_set_source(cr, grad);
    cairo_paint(cr);
    cairo_pattern_destroy(grad);
    rect(cr, 0, 0, kW, 28, 0.94, 0.94, 0.94);
    const char* menus[] = {"File", "Edit", "View", "Insert", "Format", "Tools", "Window", "Help"};
    for (int i = 0; i < 8; ++i) text(cr, "Sans 10", 12 + i * 70, 5, menus[i]);
    for (int w = 0; w < 2; ++w) {
        const double x = 60 + w * 900, y = 70 + w * 40;
        rect(cr, x, y, 840, 900, 1, 1, 1);
        rect(cr, x, y, 840, 32, 0.85, 0.87, 0.9);
        text(cr, "Sans Bold 11", x + 12, y + 7, w == 0 ? "Quarterly report - Editor" : "Inbox - Mail");
        for (int line = 0; line < 40; ++line) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "Line %d: the quick brown fox jumps over the lazy dog %d times, again.",
                          line, line * 7 + variant);
            text(cr, line % 9 == 0 ? "Serif 16" : (line % 4 == 0 ? "Sans 12" : "Sans 9"), x + 16, y + 44 + line * 20,
                 buf);
        }
        for (int b = 0; b < 5; ++b) {
            rect(cr, x + 20 + b * 110, y + 860, 96, 28, 0.9, 0.91, 0.93);
            text(cr, "Sans 9", x + 36 + b * 110, y + 866, "Button");
        }
    }
    rect(cr, 200, 30, 220, 260, 0.98, 0.98, 0.98);  // an open menu
    for (int i = 0; i < 10; ++i) text(cr, "Sans 10", 214, 40 + i * 24, "Menu entry with text");
    cairo_destroy(cr);
    // Cairo may still hold drawing back; the flush has to come before the pixels are read
    // directly.
    cairo_surface_flush(s);
    Frame f;
    f.px.resize(static_cast<size_t>(kW) * kH);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // Cairo chooses the row stride, which may be more than kW * 4, so rows are copied one at a
    // time. The data belongs to the surface, which must live until the copy is done.
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < kH; ++y)
        std::memcpy(f.px.data() + static_cast<size_t>(y) * kW, data + static_cast<size_t>(y) * stride, kW * 4);
    cairo_surface_destroy(s);
    // A photo-like textured tenth of the screen.
    std::mt19937 rng(5);
    for (int y = 600; y < 600 + 324; ++y)
        for (int x = 1400; x < 1400 + 640; ++x) {
            // The waves give 60 to 180 and the noise adds 0 to 23, so c stays within 60 to 203 and
            // the blue term, 200 - c * 2 / 3, cannot wrap below zero. For c = 120 the pixel is
            // 0xFF786478.
            const double v = 120 + 60 * std::sin(x / 13.0) * std::cos(y / 17.0) + static_cast<double>(rng() % 24);
            const auto c = static_cast<uint32_t>(std::min(255.0, std::max(0.0, v)));
            f.px[static_cast<size_t>(y) * kW + x] = 0xFF000000u | c << 16 | (c * 5 / 6) << 8 | (200 - c * 2 / 3);
        }
    f.y.resize(static_cast<size_t>(kW) * kH);
    f.u.resize(static_cast<size_t>(kW / 2) * (kH / 2));
    f.v.resize(f.u.size());
    // Converting here, after the last pixel is written, keeps the conversion out of what
    // Vp8::encode does.
    libyuv::ARGBToI420(reinterpret_cast<const uint8_t*>(f.px.data()), kW * 4, f.y.data(), kW, f.u.data(), kW / 2,
                       f.v.data(), kW / 2, kW, kH);
    return f;
}

// Three variants, drawn on the first call and kept to the program's end, so references to them
// stay valid in every benchmark.
const std::vector<Frame>& frames() {
    static const std::vector<Frame> f = [] {
        std::vector<Frame> v;
        for (int i = 0; i < 3; ++i) v.push_back(drawFrame(i));
        return v;
    }();
    return f;
}

// The same desktop with a few percent changed: a typed line and a tooltip.
const Frame& updated() {
    static const Frame f = [] {
        Frame u = drawFrame(0);
        const Frame& base = frames()[0];
        std::vector<uint32_t> px = base.px;
        // Each row of the band takes the picture from 20 rows further down, one line of text, so
        // the text moves up a line. Reading from u.px and writing to px keeps rows already moved
        // from being read again.
        for (int y = 300; y < 340; ++y)
            for (int x = 76; x < 876; ++x)
                px[static_cast<size_t>(y) * kW + x] = u.px[static_cast<size_t>(y + 20) * kW + x];
        // With the band of 800 x 40, this 300 x 60 box brings the area touched to 50,000 pixels,
        // about 2.4 percent of the screen.
        for (int y = 500; y < 560; ++y)
            for (int x = 1000; x < 1300; ++x) px[static_cast<size_t>(y) * kW + x] = 0xFFFFFFE0u;
        u.px = px;
        // The planes still hold the unchanged drawing until this conversion; without it VP8 would
        // get a delta frame with nothing new.
        libyuv::ARGBToI420(reinterpret_cast<const uint8_t*>(u.px.data()), kW * 4, u.y.data(), kW, u.u.data(), kW / 2,
                           u.v.data(), kW / 2, kW, kH);
        return u;
    }();
    return f;
}

// Holds a global setting of the encoder at 5 for one benchmark and puts the old value back. The
// initialiser of saved runs before the constructor's body, so it reads the value from before the
// change. Declared ahead of the encoder, the pin outlives it.
struct ModePin {
    int saved = vz::VZC_IsBlockChangedV;
    ModePin() { vz::VZC_IsBlockChangedV = 5; }
    ~ModePin() { vz::VZC_IsBlockChangedV = saved; }
};

void BM_VzFullFrame(benchmark::State& state) {
    ModePin pin;
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new encoder for each iteration has no earlier picture to compare with, so every
        // putImage is a first one.
        auto enc = vz::createScreenEncoder([] { return uint64_t{0}; });
        enc->setResolution(kW, kH);
        const Frame& f = frames()[i++ % frames().size()];
        state.ResumeTiming();
        enc->putImage(reinterpret_cast<const unsigned char*>(f.px.data()), kW * 4, vz::Rect{});
        state.PauseTiming();
        // Blocks are collected with the clock stopped and count only towards bytes_per_frame.
        int id = 0;
        std::vector<unsigned char> data;
        while (enc->getBlock(id, data)) bytes += data.size();
        state.ResumeTiming();
    }
    state.counters["bytes_per_frame"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

void BM_VzUpdate(benchmark::State& state) {
    ModePin pin;
    auto enc = vz::createScreenEncoder([] { return uint64_t{0}; });
    enc->setResolution(kW, kH);
    const Frame& base = frames()[0];
    const Frame& next = updated();
    int id = 0;
    std::vector<unsigned char> data;
    size_t bytes = 0;
    bool flip = false;
    // The base picture goes in and its blocks are drained before the loop, so the first timed
    // putImage is already an update and the full frame's bytes are not counted.
    enc->putImage(reinterpret_cast<const unsigned char*>(base.px.data()), kW * 4, vz::Rect{});
    while (enc->getBlock(id, data)) {
    }
    for (auto _ : state) {
        // Going back and forth between the two pictures changes the same pixels each time;
        // repeating one picture would leave nothing to encode after the first iteration.
        const Frame& f = flip ? base : next;
        flip = !flip;
        // Read as x, y, width and height, the area spans 64 to 1312 and 288 to 576, which encloses
        // both changes made in updated().
        enc->putImage(reinterpret_cast<const unsigned char*>(f.px.data()), kW * 4, vz::Rect{64, 288, 1248, 288});
        state.PauseTiming();
        while (enc->getBlock(id, data)) bytes += data.size();
        state.ResumeTiming();
    }
    state.counters["bytes_per_frame"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

struct Vp8 {
    vpx_codec_ctx_t codec{};
    vpx_image_t image{};
    Vp8() {
        vpx_codec_enc_cfg_t cfg;
        vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg, 0);
        cfg.g_w = kW;
        cfg.g_h = kH;
        cfg.g_threads = 1;
        cfg.rc_end_usage = VPX_CBR;
        cfg.rc_target_bitrate = 4000;
        // Without lookahead the packet of a frame comes out of the same encode call, so its time
        // and bytes belong to that frame.
        cfg.g_lag_in_frames = 0;
        cfg.g_error_resilient = 0;
        if (vpx_codec_enc_init(&codec, vpx_codec_vp8_cx(), &cfg, 0) != VPX_CODEC_OK) std::abort();
        vpx_codec_control(&codec, VP8E_SET_CPUUSED, -6);
        vpx_codec_control(&codec, VP8E_SET_SCREEN_CONTENT_MODE, 1);
        vpx_img_wrap(&image, VPX_IMG_FMT_I420, kW, kH, 1, nullptr);
    }
    // A wrap without data allocates an image of its own, which encode points away from: it is still ours to free.
    ~Vp8() {
        vpx_img_free(&image);
        vpx_codec_destroy(&codec);
    }
    // Points the image at the frame's own planes, which spares copying about 3.1 MB inside the
    // timed call. The pts must grow with every call on one encoder; a failed encode ends the
    // program.
    size_t encode(const Frame& f, vpx_codec_pts_t pts, vpx_enc_frame_flags_t flags) {
        image.planes[VPX_PLANE_Y] = const_cast<uint8_t*>(f.y.data());
        image.planes[VPX_PLANE_U] = const_cast<uint8_t*>(f.u.data());
        image.planes[VPX_PLANE_V] = const_cast<uint8_t*>(f.v.data());
        image.stride[VPX_PLANE_Y] = kW;
        image.stride[VPX_PLANE_U] = kW / 2;
        image.stride[VPX_PLANE_V] = kW / 2;
        if (vpx_codec_encode(&codec, &image, pts, 1, flags, VPX_DL_REALTIME) != VPX_CODEC_OK) std::abort();
        size_t bytes = 0;
        // A null iterator starts at the first packet of this call. Packets of other kinds carry no
        // picture data and are left out of the sum.
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec, &iter))
            if (pkt->kind == VPX_CODEC_CX_FRAME_PKT) bytes += pkt->data.frame.sz;
        return bytes;
    }
};

void BM_Vp8KeyFrame(benchmark::State& state) {
    Vp8 vp8;
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        // One encoder serves all iterations, and the forced key frame keeps each picture from
        // being predicted from the one before. i picks the picture and is also the growing pts.
        bytes += vp8.encode(frames()[i % frames().size()], static_cast<vpx_codec_pts_t>(i), VPX_EFLAG_FORCE_KF);
        ++i;
    }
    state.counters["bytes_per_frame"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

void BM_Vp8DeltaFrame(benchmark::State& state) {
    Vp8 vp8;
    vpx_codec_pts_t pts = 0;
    // This key frame, neither timed nor counted, gives the first delta frame its reference. The
    // loop then starts with updated(), the same order as in BM_VzUpdate.
    vp8.encode(frames()[0], pts++, VPX_EFLAG_FORCE_KF);
    bool flip = false;
    size_t bytes = 0;
    for (auto _ : state) {
        bytes += vp8.encode(flip ? frames()[0] : updated(), pts++, 0);
        flip = !flip;
    }
    state.counters["bytes_per_frame"] =
        benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

// Wall time rather than the main thread's CPU time, so work an encoder does on other threads would
// count too.
BENCHMARK(BM_VzFullFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Vp8KeyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VzUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Vp8DeltaFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    // The names repeat those of the benchmark functions; renaming one means changing it here as
    // well.
    cvn::bench::printTimeRatio(figures, "screen encoder/VP8 full frame", "BM_VzFullFrame", "BM_Vp8KeyFrame");
    cvn::bench::printTimeRatio(figures, "screen encoder/VP8 update", "BM_VzUpdate", "BM_Vp8DeltaFrame");
    return 0;
}
