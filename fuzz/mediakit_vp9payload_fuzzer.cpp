// Feeds arbitrary RTP payloads to the VP9 payload parser and the frame assembler and decodes what it completes.
// Input: packets, each a 2-byte big-endian sequence number, a flags byte (bit 0 the marker, bits 1-7 the timestamp
// step), a 2-byte big-endian length and the payload bytes.
#include "cvn_platform_mediakit/RtpVp9.h"
#include "cvn_platform_mediakit/VideoCodecs.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 16) return 0;
    mediakit::Vp9FrameAssembler assembler;
    auto decoder = mediakit::CreateBuiltinVideoDecoder(mediakit::VideoCodecType::kVideoCodecVP9);
    uint32_t timestamp = 0;
    size_t offset = 0;
    while (size - offset >= 5) {
        const uint16_t seq = uint16_t(bytes[offset] << 8 | bytes[offset + 1]);
        const uint8_t flags = bytes[offset + 2];
        const size_t length = size_t(bytes[offset + 3] << 8 | bytes[offset + 4]);
        offset += 5;
        if (length > size - offset) break;
        // A copy of exactly the payload's size, so reads beyond it show under the address sanitizer.
        const std::vector<uint8_t> payload(bytes + offset, bytes + offset + length);
        offset += length;
        timestamp += uint32_t(flags >> 1) * 3000;
        size_t dataOffset = 0;
        if (mediakit::ParseVp9Payload(payload.data(), payload.size(), &dataOffset) && dataOffset >= payload.size())
            std::abort();
        assembler.Insert(seq, timestamp, flags & 1, payload.data(), payload.size());
        if (assembler.pending() > size_t(mediakit::Vp9FrameAssembler::kMaxPendingPackets) + 1) std::abort();
        for (const auto& frame : assembler.TakeCompleteFrames()) {
            // Small pictures only: the decoder's work stays bounded.
            if (frame.width > 640 || frame.height > 640) continue;
            decoder->Decode(frame.data.data(), frame.data.size());
        }
    }
    return 0;
}
