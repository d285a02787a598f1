#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mediakit {

// Pixel formats as the capture side names them; the numbers are fixed.
enum class VideoType : int {
    kUnknown = 0,
    kI420 = 1,
    kIYUV = 2,
    kRGB24 = 3,
    kABGR = 4,
    kARGB = 5,
    kARGB4444 = 6,
    kRGB565 = 7,
    kARGB1555 = 8,
    kYUY2 = 9,
    kYV12 = 10,
    kUYVY = 11,
    kMJPEG = 12,
    kNV21 = 13,
    kNV12 = 14,
    kBGRA = 15,
};

enum VideoRotation : int {
    kVideoRotation_0 = 0,
    kVideoRotation_90 = 90,
    kVideoRotation_180 = 180,
    kVideoRotation_270 = 270
};

class I420Buffer;

// Pixels of one picture; the engine only ever sees I420 behind it.
class VideoFrameBuffer {
public:
    virtual ~VideoFrameBuffer();
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual I420Buffer* GetI420() = 0;
};

// A strided I420 picture: the luma plane then the two half-size chroma planes, each with its own stride.
class I420Buffer final : public VideoFrameBuffer {
public:
    // Strides default to the plane widths. Width and height must be positive.
    static std::shared_ptr<I420Buffer> Create(int width, int height);
    static std::shared_ptr<I420Buffer> Create(int width, int height, int strideY, int strideU, int strideV);
    static std::shared_ptr<I420Buffer> Copy(const I420Buffer& source);
    // The picture turned clockwise by the rotation.
    static std::shared_ptr<I420Buffer> Rotate(const I420Buffer& source, VideoRotation rotation);

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    I420Buffer* GetI420() override { return this; }

    const uint8_t* DataY() const { return m_data.data(); }
    const uint8_t* DataU() const { return m_data.data() + m_offsetU; }
    const uint8_t* DataV() const { return m_data.data() + m_offsetV; }
    uint8_t* MutableDataY() { return m_data.data(); }
    uint8_t* MutableDataU() { return m_data.data() + m_offsetU; }
    uint8_t* MutableDataV() { return m_data.data() + m_offsetV; }
    int StrideY() const { return m_strideY; }
    int StrideU() const { return m_strideU; }
    int StrideV() const { return m_strideV; }
    int ChromaWidth() const { return (m_width + 1) / 2; }
    int ChromaHeight() const { return (m_height + 1) / 2; }

    enum class ScaleFilter { kBilinear, kBox };
    // Scales the whole of source into this buffer's size.
    void ScaleFrom(const I420Buffer& source, ScaleFilter filter = ScaleFilter::kBox);
    // Black: Y 0, U and V 128.
    void SetBlack();

private:
    I420Buffer(int width, int height, int strideY, int strideU, int strideV);

    int m_width;
    int m_height;
    int m_strideY;
    int m_strideU;
    int m_strideV;
    size_t m_offsetU;
    size_t m_offsetV;
    std::vector<uint8_t> m_data;
};

// A picture with its times: the capture time in microseconds, the RTP timestamp (90 kHz) and the rotation to
// apply when shown.
struct VideoFrame {
    std::shared_ptr<VideoFrameBuffer> buffer;
    int64_t timestamp_us = 0;
    uint32_t rtp_timestamp = 0;
    int64_t render_time_ms = 0;
    VideoRotation rotation = kVideoRotation_0;
    int64_t ntp_time_ms = 0;

    int width() const { return buffer ? buffer->width() : 0; }
    int height() const { return buffer ? buffer->height() : 0; }
};

// Bytes of a tightly packed picture of that type; 0 for MJPEG and unknown types, whose size is not fixed.
size_t CalcBufferSize(VideoType type, int width, int height);

// Converts a picture of the given type (tightly packed, or MJPEG bytes; a negative height reads it bottom up) into
// dst, turning it by rotation; dst must have the turned size (width and height swapped for 90 and 270). Answers 0 on
// success, negative when the bytes do not hold such a picture.
int ConvertToI420(VideoType type, const uint8_t* src, int cropX, int cropY, int srcWidth, int srcHeight,
                  size_t sampleSize, VideoRotation rotation, I420Buffer* dst);

}  // namespace mediakit
