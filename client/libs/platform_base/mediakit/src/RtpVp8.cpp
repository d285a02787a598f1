/*
 * Splits VP8 frames into RTP payloads with a short descriptor in front, and puts received packets
 * together into frames again. ParseVp8Payload reads the descriptor and, on a frame's first packet,
 * the start of the VP8 data itself for the key-frame flag and the size. Insert strips the
 * descriptor and stores the data by widened sequence number; TakeCompleteFrames then looks for
 * runs from a frame's first packet to the marker and hands them out. The two share the packet map
 * and do no locking.
 */
#include "cvn_platform_mediakit/RtpVp8.h"

#include <algorithm>

namespace mediakit {

namespace {

constexpr size_t kDescriptorSize = 4;  // X, I with M: a 15-bit picture id

}  // namespace

std::vector<std::vector<uint8_t>> PacketizeVp8(const uint8_t* frame, size_t size, uint16_t pictureId,
                                               size_t maxPayloadSize) {
    std::vector<std::vector<uint8_t>> out;
    // The limit must leave at least one byte for data after the descriptor, or the division below
    // would have no room to divide by.
    if (frame == nullptr || size == 0 || maxPayloadSize <= kDescriptorSize) return out;
    const size_t room = maxPayloadSize - kDescriptorSize;
    const size_t count = (size + room - 1) / room;
    // The remainder is spread one byte at a time over the first packets, so sizes differ by at
    // most one. With room for 1196, a frame of 2501 bytes becomes 834, 834 and 833.
    const size_t base = size / count;
    size_t extra = size % count;
    size_t offset = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t take = base + (extra > 0 ? 1 : 0);
        if (extra > 0) --extra;
        std::vector<uint8_t> payload;
        payload.reserve(kDescriptorSize + take);
        payload.push_back(uint8_t(0x80 | (i == 0 ? 0x10 : 0)));  // X, S on the first, partition 0
        payload.push_back(0x80);                                 // I
        // The top bit announces the two-byte form, which leaves 15 bits for the id: 0x1234 is sent
        // as 0x92 0x34, and a set bit 15 is lost.
        payload.push_back(uint8_t(0x80 | ((pictureId >> 8) & 0x7F)));
        payload.push_back(uint8_t(pictureId & 0xFF));
        payload.insert(payload.end(), frame + offset, frame + offset + take);
        offset += take;
        out.push_back(std::move(payload));
    }
    return out;
}

// Walks the optional fields in their fixed order, checking the remaining size before each byte.
// The data offset is written only on success and may be null if not wanted.
std::optional<RtpVp8Header> ParseVp8Payload(const uint8_t* payload, size_t size, size_t* dataOffset) {
    if (payload == nullptr || size == 0) return std::nullopt;
    RtpVp8Header h;
    size_t at = 0;
    const uint8_t first = payload[at++];
    const bool extended = (first & 0x80) != 0;
    h.non_reference = (first & 0x20) != 0;
    h.start_of_partition = (first & 0x10) != 0;
    h.partition_id = first & 0x0F;
    // VP8 has one first partition and at most eight for coefficients, so the ids end at 8.
    if (h.partition_id > 8) return std::nullopt;
    if (extended) {
        if (at >= size) return std::nullopt;
        const uint8_t x = payload[at++];
        const bool hasPictureId = (x & 0x80) != 0;
        const bool hasTl0 = (x & 0x40) != 0;
        const bool hasTid = (x & 0x20) != 0;
        const bool hasKeyIdx = (x & 0x10) != 0;
        if (hasPictureId) {
            if (at >= size) return std::nullopt;
            const uint8_t p = payload[at++];
            // A set top bit means 15 bits over two bytes, a clear one a 7-bit id in this byte
            // alone.
            if (p & 0x80) {
                if (at >= size) return std::nullopt;
                h.picture_id = uint16_t(((p & 0x7F) << 8) | payload[at++]);
            } else {
                h.picture_id = uint16_t(p & 0x7F);
            }
        }
        if (hasTl0) {
            if (at >= size) return std::nullopt;
            h.tl0_pic_idx = payload[at++];
        }
        // The two fields share one byte, which is present when either flag is set. It must be
        // consumed even if only one half is meaningful, or the data would start a byte early.
        if (hasTid || hasKeyIdx) {
            if (at >= size) return std::nullopt;
            const uint8_t t = payload[at++];
            if (hasTid) {
                h.temporal_idx = uint8_t(t >> 6);
                h.layer_sync = (t & 0x20) != 0;
            }
            if (hasKeyIdx) h.key_idx = uint8_t(t & 0x1F);
        }
    }
    // A descriptor with no data behind it is refused, which also guarantees the byte read for the
    // frame tag below.
    if (at >= size) return std::nullopt;
    h.beginning_of_frame = h.start_of_partition && h.partition_id == 0;
    if (h.beginning_of_frame) {
        // The VP8 frame tag: bit 0 clear marks a key frame, whose start code and size follow.
        h.key_frame = (payload[at] & 0x01) == 0;
        // The tag, the start code and the two dimensions take 3 + 3 + 4 bytes. A shorter key-frame
        // packet is still accepted, but without a size and without the start code check.
        if (h.key_frame && size - at >= 10) {
            const uint8_t* k = payload + at;
            if (k[3] != 0x9D || k[4] != 0x01 || k[5] != 0x2A) return std::nullopt;
            // Little-endian, with 14 bits of size below 2 bits of scaling: 0x80 0x02 reads as 640.
            h.width = (k[6] | (k[7] << 8)) & 0x3FFF;
            h.height = (k[8] | (k[9] << 8)) & 0x3FFF;
        }
    }
    if (dataOffset != nullptr) *dataOffset = at;
    return h;
}

