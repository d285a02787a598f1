/*
 * Makes encoded test pictures, red on the left and blue on the right. makePicture draws raw pixels
 * and passes them to the GIF writer here, to libwebp, or to gdk-pixbuf for other format names.
 * announcePictureSize takes an 8 by 8 picture and overwrites the size in its header, so the file
 * claims dimensions its pixels do not have.
 */
#include "cvn_testing/TestPictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace cvn::testing {

namespace {

struct Rgb {
    // Three bytes per pixel in the order red, green, blue, with no padding between rows.
    std::vector<uint8_t> px;
    unsigned width, height;
};

Rgb halves(unsigned w, unsigned h) {
    Rgb img{std::vector<uint8_t>(size_t(w) * h * 3), w, h};
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            uint8_t* p = &img.px[(size_t(y) * w + x) * 3];
            // Odd widths give the middle column to blue: at width 5, columns 0 and 1 are red.
            // Green keeps the zero of the vector.
            p[0] = x < w / 2 ? 255 : 0;
            p[2] = x < w / 2 ? 0 : 255;
        }
    return img;
}

// gdk-pixbuf calls this for each piece of output; TRUE tells it to go on.
gboolean append(const gchar* buf, gsize count, GError**, gpointer out) {
    auto* v = static_cast<std::vector<uint8_t>*>(out);
    v->insert(v->end(), buf, buf + count);
    return TRUE;
}

std::vector<uint8_t> withPixbuf(const Rgb& img, const char* type) {
    // The pixbuf borrows the pixels and frees nothing, so img has to outlive it.
    GdkPixbuf* pb = gdk_pixbuf_new_from_data(img.px.data(), GDK_COLORSPACE_RGB, FALSE, 8, int(img.width),
                                             int(img.height), int(img.width * 3), nullptr, nullptr);
    std::vector<uint8_t> out;
    GError* error = nullptr;
    const bool ok = gdk_pixbuf_save_to_callback(pb, append, &out, type, &error, nullptr);
    g_object_unref(pb);
    if (error) g_error_free(error);
    if (!ok) throw std::runtime_error(std::string("cannot encode ") + type);
    return out;
}

// Every pixel is its own 3-bit code and a clear code follows each pair, so the code table never grows: simple and
// valid for any decoder.
std::vector<uint8_t> gif(const Rgb& img) {
    const unsigned w = img.width, h = img.height;
    std::vector<uint8_t> out = {'G',  'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                                0x81, 0,   0};
    // Pixels use entry 0, red, and entry 1, blue; the two black ones fill the table up to four.
    const uint8_t palette[] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), palette, palette + sizeof palette);
    const uint8_t desc[] = {0x2c, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 2};
    out.insert(out.end(), desc, desc + sizeof desc);
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](unsigned code) {
        // Codes are packed from the lowest bit up. The codes 4, 0 and 1 make 4 + (1 << 6) = 0x44,
        // written as one byte, with one bit carried over.
        acc |= code << bits;
        bits += 3;
        while (bits >= 8) {
            data.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    const size_t n = size_t(w) * h;
    for (size_t i = 0; i < n; ++i) {
        // With the minimum code size of 2 given above, 4 is the clear code and 5 the end code.
        if (i % 2 == 0) put(4);
        put(img.px[i * 3] ? 0 : 1);
    }
    put(5);
    if (bits) data.push_back(uint8_t(acc));
    // Image data goes out in blocks of up to 255 bytes, each behind its length: 300 bytes become
    // 255 and 45. A length of 0 ends them.
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t len = std::min<size_t>(255, data.size() - i);
        out.push_back(uint8_t(len));
        out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + len));
    }
    out.push_back(0);
    out.push_back(0x3b);
    return out;
}

void putBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

std::vector<uint8_t> makePicture(const std::string& format, unsigned width, unsigned height) {
    const Rgb img = halves(width, height);
    if (format == "gif") return gif(img);
    if (format == "webp") {
        uint8_t* encoded = nullptr;
        const size_t n = WebPEncodeRGB(img.px.data(), int(width), int(height), int(width * 3), 90, &encoded);
        std::vector<uint8_t> out(encoded, encoded + n);
        WebPFree(encoded);
        // A failure gives size 0 and an empty vector. The throw waits until libwebp's buffer is
        // freed.
        if (!n) throw std::runtime_error("cannot encode webp");
        return out;
    }
    return withPixbuf(img, format.c_str());
}

// Formats other than the three handled here come back unchanged. JPEG and GIF hold 16-bit sizes,
// so 70000 would be written as 4464.
std::vector<uint8_t> announcePictureSize(const std::string& format, unsigned width, unsigned height) {
    std::vector<uint8_t> bytes = makePicture(format, 8, 8);
    if (format == "png") {
        // IHDR: length, type, width and height, then its CRC over type and data.
        putBe32(&bytes[16], width);
        putBe32(&bytes[20], height);
        // The sum covers 17 bytes from offset 12, 4 of type and 13 of data. It must come after
        // both writes, or decoders would reject the chunk.
        putBe32(&bytes[29], uint32_t(crc32(0, &bytes[12], 17)));
    } else if (format == "jpeg") {
        // Starts behind the opening marker and looks for a baseline or progressive frame header.
        // Marker, length and precision take 5 bytes, so height comes at 5 and width at 7, high
        // byte first.
        for (size_t i = 2; i + 9 < bytes.size(); ++i) {
            if (bytes[i] == 0xff && (bytes[i + 1] == 0xc0 || bytes[i + 1] == 0xc2)) {
                bytes[i + 5] = uint8_t(height >> 8);
                bytes[i + 6] = uint8_t(height);
                bytes[i + 7] = uint8_t(width >> 8);
                bytes[i + 8] = uint8_t(width);
                break;
            }
        }
    } else if (format == "gif") {
        // The logical screen only: the file stays whole, one small frame on a large canvas.
        bytes[6] = uint8_t(width);
        bytes[7] = uint8_t(width >> 8);
        bytes[8] = uint8_t(height);
        bytes[9] = uint8_t(height >> 8);
    }
    return bytes;
}

bool canDecodePicture(const std::string& format) {
    GSList* formats = gdk_pixbuf_get_formats();
    bool found = false;
    for (GSList* f = formats; f; f = f->next) {
        gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(f->data));
        found = found || format == name;
        g_free(name);
    }
    // Frees the list's nodes only; the formats belong to gdk-pixbuf, while each name was a copy of
    // ours.
    g_slist_free(formats);
    return found;
}

}  // namespace cvn::testing
