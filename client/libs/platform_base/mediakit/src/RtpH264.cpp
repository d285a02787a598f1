/*
 * Cuts H.264 frames in Annex B form into RTP payloads and rebuilds such frames from received
 * packets. On the way in, Insert parses a payload back to Annex B bytes and files it under a
 * sequence number widened to 64 bits, and TakeCompleteFrames joins unbroken runs of packets into
 * frames and removes them. Both work on the same packet map and the same record of where taken
 * frames ended, without any locking of their own. Packets that don't yet make a frame wait until
 * they fall too far behind the newest one.
 */
#include "cvn_platform_mediakit/RtpH264.h"

#include <algorithm>

namespace mediakit {

namespace {

constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;
constexpr uint8_t kIdr = 5;
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

// The NAL units of an Annex B stream, without their start codes.
std::vector<std::pair<const uint8_t*, size_t>> nalUnits(const uint8_t* data, size_t size) {
    std::vector<std::pair<const uint8_t*, size_t>> out;
    size_t i = 0;
    // Empty until the first start code is found, so bytes before it belong to no unit and are
    // dropped.
    std::optional<size_t> start;
    while (i + 3 <= size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start) {
                size_t end = i;
                while (end > *start && data[end - 1] == 0) --end;  // a four-byte start code's leading zero
                // Two start codes in a row leave an empty unit, which is skipped; PacketizeH264
                // can therefore read the first byte of each unit.
                if (end > *start) out.emplace_back(data + *start, end - *start);
            }
            i += 3;
            start = i;
            continue;
        }
        ++i;
    }
    if (start && size > *start) out.emplace_back(data + *start, size - *start);
    return out;
}

// Types 1 to 23 are plain NAL units. The values from 24 up name RTP packet forms, so they can't
// appear as the type of a unit inside one.
bool carried(uint8_t type) { return type >= 1 && type <= 23; }

}  // namespace

std::vector<std::vector<uint8_t>> PacketizeH264(const uint8_t* frame, size_t size, size_t maxPayloadSize) {
    std::vector<std::vector<uint8_t>> out;
    // A fragment needs two header bytes and at least one byte of data, hence the minimum of 3.
    if (frame == nullptr || maxPayloadSize < 3) return out;
    for (const auto& [nal, length] : nalUnits(frame, size)) {
        if (length <= maxPayloadSize) {
            out.emplace_back(nal, nal + length);
            continue;
        }
        // This byte isn't sent as data in the fragments: its upper bits go into the first byte of
        // each and its type into the second, and the receiver puts it together again.
        const uint8_t header = nal[0];
        const size_t room = maxPayloadSize - 2;
        // Fragments of about equal size.
        const size_t count = (length - 1 + room - 1) / room;
        const size_t each = (length - 1 + count - 1) / count;
        for (size_t offset = 1; offset < length; offset += each) {
            const size_t n = std::min(each, length - offset);
            std::vector<uint8_t> p;
            p.reserve(n + 2);
            // For an IDR header of 0x65 this gives 0x7C, and the next byte is 0x85 on the first
            // fragment.
            p.push_back(uint8_t((header & 0xE0) | kFuA));
            p.push_back(uint8_t((offset == 1 ? 0x80 : 0) | (offset + n == length ? 0x40 : 0) | (header & 0x1F)));
            p.insert(p.end(), nal + offset, nal + offset + n);
            out.push_back(std::move(p));
        }
    }
    return out;
}

// Accepts a single NAL unit, a STAP-A or an FU-A, and answers nullopt for other types, for a set
// forbidden bit and for lengths that don't add up.
std::optional<H264Payload> ParseH264Payload(const uint8_t* payload, size_t size) {
    if (payload == nullptr || size < 1 || (payload[0] & 0x80) != 0) return std::nullopt;
    const uint8_t type = payload[0] & 0x1F;
    H264Payload out;
    if (carried(type)) {
        out.annexB.assign(kStartCode, kStartCode + 4);
        out.annexB.insert(out.annexB.end(), payload, payload + size);
        out.begins_nal = out.ends_nal = true;
        out.idr = type == kIdr;
        return out;
    }
    if (type == kStapA) {
        size_t at = 1;
        if (at >= size) return std::nullopt;
        while (at < size) {
            if (size - at < 2) return std::nullopt;
            const size_t n = size_t(payload[at] << 8 | payload[at + 1]);
            at += 2;
            // The order matters: the unit's first byte may be read only once its length is known
            // to be non-zero and within the payload.
            if (n == 0 || n > size - at || !carried(payload[at] & 0x1F)) return std::nullopt;
            out.idr = out.idr || (payload[at] & 0x1F) == kIdr;
            out.annexB.insert(out.annexB.end(), kStartCode, kStartCode + 4);
            out.annexB.insert(out.annexB.end(), payload + at, payload + at + n);
            at += n;
        }
        out.begins_nal = out.ends_nal = true;
        return out;
    }
    if (type == kFuA) {
        if (size < 3) return std::nullopt;
        const bool start = (payload[1] & 0x80) != 0;
        const bool end = (payload[1] & 0x40) != 0;
        const uint8_t nalType = payload[1] & 0x1F;
        if ((start && end) || !carried(nalType)) return std::nullopt;
        // Only the first fragment gets the start code and the rebuilt header, so appending the
        // later ones in order yields one intact unit.
        if (start) {
            out.annexB.assign(kStartCode, kStartCode + 4);
            out.annexB.push_back(uint8_t((payload[0] & 0xE0) | nalType));
        }
        out.annexB.insert(out.annexB.end(), payload + 2, payload + size);
        out.begins_nal = start;
        out.ends_nal = end;
        // Later fragments leave this false, which is enough because a frame is a key frame when
        // any of its packets says so.
        out.idr = start && nalType == kIdr;
        return out;
    }
    return std::nullopt;
}

