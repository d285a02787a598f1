/*
 * Converts single 16-bit samples to and from A-law and mu-law bytes, each a sign bit, a 3-bit
 * segment and 4 bits of position within it. No state is kept between samples.
 */
#include "cvn_platform_mediakit/AudioCodecs.h"

namespace mediakit {

namespace {

// Segment end points of the 13-bit (A-law) and 14-bit (mu-law) magnitudes.
constexpr int kAlawSegEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
constexpr int kUlawSegEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
constexpr int kUlawBias = 0x84;
constexpr int kUlawClip = 8159;

int segment(int value, const int (&ends)[8]) {
    for (int i = 0; i < 8; ++i)
        if (value <= ends[i]) return i;
    return 8;
}

}  // namespace

uint8_t LinearToAlaw(int16_t sample) {
    int value = sample >> 3;
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        // Maps -1 to 0 and -4096 to 4095, so the lowest sample still falls in the last segment.
        value = -value - 1;
    }
    const int seg = segment(value, kAlawSegEnd);
    if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    int code = seg << 4;
    // Segments 0 and 1 share one step size. Sample 8000 gives value 1000, segment 5 and byte 0x8A,
    // which decodes to 8064.
    code |= (seg < 2) ? ((value >> 1) & 0x0F) : ((value >> seg) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

int16_t AlawToLinear(uint8_t code) {
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    if (seg == 0) {
        t += 8;
    } else {
        t += 0x108;
        t <<= seg - 1;
    }
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

uint8_t LinearToUlaw(int16_t sample) {
    int value = sample >> 2;
    int mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    if (value > kUlawClip) value = kUlawClip;
    // The clipped maximum 8159 becomes 8192 here, past the last segment end, and leaves through
    // the next return as 0x80 or, if negative, 0x00.
    value += kUlawBias >> 2;
    const int seg = segment(value, kUlawSegEnd);
    if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    const int code = (seg << 4) | ((value >> (seg + 1)) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

int16_t UlawToLinear(uint8_t code) {
    const int u = ~code & 0xFF;
    int t = ((u & 0x0F) << 3) + kUlawBias;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (kUlawBias - t) : (t - kUlawBias));
}

}  // namespace mediakit
