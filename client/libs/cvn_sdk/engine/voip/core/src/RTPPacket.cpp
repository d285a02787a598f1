/*
 * Reads an RTP packet into fields and writes such fields back as a header. The constructor checks
 * sizes before reading and throws on malformed input. The payload is not copied: m_payload points
 * into the caller's buffer, which must outlive its use. serialize writes the header alone and
 * returns its length, where the caller can place the payload.
 */
#include "cvn_voip_core/RTPPacket.h"

#include "cvn_voip_core/VoIPException.h"

namespace vz {

namespace {

constexpr uint32_t kHeaderSize = 12;
// The count field has four bits.
constexpr uint32_t kMaxCSRCs = 15;

// Network byte order; the casts come before the shifts so that a high first byte does not overflow
// a signed int.
uint32_t readU32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void writeU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

RTPPacket::RTPPacket(const void* buffer, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    if (length < kHeaderSize) throw VoIPException("wrong RTP header size");
    if ((p[0] & 0xC0) != 0x80) throw VoIPException("wrong RTP header version");
    m_payloadType = p[1] & 0x7F;
    m_sequence = (uint32_t(p[2]) << 8) | p[3];
    m_timestamp = readU32(p + 4);
    m_ssrc = readU32(p + 8);
    const uint32_t count = p[0] & 0x0F;
    m_csrcs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Entry i ends at 12 + 4 * (i + 1), which is 16 + 4 * i: the first needs 16 bytes, the
        // second 20.
        if (length < 16 + 4 * i) throw VoIPException("wrong RTP packet size");
        m_csrcs.push_back(readU32(p + kHeaderSize + 4 * i));
    }
    const uint32_t headerLength = kHeaderSize + 4 * count;
    if (headerLength < length) {
        m_payload = p + headerLength;
        m_payloadSize = length - headerLength;
    }
}

uint32_t RTPPacket::serialize(void* buffer, uint32_t capacity) const {
    auto* p = static_cast<uint8_t*>(buffer);
    if (capacity < kHeaderSize || m_csrcs.size() > kMaxCSRCs)
        throw VoIPException("wrong buffer size to seraialize RTP header");
    const auto count = static_cast<uint32_t>(m_csrcs.size());
    // Version 2 in the top two bits, the count in the low four: two CSRCs give 0x82 and a 20-byte
    // header.
    p[0] = uint8_t(0x80 | count);
    p[1] = uint8_t(m_payloadType);
    p[2] = uint8_t(m_sequence >> 8);
    p[3] = uint8_t(m_sequence);
    writeU32(p + 4, m_timestamp);
    writeU32(p + 8, m_ssrc);
    if (count == 0) return kHeaderSize;
    if (capacity < kHeaderSize + 4 * count) throw VoIPException("wrong buffer size to seraialize RTP header");
    for (uint32_t i = 0; i < count; ++i) writeU32(p + kHeaderSize + 4 * i, m_csrcs[i]);
    return kHeaderSize + 4 * count;
}

}  // namespace vz
