#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace mediakit {

// The VP8 RTP payload (RFC 7741): a payload descriptor with a 15-bit picture id, then a slice of the frame.
struct RtpVp8Header {
    bool non_reference = false;
    bool start_of_partition = false;
    int partition_id = 0;
    std::optional<uint16_t> picture_id;  // 7 or 15 bits as sent
    std::optional<uint8_t> tl0_pic_idx;
    std::optional<uint8_t> temporal_idx;
    bool layer_sync = false;
    std::optional<uint8_t> key_idx;
    // Only meaningful on the first packet of a frame (start of partition 0).
    bool beginning_of_frame = false;
    bool key_frame = false;
    int width = 0;  // from a key frame's header, else 0
    int height = 0;
};

// Splits one encoded frame into payloads of at most maxPayloadSize bytes (descriptor included), all of about the
// same size. Empty when the frame is empty or the limit leaves no room for data.
std::vector<std::vector<uint8_t>> PacketizeVp8(const uint8_t* frame, size_t size, uint16_t pictureId,
                                               size_t maxPayloadSize);

// Parses one payload; the offset of the frame data goes to dataOffset. Empty on a malformed descriptor or a payload
// without data.
std::optional<RtpVp8Header> ParseVp8Payload(const uint8_t* payload, size_t size, size_t* dataOffset);

// Reassembles VP8 frames from packets in any order: a frame is complete once its packets from the one that begins
// it to the one with the marker bit have all arrived with consecutive sequence numbers. Bounded: frames older than
// the newest by more than kMaxPendingPackets sequence numbers are dropped.
class Vp8FrameAssembler {
public:
    static constexpr int kMaxPendingPackets = 1024;

    struct Frame {
        std::vector<uint8_t> data;
        uint32_t rtp_timestamp = 0;
        uint16_t first_seq = 0;
        uint16_t last_seq = 0;
        bool key_frame = false;
        int width = 0;
        int height = 0;
    };

    // Takes one RTP payload. Answers false when the payload is malformed (it is then ignored).
    bool Insert(uint16_t seq, uint32_t rtpTimestamp, bool marker, const uint8_t* payload, size_t size);
    // The complete frames in sequence order, removed from the assembler.
    std::vector<Frame> TakeCompleteFrames();
    size_t pending() const { return m_packets.size(); }

private:
    struct Packet {
        uint32_t timestamp;
        bool marker;
        bool begins;
        bool key;
        int width;
        int height;
        std::vector<uint8_t> data;
    };
    int64_t unwrap(uint16_t seq);

    std::map<int64_t, Packet> m_packets;
    std::optional<int64_t> m_last;
};

}  // namespace mediakit
