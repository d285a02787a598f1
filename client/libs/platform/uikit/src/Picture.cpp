/*
 * Decodes, creates, draws, encodes and serves pictures held as reference-counted RGBA pixbufs.
 * imageLoad and imageCreate hand out an Image with one reference, and imageAddRef and imageRelease
 * move the count until the last release frees the pixbuf. gDrawImage draws onto the Graphics that
 * imagePaint lends to its painter. imageServe enters a picture in a process-wide table and returns
 * an address, from which imageServedBytes later makes a PNG. A mutex guards that table, but the
 * pixels have no lock, so painting must not overlap with reading them.
 */
#include "cvn_platform_uikit/Kit.h"

#include "cvn_platform_cholders/Glib.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cvn::uikit {

// Pixels are always 8-bit RGBA, so that raw saves and drawing have one layout; `alpha` is what the picture
// claims to its users.
struct Image {
    // Takes over the caller's reference to the pixbuf rather than adding one; imageRelease drops
    // it.
    Image(GdkPixbuf* rgba, bool usesAlpha) : pixbuf(rgba), alpha(usesAlpha) {}
    GdkPixbuf* pixbuf;
    bool alpha;
    std::atomic<int> refs{1};
};

// Borrows the picture's pixbuf without a reference, so it is valid only while the painter runs.
struct Graphics {
    GdkPixbuf* target;
};

}  // namespace cvn::uikit

namespace {

using cvn::cholders::GErrorPtr;
using cvn::cholders::GObjectPtr;

// Largest side imageCreate accepts, which also keeps its casts to int in range.
constexpr unsigned kMaxSide = 65535;

// The loader for the bytes' format, or null for any format we do not take from outside.
const char* formatOf(const uint8_t* b, unsigned n) {
    static const uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (n >= sizeof png && std::memcmp(b, png, sizeof png) == 0) return "png";
    if (n >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return "jpeg";
    if (n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) return "gif";
    // RIFF is a container that other formats such as WAV use too, so the tag at offset 8 decides;
    // bytes 4 to 7 hold a length and are skipped.
    if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0) return "webp";
    return nullptr;
}

// Asking the loader for a 0 x 0 result makes each decoder stop before it allocates the pixels.
void onSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer refused) {
    // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits and pass.
    if (width > 0 && height > 0 && uint64_t(width) * uint64_t(height) <= IMAGE_MAX_PIXELS) return;
    *static_cast<bool*>(refused) = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

HIMG adopt(GdkPixbuf* rgba, bool alpha) { return std::make_unique<cvn::uikit::Image>(rgba, alpha).release(); }

}  // namespace

// The leading bytes alone choose the loader, so a format that formatOf does not know never reaches
// a decoder. Once the parameters are accepted, every failure leaves the output null.
unsigned imageLoad(const uint8_t* bytes, unsigned size, HIMG* poutImg) {
    if (!bytes || !size || !poutImg) return GRAPHIN_BAD_PARAM;
    *poutImg = nullptr;
    const char* format = formatOf(bytes, size);
    if (!format) return GRAPHIN_FAILURE;
    GErrorPtr error;
    GError* raw = nullptr;
    // Null when this machine has no decoder for the format.
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(format, &raw));
    error.reset(raw);
    if (!loader) return GRAPHIN_FAILURE;
    bool refused = false;
    // The handler fires from inside the loader calls below and writes to this stack frame, hence
    // the disconnect before refused goes out of scope.
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &refused);
    raw = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader.get(), bytes, size, &raw);
    error.reset(raw);
    raw = nullptr;
    // Close always, so that the loader lets go of its decoder state, even after a failed write.
    ok = gdk_pixbuf_loader_close(loader.get(), ok ? &raw : nullptr) && ok;
    error.reset(raw);
    g_signal_handlers_disconnect_by_data(loader.get(), &refused);
    if (!ok || refused) return GRAPHIN_FAILURE;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) return GRAPHIN_FAILURE;
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    // The loader owns its pixbuf, so a picture with alpha needs a reference that outlasts the
    // loader. add_alpha returns a new pixbuf that is already ours, with every pixel opaque, since
    // FALSE turns no colour transparent.
    GdkPixbuf* rgba = alpha ? GDK_PIXBUF(g_object_ref(pixbuf)) : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    if (!rgba) return GRAPHIN_FAILURE;
    *poutImg = adopt(rgba, alpha);
    return GRAPHIN_OK;
}

unsigned imageCreate(HIMG* poutImg, unsigned width, unsigned height, bool withAlpha) {
    if (!poutImg) return GRAPHIN_BAD_PARAM;
    *poutImg = nullptr;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return GRAPHIN_BAD_PARAM;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, int(width), int(height));
    if (!pixbuf) return GRAPHIN_FAILURE;
    // A new pixbuf's memory is not initialised. The fill word is read as RGBA, so a picture
    // without alpha starts opaque black; its alpha bytes exist all the same and count when it is
    // drawn.
    gdk_pixbuf_fill(pixbuf, withAlpha ? 0x00000000u : 0x000000ffu);
    *poutImg = adopt(pixbuf, withAlpha);
    return GRAPHIN_OK;
}

