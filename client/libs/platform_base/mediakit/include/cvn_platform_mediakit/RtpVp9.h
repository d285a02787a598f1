#pragma once

#include "cvn_platform_mediakit/RtpVp8.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace mediakit {

// The VP9 RTP payload (RFC 9628) as we send it: one layer, non-flexible mode, a 15-bit picture id, and on key frames
// a scalability structure with the picture size. Layer indices, reference lists and picture groups are read.
struct RtpVp9Header {
    bool inter_picture_predicted = false;
    bool beginning_of_frame = false;
    bool end_of_frame = false;
    std::optional<uint16_t> picture_id;
    std::optional<uint8_t> temporal_idx;
    std::optional<uint8_t> spatial_idx;
    int width = 0;  // from a scalability structure, else 0
    int height = 0;
};

// Splits one encoded frame into payloads of at most maxPayloadSize bytes (descriptor included). Empty when the frame
// is empty or the limit leaves no room for data.
std::vector<std::vector<uint8_t>> PacketizeVp9(const uint8_t* frame, size_t size, uint16_t pictureId, bool keyFrame,
                                               int width, int height, size_t maxPayloadSize);
// The descriptor of one payload; the frame data begins at dataOffset. Empty on a malformed descriptor or a payload
// without data.
std::optional<RtpVp9Header> ParseVp9Payload(const uint8_t* payload, size_t size, size_t* dataOffset);

// Reassembles VP9 frames: from a packet with the beginning-of-frame bit through consecutive packets of one timestamp
// up to the marker. Bounded like the VP8 assembler; older incomplete frames wait for their retransmissions.
class Vp9FrameAssembler {
public:
    static constexpr int kMaxPendingPackets = 1024;
    using Frame = Vp8FrameAssembler::Frame;

    bool Insert(uint16_t seq, uint32_t rtpTimestamp, bool marker, const uint8_t* payload, size_t size);
    std::vector<Frame> TakeCompleteFrames();
    size_t pending() const { return m_packets.size(); }

private:
    struct Packet {
        uint32_t timestamp;
        bool marker;
        RtpVp9Header header;
        std::vector<uint8_t> data;
    };
    int64_t unwrap(uint16_t seq);

    std::map<int64_t, Packet> m_packets;
    std::optional<int64_t> m_last;
};

}  // namespace mediakit
