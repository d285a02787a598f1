/*
 * Holds I420 pictures and brings other pixel formats into that form through libyuv. An I420Buffer
 * keeps its three planes in one block, and copying, rotating and scaling work plane by plane with
 * the strides. CalcBufferSize gives the packed size of a raw format, which ConvertToI420 uses to
 * refuse short input before libyuv reads it.
 */
#include "cvn_platform_mediakit/VideoFrame.h"

#include <libyuv.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace mediakit {

namespace {

// Maps a type to the libyuv code for the same memory layout; the names differ in places, as with
// kRGB24 and 24BG. FOURCC_ANY stands for no mapping, and ConvertToI420 refuses it.
uint32_t fourcc(VideoType type) {
    switch (type) {
        case VideoType::kI420:
            return libyuv::FOURCC_I420;
        case VideoType::kIYUV:
            return libyuv::FOURCC_IYUV;
        case VideoType::kRGB24:
            return libyuv::FOURCC_24BG;
        case VideoType::kABGR:
            return libyuv::FOURCC_ABGR;
        case VideoType::kARGB:
            return libyuv::FOURCC_ARGB;
        case VideoType::kARGB4444:
            return libyuv::FOURCC_R444;
        case VideoType::kRGB565:
            return libyuv::FOURCC_RGBP;
        case VideoType::kARGB1555:
            return libyuv::FOURCC_RGBO;
        case VideoType::kYUY2:
            return libyuv::FOURCC_YUY2;
        case VideoType::kYV12:
            return libyuv::FOURCC_YV12;
        case VideoType::kUYVY:
            return libyuv::FOURCC_UYVY;
        case VideoType::kMJPEG:
            return libyuv::FOURCC_MJPG;
        case VideoType::kNV21:
            return libyuv::FOURCC_NV21;
        case VideoType::kNV12:
            return libyuv::FOURCC_NV12;
        case VideoType::kBGRA:
            return libyuv::FOURCC_BGRA;
        case VideoType::kUnknown:
            break;
    }
    return libyuv::FOURCC_ANY;
}

libyuv::RotationMode rotationMode(VideoRotation rotation) {
    switch (rotation) {
        case kVideoRotation_90:
            return libyuv::kRotate90;
        case kVideoRotation_180:
            return libyuv::kRotate180;
        case kVideoRotation_270:
            return libyuv::kRotate270;
        // Covers rotation 0 and also values outside the enum.
        default:
            return libyuv::kRotate0;
    }
}

}  // namespace

VideoFrameBuffer::~VideoFrameBuffer() = default;

// Lays the planes out as Y, U, V and throws on a bad size or stride before allocating. Chroma is
// rounded up so that odd sizes keep their last row and column: 5x3 with strides 5, 3, 3 has two
// chroma rows, so U starts at 15, V at 21, and the block is 27 bytes.
I420Buffer::I420Buffer(int width, int height, int strideY, int strideU, int strideV)
    : m_width(width), m_height(height), m_strideY(strideY), m_strideU(strideU), m_strideV(strideV) {
    const int chromaHeight = (height + 1) / 2;
    if (width <= 0 || height <= 0 || strideY < width || strideU < (width + 1) / 2 || strideV < (width + 1) / 2)
        throw std::invalid_argument("I420Buffer: bad size or stride");
    m_offsetU = size_t(strideY) * size_t(height);
    m_offsetV = m_offsetU + size_t(strideU) * size_t(chromaHeight);
    m_data.assign(m_offsetV + size_t(strideV) * size_t(chromaHeight), 0);
}

std::shared_ptr<I420Buffer> I420Buffer::Create(int width, int height) {
    return Create(width, height, width, (width + 1) / 2, (width + 1) / 2);
}

std::shared_ptr<I420Buffer> I420Buffer::Create(int width, int height, int strideY, int strideU, int strideV) {
    return std::shared_ptr<I420Buffer>(new I420Buffer(width, height, strideY, strideU, strideV));
}

std::shared_ptr<I420Buffer> I420Buffer::Copy(const I420Buffer& source) {
    // The copy gets the tightest strides, so row padding in the source is not carried over.
    auto copy = Create(source.width(), source.height());
    libyuv::I420Copy(source.DataY(), source.StrideY(), source.DataU(), source.StrideU(), source.DataV(),
                     source.StrideV(), copy->MutableDataY(), copy->StrideY(), copy->MutableDataU(), copy->StrideU(),
                     copy->MutableDataV(), copy->StrideV(), source.width(), source.height());
    return copy;
}

