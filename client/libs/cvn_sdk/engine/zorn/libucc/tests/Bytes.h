/*
 * Builds packets byte by byte for tests and turns them into packet objects. Setters and integer
 * appenders share put, which grows the buffer on demand, and return the fixture so that calls
 * chain. receive gives the header to a class's create, then copies the remaining bytes into the
 * buffer that create made.
 */
#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc/UCP/PKT/BasePacket.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace cvn::testing {

// Hand-written wire bytes: little-endian values placed at explicit offsets or appended.
class Bytes {
public:
    explicit Bytes(size_t size = 0) : m_bytes(size, 0) {}

    Bytes& u8(size_t at, uint8_t v) { return put(at, v, 1); }
    Bytes& u16(size_t at, uint16_t v) { return put(at, v, 2); }
    Bytes& u32(size_t at, uint32_t v) { return put(at, v, 4); }
    Bytes& u64(size_t at, uint64_t v) { return put(at, v, 8); }
    Bytes& cid(size_t at, const UCP::ChatID& id) { return u64(at, id.w[0]).u64(at + 8, id.w[1]); }

    // Appending is writing at the current end, which makes put grow the buffer.
    Bytes& add8(uint8_t v) { return u8(m_bytes.size(), v); }
    Bytes& add32(uint32_t v) { return u32(m_bytes.size(), v); }
    Bytes& add64(uint64_t v) { return u64(m_bytes.size(), v); }
    Bytes& addText(const std::string& text) {
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    Bytes& addRaw(std::initializer_list<uint8_t> raw) {
        m_bytes.insert(m_bytes.end(), raw.begin(), raw.end());
        return *this;
    }
    // A header: the length is the whole fixture's size at the time of the call.
    Bytes& header(uint32_t flags, uint32_t command, uint32_t requestId) {
        // A fixture still shorter than a header grows first, so an empty one gets length 16, not
        // 0. Bytes appended later need fixLength.
        if (m_bytes.size() < 16) m_bytes.resize(16, 0);
        return u32(0, uint32_t(m_bytes.size())).u32(4, flags).u32(8, command).u32(12, requestId);
    }
    Bytes& fixLength() { return u32(0, uint32_t(m_bytes.size())); }

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    const uint8_t* data() const { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }

private:
    // Writes the low width bytes of v, lowest first, filling a gap before at with zeros: put(4,
    // 0x0102, 2) on an empty fixture gives 00 00 00 00 02 01.
    Bytes& put(size_t at, uint64_t v, size_t width) {
        if (m_bytes.size() < at + width) m_bytes.resize(at + width, 0);
        for (size_t i = 0; i < width; ++i) m_bytes[at + i] = uint8_t(v >> (8 * i));
        return *this;
    }

    std::vector<uint8_t> m_bytes;
};

inline std::vector<uint8_t> bytesOf(const UCP::PKT::BasePacket& packet) {
    return {packet.bufferData(), packet.bufferData() + packet.bufferSize()};
}

// A received packet: the class's create over the header, then the rest read in as the stream would.
template <class T = UCP::PKT::BasePacket>
RefObj::Ptr<T> receive(UCP::PKT::BasePacket* (*create)(const uint8_t*), const Bytes& wire) {
    RefObj::Ptr<UCP::PKT::BasePacket> packet(create(wire.data()));
    // The wire must hold at least 16 bytes, or the count wraps, and the header's length must cover
    // its size, as that length determines the buffer's.
    std::memcpy(packet->mutableBufferData() + 16, wire.data() + 16, wire.size() - 16);
    return RefObj::Ptr<T>(static_cast<T*>(packet.detach()));
}

}  // namespace cvn::testing
