#pragma once

#include "cvn_platform_mediakit/VideoFrame.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace camera::synthetic {

// The picture a synthetic camera shows: a moving scene with sensor noise, the frame counter and the camera's
// identity mark drawn as two rows of sixteen bit blocks in the top left corner, big enough to survive encoding.
// Deterministic for a given seed.
class SyntheticScene {
public:
    // A drawn face for the background tests: a light oval with dark brows, eyes and mouth, centred at (x, y) and
    // size pixels tall (two thirds as wide), over the scene and under the bit blocks.
    struct Face {
        int x = 0;
        int y = 0;
        int size = 0;
        bool operator==(const Face&) const = default;
    };

    static constexpr int kBlock = 16;  // pixels per bit block, both ways
    static constexpr int kMinWidth = 16 * kBlock;
    static constexpr int kMinHeight = 2 * kBlock;

    SyntheticScene(int width, int height, uint16_t mark, uint32_t seed = 1);

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Draws frame number counter (its low 16 bits are shown, or the number given in their place; the scene moves
    // with the counter either way).
    std::shared_ptr<mediakit::I420Buffer> Draw(uint32_t counter, std::optional<uint16_t> shown = std::nullopt);

    // Shown in every later picture until cleared; parts outside the picture are cut off.
    void setFace(std::optional<Face> face) { m_face = face; }
    const std::optional<Face>& face() const { return m_face; }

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
    std::optional<Face> m_face;
};

}  // namespace camera::synthetic
