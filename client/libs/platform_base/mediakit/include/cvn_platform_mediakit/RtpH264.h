#pragma once

#include "cvn_platform_mediakit/RtpVp8.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace mediakit {

// The H.264 RTP payload (RFC 6184) in packetization mode 1: a NAL unit that fits is sent alone, a larger one in
// FU-A fragments; aggregation packets (STAP-A) are read, not written.

// Splits an Annex B frame (NAL units behind start codes) into payloads of at most maxPayloadSize bytes. Empty when
// the frame holds no NAL unit or the limit leaves no room.
std::vector<std::vector<uint8_t>> PacketizeH264(const uint8_t* frame, size_t size, size_t maxPayloadSize);

struct H264Payload {
    std::vector<uint8_t> annexB;  // the NAL units or the fragment, each unit behind a start code when it begins here
    bool begins_nal = false;      // false for an FU-A fragment after the first
    bool ends_nal = false;
    bool idr = false;  // holds (the start of) an IDR slice
};
// Nullopt for a malformed payload or a NAL unit type mode 1 does not carry.
std::optional<H264Payload> ParseH264Payload(const uint8_t* payload, size_t size);

// Reassembles H.264 frames: a frame is the run of consecutive packets of one timestamp that follows a marker (or a
// timestamp change) up to the next marker. Bounded like the VP8 assembler; older incomplete frames wait for their
// retransmissions.
class H264FrameAssembler {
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
        H264Payload payload;
    };
    int64_t unwrap(uint16_t seq);

    std::map<int64_t, Packet> m_packets;
    std::optional<int64_t> m_last;
    std::optional<int64_t> m_first;  // the first packet ever: it begins a frame
    // The last packets of the frames taken, within the window: what follows one begins a frame.
    std::set<int64_t> m_takenEnds;
};

}  // namespace mediakit
