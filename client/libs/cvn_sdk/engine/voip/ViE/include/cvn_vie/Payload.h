#pragma once

#include <cstddef>
#include <cstdint>

namespace vz::ViE {

// What the start of a received VP8 RTP payload tells: key or delta frame, the start-of-partition bit and, for a key
// frame, the picture size. Refuses (VoIPException) a payload too short for its descriptor and header.
class Payload {
public:
    Payload(const uint8_t* data, size_t length);

    bool isKeyFrame() const { return m_keyFrame; }
    bool isStartOfPartition() const { return m_startOfPartition; }
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }

private:
    bool m_keyFrame = false;
    bool m_startOfPartition = false;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

}  // namespace vz::ViE
