// Feeds arbitrary codec info blocks and coded blocks to a screen decoder, then reads its screen back.
// Input: records of a kind byte (even: info block, odd: block), a 2-byte length and that many bytes; a block
// record starts with its 4-byte id.
#include "cvn_vzcodec/ScreenDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto decoder = vz::createScreenDecoder();
    bool ready = false;
    size_t pos = 0;
    while (size - pos >= 3) {
        const uint8_t kind = data[pos];
        const size_t length = std::min<size_t>(data[pos + 1] | (data[pos + 2] << 8), size - pos - 3);
        const uint8_t* body = data + pos + 3;
        pos += 3 + length;
        if (kind % 2 == 0) {
            ready = decoder->init(body, static_cast<unsigned>(length), kind % 4 == 0) || ready;
            continue;
        }
        if (!ready || length < 4) continue;
        const int id =
            static_cast<int>(body[0] | (body[1] << 8) | (body[2] << 16) | (static_cast<uint32_t>(body[3]) << 24));
        vz::Rect dirty, block;
        decoder->putBlock(id, body + 4, static_cast<unsigned>(length - 4), dirty, &block);
        const unsigned char* pixels = nullptr;
        int stride = 0, width = 0, height = 0;
        std::vector<vz::Rect> opaque;
        decoder->getScreenBuffer(pixels, stride, width, height, opaque);
        if (opaque.size() != 1) std::abort();
        const vz::Rect& o = opaque[0];
        if (o.x < 0 || o.y < 0 || o.x + o.w > width || o.y + o.h > height) std::abort();
    }
    return 0;
}
