#pragma once

#include "cvn_common/Protocols/LPProtocol.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc/UCP/PacketHeader.h"

#include <atomic>
#include <cstdint>

namespace UCP::PKT {

// A chat packet: the 16-byte header, a fixed part whose size depends on the command, then a body. The packet
// is counted (atomically: it may be built on one thread and released on the io thread) and starts with one
// reference; destroyBuffer, which a stream calls after writing it, drops one. Hold it in a RefObj::Ptr.
class BasePacket : public Protocols::LPPacket {
public:
    // For sending: header with length 16 + fixedSize, flags 0, request id 0; the fixed part zeroed; room for
    // reserve more bytes of body.
    BasePacket(uint32_t command, uint32_t fixedSize, uint32_t reserve);
    // For receiving: a buffer of the header's length (at least minSize bytes, the extra ones zeroed) that
    // starts with the 16 header bytes; the stream reads the rest into it. Raises on a length outside 16 to
    // the maximum packet size.
    explicit BasePacket(const uint8_t* header, uint32_t minSize = 0);

    void destroyBuffer() override;
    void addRef() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void releaseRef() const;
    int32_t refCount() const { return m_refCount.load(); }

    // Header fields, read from the buffer.
    uint32_t length() const;
    uint32_t flags() const;
    uint32_t command() const;
    uint32_t requestId() const;
    uint32_t channel() const { return flags() >> 24; }
    bool hasFlag(uint32_t flag) const { return (flags() & flag) != 0; }
    void setFlags(uint32_t flags);
    void addFlags(uint32_t flags) { setFlags(this->flags() | flags); }
    void setRequestId(uint32_t id);
    void setChannel(uint32_t channel) { setFlags((flags() & 0xFFFFFF) | (channel & 0xFF) << 24); }

    // Little-endian fields at a packet offset; reading or writing past the buffer raises.
    uint8_t u8At(uint32_t offset) const;
    uint16_t u16At(uint32_t offset) const;
    uint32_t u32At(uint32_t offset) const;
    uint64_t u64At(uint32_t offset) const;
    ChatID cidAt(uint32_t offset) const;
    void putU8(uint32_t offset, uint8_t value);
    void putU16(uint32_t offset, uint16_t value);
    void putU32(uint32_t offset, uint32_t value);
    void putU64(uint32_t offset, uint64_t value);
    void putCID(uint32_t offset, const ChatID& id);

    // Raises "Too small %s packet(%u bytes)" (or the given text, whose arguments are the length only) when
    // the header's length is below minSize.
    static void checkMinSize(const uint8_t* header, uint32_t minSize, const char* className,
                             const char* ownText = nullptr);

protected:
    ~BasePacket() override;

    // Grows the packet by count bytes at its end and keeps the header's length in step; returns them.
    uint8_t* grow(uint32_t count);

private:
    void checkRange(uint32_t offset, uint32_t width) const;

    mutable std::atomic<int32_t> m_refCount{1};
};

}  // namespace UCP::PKT