int64_t H264FrameAssembler::unwrap(uint16_t seq) {
    if (!m_last) {
        // The offset leaves room for packets older than the first without going negative. As a
        // multiple of 65536 it keeps the low 16 bits equal to the sequence number.
        m_last = int64_t(seq) + (int64_t(1) << 32);
        return *m_last;
    }
    // The signed 16-bit difference picks the nearer direction: after 65535, a 2 is 3 ahead and not
    // 65533 behind.
    const int16_t delta = int16_t(uint16_t(seq - uint16_t(*m_last)));
    const int64_t value = *m_last + delta;
    // A late packet gets its lower number but doesn't move the newest one back.
    m_last = std::max(*m_last, value);
    return value;
}

// False means the payload couldn't be parsed; a packet dropped for being late still answers true.
bool H264FrameAssembler::Insert(uint16_t seq, uint32_t rtpTimestamp, bool marker, const uint8_t* payload, size_t size) {
    auto parsed = ParseH264Payload(payload, size);
    if (!parsed) return false;
    const int64_t key = unwrap(seq);
    if (!m_first) m_first = key;
    if (*m_last - key > kMaxPendingPackets) return true;  // too late to be of use
    m_packets[key] = Packet{rtpTimestamp, marker, std::move(*parsed)};
    // Age is measured in sequence numbers from the newest packet, so a jump ahead can drop many
    // waiting packets at once.
    while (!m_packets.empty() && *m_last - m_packets.begin()->first > kMaxPendingPackets)
        m_packets.erase(m_packets.begin());
    while (!m_takenEnds.empty() && *m_last - *m_takenEnds.begin() > kMaxPendingPackets)
        m_takenEnds.erase(m_takenEnds.begin());
    return true;
}

std::vector<H264FrameAssembler::Frame> H264FrameAssembler::TakeCompleteFrames() {
    std::vector<Frame> frames;
    auto it = m_packets.begin();
    while (it != m_packets.end()) {
        // A frame begins after a marker or a change of timestamp, or with the very first packet.
        bool begins = it->first == *m_first || m_takenEnds.count(it->first - 1) != 0;
        if (!begins) {
            const auto prev = m_packets.find(it->first - 1);
            begins = prev != m_packets.end() && (prev->second.marker || prev->second.timestamp != it->second.timestamp);
        }
        // A packet in the middle of a fragmented unit can't open a frame, even where the timestamp
        // changes, because the unit's header would be missing.
        if (!begins || !it->second.payload.begins_nal) {
            ++it;
            continue;
        }
        auto end = it;
        bool complete = false;
        for (;;) {
            if (end->second.timestamp != it->second.timestamp) break;
            if (end->second.marker) {
                // The marker alone isn't enough: a last packet that leaves its unit unfinished
                // would give a cut frame.
                complete = end->second.payload.ends_nal;
                break;
            }
            auto next = std::next(end);
            // A gap ends the search but the packets stay, so a later call can finish the frame if
            // the missing one arrives.
            if (next == m_packets.end() || next->first != end->first + 1) break;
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
        // Found before the erase, which invalidates only the iterators of the removed packets, so
        // the walk can go on from here.
        auto stop = std::next(end);
        for (auto p = it; p != stop; ++p) {
            frame.key_frame = frame.key_frame || p->second.payload.idr;
            frame.data.insert(frame.data.end(), p->second.payload.annexB.begin(), p->second.payload.annexB.end());
        }
        m_takenEnds.insert(end->first);
        m_packets.erase(it, stop);
        frames.push_back(std::move(frame));
        it = stop;
    }
    return frames;
}

}  // namespace mediakit
