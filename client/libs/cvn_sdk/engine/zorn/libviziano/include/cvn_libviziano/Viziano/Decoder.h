#pragma once

#include "cvn_vzcodec/viziano_codec.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace DP {
class Data;
}
namespace vz {
class ScreenDecoder;
}

namespace Viziano {

// Rebuilds the presenter's screen from a screen stream's META and BLOCKS packets.
class Decoder {
public:
    // The decoded screen as the agent sees it.
    struct Image {
        const unsigned char* pixels = nullptr;
        int32_t stride = 0;
        int32_t width = 0;
        int32_t height = 0;
        // An end of frame was decoded since the last geometry.
        bool complete = false;
        std::vector<vz::Rect> opaque{vz::Rect{}};
        // Dirty rectangles of the blocks decoded since the last META.
        std::vector<vz::Rect> changed;
        uint32_t blockCount = 0;
        std::vector<uint8_t> listed;
    };

    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // True when the packet completed an image.
    bool onDataPacket(DP::Data* data);
    void reInitDecoder(const void* meta, int size);
    void invalidateAllBlocks();

    const Image& image() const { return m_image; }
    bool hasCodec() const { return m_codec != nullptr; }

private:
    std::unique_ptr<vz::ScreenDecoder> m_codec;
    Image m_image;
};

}  // namespace Viziano
