// Feeds arbitrary RTP payloads to the H.264 payload parser and the frame assembler; what completes must be the
// packets' bytes with their start codes (the decoder is openh264's own).
// Input: packets, each a 2-byte big-endian sequence number, a flags byte (bit 0 the marker, bits 1-7 the timestamp
// step), a 2-byte big-endian length and the payload bytes.
#include "cvn_platform_mediakit/RtpH264.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 16) return 0;
    mediakit::H264FrameAssembler assembler;
    uint32_t timestamp = 0;
    size_t offset = 0;
    while (size - offset >= 5) {
        const uint16_t seq = uint16_t(bytes[offset] << 8 | bytes[offset + 1]);
        const uint8_t flags = bytes[offset + 2];
        const size_t length = size_t(bytes[offset + 3] << 8 | bytes[offset + 4]);
        offset += 5;
        if (length > size - offset) break;
        const std::vector<uint8_t> payload(bytes + offset, bytes + offset + length);
        offset += length;
        timestamp += uint32_t(flags >> 1) * 3000;
        if (const auto parsed = mediakit::ParseH264Payload(payload.data(), payload.size())) {
            // What is read back is never more than the payload and its start codes.
            if (parsed->annexB.size() > payload.size() * 3 + 4) std::abort();
        }
        assembler.Insert(seq, timestamp, flags & 1, payload.data(), payload.size());
        if (assembler.pending() > size_t(mediakit::H264FrameAssembler::kMaxPendingPackets) + 1) std::abort();
        for (const auto& frame : assembler.TakeCompleteFrames())
            if (frame.data.size() < 4 || frame.data[0] != 0 || frame.data[1] != 0 || frame.data[2] != 0 ||
                frame.data[3] != 1)
                std::abort();
    }
    return 0;
}
