/*
 * Draws test pictures in I420, converts them to the layouts a camera delivers, and reads the drawn
 * numbers back. Draw lays down a moving gradient with a box and noise, then the face if one is
 * set, and last two rows of bit blocks holding the counter and the mark. The read functions
 * average the middle of each block, so they still work on pictures that went through a lossy
 * codec. The noise state carries over from picture to picture, so equal output needs the same
 * seed, size and sequence of draws.
 */
#include "cvn_platform_camera_synthetic/SyntheticScene.h"

#include <jpeglib.h>
#include <libyuv.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace camera::synthetic {

namespace {

// The pictures are drawn at every frame of a running camera, in sanitized test builds too: the loops keep their
// planes' pointers and strides instead of asking the buffer at each pixel.
void drawBits(mediakit::I420Buffer& picture, int row, uint16_t bits) {
    constexpr int kBlock = SyntheticScene::kBlock;
    uint8_t* const luma = picture.MutableDataY();
    const int strideY = picture.StrideY();
    for (int bit = 0; bit < 16; ++bit) {
        // The highest bit is leftmost: 0x8001 lights only the first and last block. 235 and 16 are
        // white and black in limited-range video, the widest contrast for reading back.
        const uint8_t level = (bits >> (15 - bit)) & 1 ? 235 : 16;
        for (int y = row * kBlock; y < (row + 1) * kBlock; ++y)
            std::fill_n(luma + y * strideY + bit * kBlock, kBlock, level);
    }
    uint8_t* const u = picture.MutableDataU();
    uint8_t* const v = picture.MutableDataV();
    // Chroma has half the resolution, so 8 * kBlock samples span all sixteen blocks. The neutral
    // value 128 makes them grey whatever the scene's colours.
    for (int y = row * kBlock / 2; y < (row + 1) * kBlock / 2; ++y) {
        std::fill_n(u + y * picture.StrideU(), 8 * kBlock, uint8_t(128));
        std::fill_n(v + y * picture.StrideV(), 8 * kBlock, uint8_t(128));
    }
}

// Rebuilds the number from the highest bit down. A result lies between 0 and 65535, so -1 cannot
// be mistaken for one.
int readBits(const mediakit::I420Buffer& picture, int row) {
    if (picture.width() < SyntheticScene::kMinWidth || picture.height() < SyntheticScene::kMinHeight) return -1;
    int value = 0;
    for (int bit = 0; bit < 16; ++bit) {
        int sum = 0;
        int count = 0;
        // The inner half of the block, away from edges the codec blurs.
        for (int y = row * SyntheticScene::kBlock + 4; y < (row + 1) * SyntheticScene::kBlock - 4; ++y)
            for (int x = bit * SyntheticScene::kBlock + 4; x < (bit + 1) * SyntheticScene::kBlock - 4; ++x) {
                sum += picture.DataY()[y * picture.StrideY() + x];
                ++count;
            }
        // The mean covers 64 pixels. A light block blurred to 220 reads as 1 and a dark one at 40
        // as 0, while 120 is undecided and rejects the whole row.
        const int mean = sum / count;
        if (mean > 170) {
            value = value << 1 | 1;
        } else if (mean < 80) {
            value = value << 1;
        } else {
            return -1;
        }
    }
    return value;
}

// Fills the ellipse centred at (cx, cy) with half-axes rx, ry: luma at full resolution, chroma (when given) at half.
void fillEllipse(mediakit::I420Buffer& p, int cx, int cy, int rx, int ry, uint8_t luma, int u = -1, int v = -1) {
    // Small faces round some features down to a zero half-axis; those are not drawn.
    if (rx <= 0 || ry <= 0) return;
    // The ellipse equation is multiplied out to avoid division. Half-axes of 1000 already give a
    // product of 10^12, too large for 32 bits.
    const long long rx2 = (long long)rx * rx;
    const long long ry2 = (long long)ry * ry;
    auto inside = [&](int x, int y) {
        const long long dx = x - cx;
        const long long dy = y - cy;
        return dx * dx * ry2 + dy * dy * rx2 <= rx2 * ry2;
    };
    for (int y = std::max(0, cy - ry); y <= std::min(p.height() - 1, cy + ry); ++y)
        for (int x = std::max(0, cx - rx); x <= std::min(p.width() - 1, cx + rx); ++x)
            if (inside(x, y)) p.MutableDataY()[y * p.StrideY() + x] = luma;
    // Without chroma values the colour underneath stays, which is how eyes and mouth keep the
    // skin's.
    if (u < 0) return;
    for (int y = std::max(0, (cy - ry) / 2); y <= std::min(p.ChromaHeight() - 1, (cy + ry) / 2); ++y)
        for (int x = std::max(0, (cx - rx) / 2); x <= std::min(p.ChromaWidth() - 1, (cx + rx) / 2); ++x)
            if (inside(x * 2, y * 2)) {
                p.MutableDataU()[y * p.StrideU() + x] = uint8_t(u);
                p.MutableDataV()[y * p.StrideV() + x] = uint8_t(v);
            }
}

// Changes luma only. The end edges are exclusive and the rectangle is clipped to the picture.
void fillRect(mediakit::I420Buffer& p, int x0, int y0, int w, int h, uint8_t luma) {
    for (int y = std::max(0, y0); y < std::min(p.height(), y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(p.width(), x0 + w); ++x)
            p.MutableDataY()[y * p.StrideY() + x] = luma;
}

void drawFace(mediakit::I420Buffer& p, const SyntheticScene::Face& f) {
    // All parts scale with the size. At 200 the skin has half-axes 66 and 100, the eyes sit 36 to
    // each side and 20 above the centre, and the brows are 32 by 6. The skin is drawn first
    // because the rest lies on it.
    const int s = f.size;
    fillEllipse(p, f.x, f.y, s / 3, s / 2, 200, 110, 150);  // skin
    const int eyeY = f.y - s / 10;
    const int eyeDx = s * 18 / 100;
    for (int side : {-1, 1}) {
        // The minimum of 1 keeps a brow visible on faces under 34 pixels, where 3 percent rounds
        // to zero.
        fillRect(p, f.x + side * eyeDx - s * 8 / 100, eyeY - s * 12 / 100, s * 16 / 100, std::max(1, s * 3 / 100), 45);
        fillEllipse(p, f.x + side * eyeDx, eyeY, s * 6 / 100, s * 4 / 100, 30);
    }
    fillEllipse(p, f.x, f.y + s / 4, s * 15 / 100, s * 3 / 100, 60);  // mouth
}

std::vector<uint8_t> packed(const mediakit::I420Buffer& p, size_t stride, bool uyvy) {
    const size_t tight = size_t(p.width()) * 2;
    if (stride == 0) stride = tight;
    if (stride < tight) throw std::invalid_argument("stride below the row");
    // The converter writes only the pixels of each row, so the fill value remains in the padding:
    // 640 pixels at stride 1296 leave 16 such bytes per row.
    std::vector<uint8_t> out(stride * size_t(p.height()), 0xEE);
    auto convert = uyvy ? libyuv::I420ToUYVY : libyuv::I420ToYUY2;
    convert(p.DataY(), p.StrideY(), p.DataU(), p.StrideU(), p.DataV(), p.StrideV(), out.data(), int(stride), p.width(),
            p.height());
    return out;
}

}  // namespace

// The lowest seed bit is forced on, so seeds 2 and 3 give the same noise. Sizes must be even
// because chroma is halved, and at least 256x32 to hold both rows of blocks.
SyntheticScene::SyntheticScene(int width, int height, uint16_t mark, uint32_t seed)
    : m_width(width), m_height(height), m_mark(mark), m_noise(seed | 1) {
    if (width < kMinWidth || height < kMinHeight || width % 2 != 0 || height % 2 != 0)
        throw std::invalid_argument("SyntheticScene: size too small or odd");
}

std::shared_ptr<mediakit::I420Buffer> SyntheticScene::Draw(uint32_t counter, std::optional<uint16_t> shown) {
    auto picture = mediakit::I420Buffer::Create(m_width, m_height);
    // The gradient moves 4 pixels a picture and the box 6, each wrapping at the width: at 640 the
    // gradient repeats after 160 pictures. The box is cut off at the right edge before it
    // reappears at the left.
    const int shift = int(counter * 4 % uint32_t(m_width));
    // A diagonal gradient sliding right with a bright square crossing it.
    const int boxX = int(counter * 6 % uint32_t(m_width));
    const int boxY = m_height / 3;
    const int width = m_width;
    const int height = m_height;
    const int boxW = width / 8;
    const int boxH = height / 6;
    uint8_t* const luma = picture->MutableDataY();
    const int strideY = picture->StrideY();
    uint32_t noise = m_noise;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = luma + y * strideY;
        const bool boxRow = y >= boxY && y < boxY + boxH;
        for (int x = 0; x < width; ++x) {
            // The gradient runs from 40 to 189 and the box is 210, so with noise of -4 to 3 the
            // luma stays between 36 and 213.
            int v = boxRow && x >= boxX && x < boxX + boxW ? 210 : 40 + ((x + shift + y) % 256) * 150 / 256;
            noise = noise * 1664525u + 1013904223u;
            // The top three bits are used because the low bits of such a generator repeat after
            // short periods.
            v += int(noise >> 29) - 4;  // sensor noise of a few levels
            row[x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    m_noise = noise;
    uint8_t* const uPlane = picture->MutableDataU();
    uint8_t* const vPlane = picture->MutableDataV();
    const int strideU = picture->StrideU();
    const int strideV = picture->StrideV();
    const int chromaWidth = picture->ChromaWidth();
    // U changes along a row only, V down the picture only.
    for (int x = 0; x < chromaWidth; ++x) uPlane[x] = uint8_t(96 + (x + shift / 2) % 64);
    for (int y = 0; y < picture->ChromaHeight(); ++y) {
        // The first row, computed above, is the source for the others. U lies between 96 and 159,
        // V between 97 and 160.
        if (y > 0) std::copy_n(uPlane, chromaWidth, uPlane + y * strideU);
        std::fill_n(vPlane + y * strideV, chromaWidth, uint8_t(160 - y % 64));
    }
    if (m_face && m_face->size > 0) drawFace(*picture, *m_face);
    // The blocks go on last, so neither the scene nor a face can cover them. The counter is cut to
    // 16 bits: 65537 shows as 1.
    drawBits(*picture, 0, shown.value_or(uint16_t(counter)));
    drawBits(*picture, 1, m_mark);
    return picture;
}

std::vector<uint8_t> SyntheticScene::ToYuyv(const mediakit::I420Buffer& picture, size_t stride) {
    return packed(picture, stride, false);
}

std::vector<uint8_t> SyntheticScene::ToUyvy(const mediakit::I420Buffer& picture, size_t stride) {
    return packed(picture, stride, true);
}

std::vector<uint8_t> SyntheticScene::ToNv12(const mediakit::I420Buffer& p) {
    const size_t ySize = size_t(p.width()) * size_t(p.height());
    // The Y plane is followed by one plane of interleaved U and V: 640x480 takes 307200 + 153600
    // bytes.
    std::vector<uint8_t> out(ySize + size_t(p.ChromaWidth()) * 2 * size_t(p.ChromaHeight()));
    libyuv::I420ToNV12(p.DataY(), p.StrideY(), p.DataU(), p.StrideU(), p.DataV(), p.StrideV(), out.data(), p.width(),
                       out.data() + ySize, p.ChromaWidth() * 2, p.width(), p.height());
    return out;
}

std::vector<uint8_t> SyntheticScene::ToMjpeg(const mediakit::I420Buffer& p, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer, libjpeg allocates one and enlarges it as needed.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(p.width());
    cinfo.image_height = JDIMENSION(p.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    // The defaults depend on the input colour space, so that is set first. They also reset the
    // quality, which is why it follows.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const int width = p.width();
    std::vector<uint8_t> line(size_t(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        const uint8_t* const yRow = p.DataY() + y * p.StrideY();
        // The encoder takes full YCbCr triplets, so each chroma sample is repeated over two
        // columns and two rows: luma row 5 uses chroma row 2.
        const uint8_t* const uRow = p.DataU() + (y / 2) * p.StrideU();
        const uint8_t* const vRow = p.DataV() + (y / 2) * p.StrideV();
        uint8_t* out = line.data();
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = yRow[x];
            out[1] = uRow[x / 2];
            out[2] = vRow[x / 2];
        }
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Flushes the last data and settles buffer and size, so it has to come before the copy.
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    // The memory destination's buffer belongs to the caller; destroying the compressor does not
    // release it.
    std::free(buffer);
    return out;
}

// Gives the low 16 bits of the counter, or the number passed to Draw in its place.
int SyntheticScene::ReadCounter(const mediakit::I420Buffer& picture) { return readBits(picture, 0); }

int SyntheticScene::ReadMark(const mediakit::I420Buffer& picture) { return readBits(picture, 1); }

}  // namespace camera::synthetic