unsigned imageGetInfo(HIMG himg, unsigned* width, unsigned* height, bool* usesAlpha) {
    if (!himg) return GRAPHIN_BAD_PARAM;
    if (width) *width = unsigned(gdk_pixbuf_get_width(himg->pixbuf));
    if (height) *height = unsigned(gdk_pixbuf_get_height(himg->pixbuf));
    if (usesAlpha) *usesAlpha = himg->alpha;
    return GRAPHIN_OK;
}

unsigned imagePaint(HIMG himg, image_paint_function pPainter, void* prm) {
    if (!himg || !pPainter) return GRAPHIN_BAD_PARAM;
    cvn::uikit::Graphics gfx{himg->pixbuf};
    pPainter(prm, &gfx, unsigned(gdk_pixbuf_get_width(himg->pixbuf)), unsigned(gdk_pixbuf_get_height(himg->pixbuf)));
    return GRAPHIN_OK;
}

// Scales a source rectangle to w x h at (x, y) and blends it over the target. A zero iw or ih
// selects the whole picture, whatever ix and iy say.
unsigned gDrawImage(HGFX hgfx, HIMG himg, int x, int y, unsigned w, unsigned h, unsigned ix, unsigned iy, unsigned iw,
                    unsigned ih) {
    if (!hgfx || !himg || w == 0 || h == 0) return GRAPHIN_BAD_PARAM;
    const unsigned sw = unsigned(gdk_pixbuf_get_width(himg->pixbuf));
    const unsigned sh = unsigned(gdk_pixbuf_get_height(himg->pixbuf));
    if (iw == 0 || ih == 0) {
        ix = iy = 0;
        iw = sw;
        ih = sh;
    }
    // Subtractions, because ix + iw could wrap around; ix < sw is tested first, so sw - ix cannot
    // wrap either.
    if (ix >= sw || iy >= sh || iw > sw - ix || ih > sh - iy) return GRAPHIN_BAD_PARAM;
    // Only the part of the destination that lies inside the target is drawn.
    const long tw = gdk_pixbuf_get_width(hgfx->target);
    const long th = gdk_pixbuf_get_height(hgfx->target);
    const long left = std::max<long>(x, 0), top = std::max<long>(y, 0);
    const long right = std::min<long>(long(x) + long(w), tw), bottom = std::min<long>(long(y) + long(h), th);
    if (left >= right || top >= bottom) return GRAPHIN_OK;
    // The sub-pixbuf shares the picture's pixels without copying, and its edges keep the bilinear
    // filter from mixing in neighbours outside the chosen part.
    GObjectPtr<GdkPixbuf> area(gdk_pixbuf_new_subpixbuf(himg->pixbuf, int(ix), int(iy), int(iw), int(ih)));
    if (!area) return GRAPHIN_FAILURE;
    // Offset and scale describe the unclipped placement, so clipping does not shift the picture:
    // 100 columns drawn 50 wide at x = -10 give left 0, right 40 and scale 0.5, and target column
    // 0 shows source column 20.
    gdk_pixbuf_composite(area.get(), hgfx->target, int(left), int(top), int(right - left), int(bottom - top), x, y,
                         double(w) / iw, double(h) / ih, GDK_INTERP_BILINEAR, 255);
    return GRAPHIN_OK;
}

namespace {

gboolean appendBytes(const gchar* buf, gsize count, GError**, gpointer out) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(out);
    bytes->insert(bytes->end(), reinterpret_cast<const uint8_t*>(buf), reinterpret_cast<const uint8_t*>(buf) + count);
    return TRUE;
}

// JPEG has no alpha, so the colour bytes are copied to an RGB pixbuf and alpha is dropped without
// blending: half-transparent red comes out as full red.
bool encodeJpeg(GdkPixbuf* rgba, unsigned quality, std::vector<uint8_t>& out) {
    const int w = gdk_pixbuf_get_width(rgba);
    const int h = gdk_pixbuf_get_height(rgba);
    GObjectPtr<GdkPixbuf> rgb(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h));
    if (!rgb) return false;
    const int inStride = gdk_pixbuf_get_rowstride(rgba);
    const int outStride = gdk_pixbuf_get_rowstride(rgb.get());
    const guchar* in = gdk_pixbuf_read_pixels(rgba);
    guchar* px = gdk_pixbuf_get_pixels(rgb.get());
    // Rows can be padded, so each side steps by its own stride instead of by width times pixel
    // size.
    for (int y = 0; y < h; ++y) {
        const guchar* src = in + size_t(y) * inStride;
        guchar* dst = px + size_t(y) * outStride;
        for (int x = 0; x < w; ++x) std::memcpy(dst + x * 3, src + x * 4, 3);
    }
    // A quality outside 1 to 100, 0 included, becomes 85.
    const std::string q = std::to_string(quality >= 1 && quality <= 100 ? quality : 85u);
    GError* raw = nullptr;
    const bool ok =
        gdk_pixbuf_save_to_callback(rgb.get(), appendBytes, &out, "jpeg", &raw, "quality", q.c_str(), nullptr);
    GErrorPtr error(raw);
    return ok;
}

}  // namespace