int64_t Vp8FrameAssembler::unwrap(uint16_t seq) {
    if (!m_last) {
        // Starting at 2^32 keeps numbers positive when packets from before the first one arrive
        // late.
        m_last = int64_t(seq) + (int64_t(1) << 32);
        return *m_last;
    }
    // Taken as signed 16 bits, so the count runs on across the wrap: 0 after 65535 is a step of 1.
    // A packet more than half the range away would be placed on the wrong side.
    const int16_t delta = int16_t(uint16_t(seq - uint16_t(*m_last)));
    const int64_t value = *m_last + delta;
    m_last = std::max(*m_last, value);
    return value;
}

bool Vp8FrameAssembler::Insert(uint16_t seq, uint32_t rtpTimestamp, bool marker, const uint8_t* payload, size_t size) {
    size_t offset = 0;
    const auto header = ParseVp8Payload(payload, size, &offset);
    if (!header) return false;
    // Done only after the payload has parsed, so a malformed packet can't move the newest sequence
    // number.
    const int64_t key = unwrap(seq);
    if (*m_last - key > kMaxPendingPackets) return true;  // too late to be of use
    // A repeated sequence number still waiting here replaces the earlier copy, so its data isn't
    // joined twice.
    m_packets[key] = Packet{rtpTimestamp,
                            marker,
                            header->beginning_of_frame,
                            header->key_frame,
                            header->width,
                            header->height,
                            std::vector<uint8_t>(payload + offset, payload + size)};
    while (!m_packets.empty() && *m_last - m_packets.begin()->first > kMaxPendingPackets)
        m_packets.erase(m_packets.begin());
    return true;
}

std::vector<Vp8FrameAssembler::Frame> Vp8FrameAssembler::TakeCompleteFrames() {
    std::vector<Frame> frames;
    auto it = m_packets.begin();
    while (it != m_packets.end()) {
        // Packets without their frame's first one are passed over but kept, since that one may
        // still arrive.
        if (!it->second.begins) {
            ++it;
            continue;
        }
        // Walk consecutive packets of the same timestamp up to the marker.
        auto end = it;
        bool complete = false;
        while (true) {
            if (end->second.timestamp != it->second.timestamp) break;
            if (end->second.marker) {
                complete = true;
                break;
            }
            auto next = std::next(end);
            // A gap means a packet is missing, and a new beginning means this frame's marker never
            // came; in both cases the frame isn't complete.
            if (next == m_packets.end() || next->first != end->first + 1 || next->second.begins) break;
            end = next;
        }
        if (!complete) {
            ++it;
            continue;
        }
        Frame frame;
        frame.rtp_timestamp = it->second.timestamp;
        frame.first_seq = uint16_t(it->first);
        frame.last_seq = uint16_t(end->first);
        // The key flag and size come from the first packet, the only one whose frame tag is
        // parsed.
        frame.key_frame = it->second.key;
        frame.width = it->second.width;
        frame.height = it->second.height;
        // Taken before the erase, so the loop still has a valid place to continue from.
        auto stop = std::next(end);
        for (auto p = it; p != stop; ++p)
            frame.data.insert(frame.data.end(), p->second.data.begin(), p->second.data.end());
        // Older packets stay: a retransmission may still complete their frame, and the receiver orders frames.
        m_packets.erase(it, stop);
        frames.push_back(std::move(frame));
        it = stop;
    }
    return frames;
}

}  // namespace mediakit
