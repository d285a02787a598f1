#pragma once

#include "cvn_platform_mediakit/VideoFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace camera::testing {

// The picture a synthetic camera shows: a moving scene with sensor noise, the frame counter and the camera's
// identity mark drawn as two rows of sixteen bit blocks in the top left corner, big enough to survive encoding.
// Deterministic for a given seed.
class SyntheticScene {
public:
    static constexpr int kBlock = 16;  // pixels per bit block, both ways
    static constexpr int kMinWidth = 16 * kBlock;
    static constexpr int kMinHeight = 2 * kBlock;

    SyntheticScene(int width, int height, uint16_t mark, uint32_t seed = 1);

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Draws frame number counter (its low 16 bits are shown).
    std::shared_ptr<mediakit::I420Buffer> Draw(uint32_t counter);

    // Packed forms of a drawn picture. stride is the row length in bytes (0: tight); the padding bytes are 0xEE.
    static std::vector<uint8_t> ToYuyv(const mediakit::I420Buffer& picture, size_t stride = 0);
    static std::vector<uint8_t> ToUyvy(const mediakit::I420Buffer& picture, size_t stride = 0);
    static std::vector<uint8_t> ToNv12(const mediakit::I420Buffer& picture);
    static std::vector<uint8_t> ToMjpeg(const mediakit::I420Buffer& picture, int quality = 90);

    // Read back from a (possibly encoded and decoded) picture of at least the minimum size; -1 when a block is
    // neither clearly light nor clearly dark.
    static int ReadCounter(const mediakit::I420Buffer& picture);
    static int ReadMark(const mediakit::I420Buffer& picture);

private:
    int m_width;
    int m_height;
    uint16_t m_mark;
    uint32_t m_noise;
};

}  // namespace camera::testing