namespace {

bool encodePng(GdkPixbuf* rgba, std::vector<uint8_t>& out) {
    GError* raw = nullptr;
    const bool ok = gdk_pixbuf_save_to_callback(rgba, appendBytes, &out, "png", &raw, nullptr);
    GErrorPtr error(raw);
    return ok;
}

const std::string kServedPrefix = "this://app/.uikit-picture/";

// Served pictures by address, each with one reference of ours; entries only we hold are dropped.
struct Served {
    Utils::Mutex mutex;
    std::map<uint64_t, HIMG> byId GUARDED_BY(mutex);
    std::map<HIMG, uint64_t> ids GUARDED_BY(mutex);
    uint64_t next GUARDED_BY(mutex) = 1;

    // A count of 1 means that only the table holds the picture. Nobody can raise it meanwhile,
    // since the table gives out its pictures only under this mutex.
    void sweep() REQUIRES(mutex) {
        for (auto it = byId.begin(); it != byId.end();) {
            if (it->second->refs.load(std::memory_order_acquire) > 1) {
                ++it;
                continue;
            }
            ids.erase(it->second);
            imageRelease(it->second);
            it = byId.erase(it);
        }
    }
};
Served& served() {
    static Served* s = new Served();  // pictures may be served until the process ends
    return *s;
}

}  // namespace

unsigned imageServe(HIMG himg, std::string* url) {
    if (!himg || !url) return GRAPHIN_BAD_PARAM;
    Served& s = served();
    Utils::LockGuard lock(s.mutex);
    s.sweep();
    // A picture already served keeps its id and address; next moves on only when the entry is new.
    auto [it, added] = s.ids.emplace(himg, s.next);
    if (added) {
        imageAddRef(himg);
        s.byId.emplace(s.next++, himg);
    }
    *url = kServedPrefix + std::to_string(it->second) + ".png";
    return GRAPHIN_OK;
}

bool imageServedBytes(const std::string& url, std::string* png) {
    if (!png || url.rfind(kServedPrefix, 0) != 0) return false;
    const std::string name = url.substr(kServedPrefix.size());
    char* end = nullptr;
    const uint64_t id = std::strtoull(name.c_str(), &end, 10);
    // Exactly .png must follow the digits: 12.png gives 12, and 12x.png is turned away. A bare
    // .png reads as id 0, which finds nothing because ids start at 1.
    if (!end || std::string(end) != ".png") return false;
    HIMG img = nullptr;
    {
        Served& s = served();
        Utils::LockGuard lock(s.mutex);
        s.sweep();
        auto it = s.byId.find(id);
        if (it == s.byId.end()) return false;
        img = it->second;
        // This reference lets the slow encoding run outside the lock, even if other holders
        // release the picture meanwhile.
        imageAddRef(img);
    }
    std::vector<uint8_t> bytes;
    const bool ok = encodePng(img->pixbuf, bytes);
    imageRelease(img);
    if (!ok) return false;
    png->assign(bytes.begin(), bytes.end());
    return true;
}

// The writer gets the whole result in one call, in a buffer that ends with this function. When it
// returns false, the save counts as failed.
unsigned imageSave(HIMG himg, image_write_function pfn, void* prm, unsigned encoding, unsigned quality) {
    if (!himg || !pfn) return GRAPHIN_BAD_PARAM;
    std::vector<uint8_t> out;
    if (encoding == IMAGE_ENCODING_RAW) {
        const int w = gdk_pixbuf_get_width(himg->pixbuf);
        const int h = gdk_pixbuf_get_height(himg->pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(himg->pixbuf);
        const guchar* px = gdk_pixbuf_read_pixels(himg->pixbuf);
        out.resize(size_t(w) * size_t(h) * 4);
        for (int y = 0; y < h; ++y) std::memcpy(out.data() + size_t(y) * w * 4, px + size_t(y) * stride, size_t(w) * 4);
    } else if (encoding == IMAGE_ENCODING_JPG) {
        if (!encodeJpeg(himg->pixbuf, quality, out)) return GRAPHIN_FAILURE;
    } else if (encoding == IMAGE_ENCODING_PNG) {
        if (!encodePng(himg->pixbuf, out)) return GRAPHIN_FAILURE;
    } else {
        return GRAPHIN_FAILURE;
    }
    return pfn(prm, out.data(), unsigned(out.size())) ? GRAPHIN_OK : GRAPHIN_FAILURE;
}

unsigned imageAddRef(HIMG himg) {
    if (!himg) return GRAPHIN_BAD_PARAM;
    himg->refs.fetch_add(1, std::memory_order_relaxed);
    return GRAPHIN_OK;
}

unsigned imageRelease(HIMG himg) {
    if (!himg) return GRAPHIN_BAD_PARAM;
    // fetch_sub returns the count before the subtraction, so 1 marks the last holder. The
    // acquire-release order makes other threads' earlier work on the picture visible before it is
    // freed.
    if (himg->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return GRAPHIN_OK;
    std::unique_ptr<cvn::uikit::Image> image(himg);
    g_object_unref(image->pixbuf);
    return GRAPHIN_OK;
}
