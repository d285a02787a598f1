#pragma once

#include <cstdint>
#include <vector>

namespace vz {

// Reads and writes the fixed RTP header and its contributing sources. A packet read from a buffer points into
// it for the payload; the buffer must outlive that use.
class RTPPacket {
public:
    RTPPacket() = default;
    // Raises VoIPException "wrong RTP header size", "wrong RTP header version" or "wrong RTP packet size".
    RTPPacket(const void* buffer, uint32_t length);

    // Writes the header (padding, extension and marker bits 0), not the payload; answers the bytes written.
    // Raises VoIPException "wrong buffer size to seraialize RTP header" when the capacity is too small.
    uint32_t serialize(void* buffer, uint32_t capacity) const;

    void setPayloadType(uint32_t type) { m_payloadType = type; }
    void setSequence(uint32_t sequence) { m_sequence = sequence; }
    void setTimestamp(uint32_t timestamp) { m_timestamp = timestamp; }
    void setSSRC(uint32_t ssrc) { m_ssrc = ssrc; }
    void setCSRCs(const std::vector<uint32_t>& csrcs) { m_csrcs = csrcs; }

    uint32_t payloadType() const { return m_payloadType; }
    uint32_t sequence() const { return m_sequence; }
    uint32_t timestamp() const { return m_timestamp; }
    uint32_t SSRC() const { return m_ssrc; }
    const std::vector<uint32_t>& CSRCs() const { return m_csrcs; }
    const uint8_t* payloadData() const { return m_payload; }
    uint32_t payloadSize() const { return m_payloadSize; }

private:
    uint32_t m_payloadType = 0;
    uint32_t m_sequence = 0;
    uint32_t m_timestamp = 0;
    uint32_t m_ssrc = 0;
    std::vector<uint32_t> m_csrcs;
    const uint8_t* m_payload = nullptr;
    uint32_t m_payloadSize = 0;
};

}  // namespace vz