std::shared_ptr<I420Buffer> I420Buffer::Rotate(const I420Buffer& source, VideoRotation rotation) {
    // A quarter turn swaps the sides: 640x480 becomes 480x640. The width and height given to
    // libyuv below stay those of the source.
    const bool swap = rotation == kVideoRotation_90 || rotation == kVideoRotation_270;
    auto turned = Create(swap ? source.height() : source.width(), swap ? source.width() : source.height());
    libyuv::I420Rotate(source.DataY(), source.StrideY(), source.DataU(), source.StrideU(), source.DataV(),
                       source.StrideV(), turned->MutableDataY(), turned->StrideY(), turned->MutableDataU(),
                       turned->StrideU(), turned->MutableDataV(), turned->StrideV(), source.width(), source.height(),
                       rotationMode(rotation));
    return turned;
}

void I420Buffer::ScaleFrom(const I420Buffer& source, ScaleFilter filter) {
    // Fills this buffer at its own size. The two axes scale independently, so a different aspect
    // ratio stretches the picture.
    libyuv::I420Scale(source.DataY(), source.StrideY(), source.DataU(), source.StrideU(), source.DataV(),
                      source.StrideV(), source.width(), source.height(), MutableDataY(), StrideY(), MutableDataU(),
                      StrideU(), MutableDataV(), StrideV(), width(), height(),
                      filter == ScaleFilter::kBilinear ? libyuv::kFilterBilinear : libyuv::kFilterBox);
}

void I420Buffer::SetBlack() {
    std::memset(m_data.data(), 0, m_offsetU);
    // In YUV, 128 is neutral chroma. Zeros, which a new buffer holds in all planes, would show as
    // green.
    std::memset(m_data.data() + m_offsetU, 128, m_data.size() - m_offsetU);
}

// Size in bytes of a picture without row padding, or 0 for bad dimensions and for types with no
// fixed size. A 5x3 I420 picture takes 15 + 2 * 3 * 2 = 27 bytes.
size_t CalcBufferSize(VideoType type, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const size_t w = size_t(width);
    const size_t h = size_t(height);
    switch (type) {
        case VideoType::kI420:
        case VideoType::kIYUV:
        case VideoType::kYV12:
        case VideoType::kNV12:
        case VideoType::kNV21:
            return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
        case VideoType::kARGB4444:
        case VideoType::kRGB565:
        case VideoType::kARGB1555:
        case VideoType::kYUY2:
        case VideoType::kUYVY:
            return w * h * 2;
        case VideoType::kRGB24:
            return w * h * 3;
        case VideoType::kBGRA:
        case VideoType::kARGB:
        case VideoType::kABGR:
            return w * h * 4;
        case VideoType::kMJPEG:
        case VideoType::kUnknown:
            break;
    }
    return 0;
}

int ConvertToI420(VideoType type, const uint8_t* src, int cropX, int cropY, int srcWidth, int srcHeight,
                  size_t sampleSize, VideoRotation rotation, I420Buffer* dst) {
    // A negative height reads the picture bottom up.
    const int absHeight = srcHeight == std::numeric_limits<int>::min() ? 0 : std::abs(srcHeight);
    // The smallest int has no positive counterpart; it was mapped to 0 above and is refused here.
    if (src == nullptr || dst == nullptr || srcWidth <= 0 || absHeight <= 0 ||
        fourcc(type) == uint32_t(libyuv::FOURCC_ANY))
        return -1;
    if (sampleSize > size_t(std::numeric_limits<int>::max())) return -1;
    const size_t packed = CalcBufferSize(type, srcWidth, absHeight);
    // Extra bytes after the picture are accepted here. MJPEG is left out because CalcBufferSize
    // returns 0 for it.
    if (type != VideoType::kMJPEG && sampleSize < packed) return -1;
    const bool swap = rotation == kVideoRotation_90 || rotation == kVideoRotation_270;
    // dst is sized for the turned picture, while the crop window is measured in the source. For a
    // 90 degree turn into 480x640, the window is 640x480.
    const int dstWidth = swap ? dst->height() : dst->width();
    const int dstHeight = swap ? dst->width() : dst->height();
    if (cropX < 0 || cropY < 0 || cropX + dstWidth > srcWidth || cropY + dstHeight > absHeight) return -1;
    if (type == VideoType::kMJPEG) {
        int jpegWidth = 0;
        int jpegHeight = 0;
        // The size in the JPEG header must agree with the caller's, since the crop check above
        // relied on the caller's numbers.
        if (libyuv::MJPGSize(src, sampleSize, &jpegWidth, &jpegHeight) != 0 || jpegWidth != srcWidth ||
            jpegHeight != absHeight)
            return -1;
    }
    // srcHeight goes in with its sign, because libyuv uses a negative height to flip the picture.
    // The crop height stays positive.
    return libyuv::ConvertToI420(src, sampleSize, dst->MutableDataY(), dst->StrideY(), dst->MutableDataU(),
                                 dst->StrideU(), dst->MutableDataV(), dst->StrideV(), cropX, cropY, srcWidth, srcHeight,
                                 dstWidth, dstHeight, rotationMode(rotation), fourcc(type));
}

}  // namespace mediakit
