/*
 * Packs VP9 frames into RTP payloads and assembles received ones back into frames. PacketizeVp9
 * writes a small descriptor with the picture id and, on the first packet of a key frame, the frame
 * size; ParseVp9Payload understands more of the format than that, including layer indices,
 * reference differences and picture groups, mostly to find where the data begins. Insert keeps
 * parsed packets in order of widened sequence number, and TakeCompleteFrames removes and joins
 * runs that go from a beginning to an end. Both change the same map without a lock.
 */
#include "cvn_platform_mediakit/RtpVp9.h"

#include <algorithm>

namespace mediakit {

namespace {

// Flag bits of the descriptor's first byte. The packetizer never sets kL or kF, so its packets
// carry no layer or reference bytes; the parser handles both.
constexpr uint8_t kI = 0x80;
constexpr uint8_t kP = 0x40;
constexpr uint8_t kL = 0x20;
constexpr uint8_t kF = 0x10;
constexpr uint8_t kB = 0x08;
constexpr uint8_t kE = 0x04;
constexpr uint8_t kV = 0x02;

}  // namespace

std::vector<std::vector<uint8_t>> PacketizeVp9(const uint8_t* frame, size_t size, uint16_t pictureId, bool keyFrame,
                                               int width, int height, size_t maxPayloadSize) {
    std::vector<std::vector<uint8_t>> out;
    if (frame == nullptr || size == 0) return out;
    // The structure stores each dimension in 16 bits, so a size that doesn't fit is left out
    // instead of being cut.
    const bool ss = keyFrame && width > 0 && height > 0 && width <= 0xFFFF && height <= 0xFFFF;
    // Descriptor: flags and the picture id, with the scalability structure (one layer, its size) on the first.
    const size_t common = 3;
    const size_t first = common + (ss ? 5 : 0);
    if (maxPayloadSize <= first) return out;
    // The larger first descriptor is assumed for every packet, which keeps the pieces equal at the
    // cost of up to 5 unused bytes in later ones. With a limit of 1200, a key frame of 3000 bytes
    // has room for 1192 and goes out as 3 packets of 1000.
    const size_t room = maxPayloadSize - first;
    const size_t count = (size + room - 1) / room;
    const size_t each = (size + count - 1) / count;
    for (size_t offset = 0; offset < size; offset += each) {
        const size_t n = std::min(each, size - offset);
        const bool begins = offset == 0;
        const bool ends = offset + n == size;
        std::vector<uint8_t> p;
        // A frame that fits in one packet carries both the begin and the end flag. The prediction
        // flag is set on everything but key frames, and TakeCompleteFrames tells key frames by its
        // absence.
        p.push_back(uint8_t(kI | (keyFrame ? 0 : kP) | (begins ? kB : 0) | (ends ? kE : 0) | (begins && ss ? kV : 0)));
        p.push_back(uint8_t(0x80 | ((pictureId >> 8) & 0x7F)));
        p.push_back(uint8_t(pictureId));
        if (begins && ss) {
            p.push_back(0x10);  // one spatial layer, its size given, no picture group
            p.push_back(uint8_t(width >> 8));
            p.push_back(uint8_t(width));
            p.push_back(uint8_t(height >> 8));
            p.push_back(uint8_t(height));
        }
        p.insert(p.end(), frame + offset, frame + offset + n);
        out.push_back(std::move(p));
    }
    return out;
}

// The optional parts have no offsets of their own, so each must be measured to find the next, even
// where its content isn't kept. On failure the data offset isn't written.
std::optional<RtpVp9Header> ParseVp9Payload(const uint8_t* payload, size_t size, size_t* dataOffset) {
    if (payload == nullptr || size < 1) return std::nullopt;
    RtpVp9Header h;
    const uint8_t flags = payload[0];
    h.inter_picture_predicted = (flags & kP) != 0;
    h.beginning_of_frame = (flags & kB) != 0;
    h.end_of_frame = (flags & kE) != 0;
    size_t at = 1;
    if (flags & kI) {
        if (at >= size) return std::nullopt;
        // The top bit selects between a 15-bit id in two bytes and a 7-bit id in one.
        if (payload[at] & 0x80) {
            if (at + 2 > size) return std::nullopt;
            h.picture_id = uint16_t((payload[at] & 0x7F) << 8 | payload[at + 1]);
            at += 2;
        } else {
            h.picture_id = payload[at] & 0x7F;
            at += 1;
        }
    }
    if (flags & kL) {
        if (at >= size) return std::nullopt;
        h.temporal_idx = uint8_t(payload[at] >> 5);
        h.spatial_idx = uint8_t((payload[at] >> 1) & 0x07);
        at += (flags & kF) ? 1 : 2;  // non-flexible mode adds the TL0 picture index
        // Reaching the exact end passes here, but a later field or the final check then refuses
        // the payload for having no data.
        if (at > size) return std::nullopt;
    }
    if ((flags & kF) && (flags & kP)) {
        // Up to three reference differences, each saying whether another follows.
        for (int i = 0;; ++i) {
            // A third difference that announces a fourth is malformed, as is running out of bytes;
            // the limit also bounds the loop.
            if (i == 3 || at >= size) return std::nullopt;
            const bool more = (payload[at] & 0x01) != 0;
            ++at;
            if (!more) break;
        }
    }
    if (flags & kV) {
        if (at >= size) return std::nullopt;
        const uint8_t ss = payload[at++];
        // The top three bits hold the layer count minus one, so 0 means one layer and 7 means
        // eight.
        const size_t layers = size_t(ss >> 5) + 1;
        if (ss & 0x10) {
            if (at + 4 * layers > size) return std::nullopt;
            // Only the first layer's size is kept, and the sizes of the others are stepped over.
            // Each takes 4 bytes, two for the width and two for the height, high byte first.
            h.width = payload[at] << 8 | payload[at + 1];
            h.height = payload[at + 2] << 8 | payload[at + 3];
            at += 4 * layers;
        }
        if (ss & 0x08) {
            if (at >= size) return std::nullopt;
            const size_t groups = payload[at++];
            for (size_t g = 0; g < groups; ++g) {
                if (at >= size) return std::nullopt;
                // Two bits tell how many reference bytes follow this one: a value of 2 makes the
                // entry 3 bytes long. Skipping the wrong number would shift the rest of the
                // descriptor into the data.
                const size_t refs = (payload[at] >> 2) & 0x03;
                at += 1 + refs;
                if (at > size) return std::nullopt;
            }
        }
    }
    if (at >= size) return std::nullopt;
    if (dataOffset != nullptr) *dataOffset = at;
    return h;
}

int64_t Vp9FrameAssembler::unwrap(uint16_t seq) {
    if (!m_last) {
        // Any multiple of 65536 would keep the low 16 bits equal to the sequence number; one this
        // large also leaves space below for packets older than the first.
        m_last = int64_t(seq) + (int64_t(1) << 32);
        return *m_last;
    }
    const int16_t delta = int16_t(uint16_t(seq - uint16_t(*m_last)));
    const int64_t value = *m_last + delta;
    // Keeps the highest number seen, against which Insert judges how late a packet is; a reordered
    // packet must not lower it.
    m_last = std::max(*m_last, value);
    return value;
}

bool Vp9FrameAssembler::Insert(uint16_t seq, uint32_t rtpTimestamp, bool marker, const uint8_t* payload, size_t size) {
    size_t offset = 0;
    const auto header = ParseVp9Payload(payload, size, &offset);
    if (!header) return false;
    const int64_t key = unwrap(seq);
    if (*m_last - key > kMaxPendingPackets) return true;  // too late to be of use
    // The data is copied out, so the caller may reuse its buffer as soon as this returns. A second
    // copy of a waiting packet overwrites the first.
    m_packets[key] = Packet{rtpTimestamp, marker, *header, std::vector<uint8_t>(payload + offset, payload + size)};
    // Bounds what is held when frames never complete, by dropping packets too far behind the
    // newest.
    while (!m_packets.empty() && *m_last - m_packets.begin()->first > kMaxPendingPackets)
        m_packets.erase(m_packets.begin());
    return true;
}

std::vector<Vp9FrameAssembler::Frame> Vp9FrameAssembler::TakeCompleteFrames() {
    std::vector<Frame> frames;
    auto it = m_packets.begin();
    while (it != m_packets.end()) {
        if (!it->second.header.beginning_of_frame) {
            ++it;
            continue;
        }
        auto end = it;
        bool complete = false;
        for (;;) {
            if (end->second.timestamp != it->second.timestamp) break;
            // Either sign ends a frame, the RTP marker or the descriptor's end flag, so it is
            // complete even if only one of them is set.
            if (end->second.marker || end->second.header.end_of_frame) {
                complete = true;
                break;
            }
            auto next = std::next(end);
            // Stops at a gap in the numbers or where another frame begins, since joining past
            // either would mix or cut frames.
            if (next == m_packets.end() || next->first != end->first + 1 || next->second.header.beginning_of_frame)
                break;
            end = next;
        }
        if (!complete) {
            // Left in the map, so that a retransmitted packet can still complete the frame on a
            // later call.
            ++it;
            continue;
        }
        Frame frame;
        frame.rtp_timestamp = it->second.timestamp;
        frame.first_seq = uint16_t(it->first);
        frame.last_seq = uint16_t(end->first);
        // Read from the first packet, like the size, which is where PacketizeVp9 puts the
        // scalability structure.
        frame.key_frame = !it->second.header.inter_picture_predicted;
        frame.width = it->second.header.width;
        frame.height = it->second.header.height;
        auto stop = std::next(end);
        for (auto p = it; p != stop; ++p)
            frame.data.insert(frame.data.end(), p->second.data.begin(), p->second.data.end());
        // Removing the packets keeps the same frame from being handed out again by the next call.
        m_packets.erase(it, stop);
        frames.push_back(std::move(frame));
        it = stop;
    }
    return frames;
}

}  // namespace mediakit
