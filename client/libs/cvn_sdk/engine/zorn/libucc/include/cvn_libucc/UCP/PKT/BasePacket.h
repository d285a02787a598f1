#pragma once

#include "cvn_common/Protocols/LPProtocol.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc/UCP/PacketHeader.h"

#include <atomic>
#include <cstdint>

namespace UCP {
struct MessageChunk;
}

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
    // The chunk of outgoing message bytes (see MessageArena) that holds this packet's bytes, if one does.
    virtual MessageChunk* bytesChunk() const { return nullptr; }
    void addRef() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void releaseRef() const;
    int32_t refCount() const { return m_refCount.load(); }

    // Header fields, read from the buffer.
    uint32_t length() const { return u32At(0); }
    uint32_t flags() const { return u32At(4); }
    uint32_t command() const { return u32At(8); }
    uint32_t requestId() const { return u32At(12); }
    uint32_t channel() const { return flags() >> 24; }
    bool hasFlag(uint32_t flag) const { return (flags() & flag) != 0; }
    void setFlags(uint32_t flags) { putU32(4, flags); }
    void addFlags(uint32_t flags) { setFlags(this->flags() | flags); }
    void setRequestId(uint32_t id) { putU32(12, id); }
    void setChannel(uint32_t channel) { setFlags((flags() & 0xFFFFFF) | (channel & 0xFF) << 24); }

    // Little-endian fields at a packet offset; reading or writing past the buffer raises. Inline: a packet is
    // read and written field by field.
    uint8_t u8At(uint32_t offset) const { return *at(offset, 1); }
    uint16_t u16At(uint32_t offset) const { return uint16_t(load(at(offset, 2), 2)); }
    uint32_t u32At(uint32_t offset) const { return uint32_t(load(at(offset, 4), 4)); }
    uint64_t u64At(uint32_t offset) const { return load(at(offset, 8), 8); }
    ChatID cidAt(uint32_t offset) const {
        const uint8_t* p = at(offset, 16);
        return {load(p, 8), load(p + 8, 8)};
    }
    void putU8(uint32_t offset, uint8_t value) { *mutableAt(offset, 1) = value; }
    void putU16(uint32_t offset, uint16_t value) { store(mutableAt(offset, 2), value, 2); }
    void putU32(uint32_t offset, uint32_t value) { store(mutableAt(offset, 4), value, 4); }
    void putU64(uint32_t offset, uint64_t value) { store(mutableAt(offset, 8), value, 8); }
    void putCID(uint32_t offset, const ChatID& id) {
        uint8_t* p = mutableAt(offset, 16);
        store(p, id.w[0], 8);
        store(p + 8, id.w[1], 8);
    }

    // Raises "Too small %s packet(%u bytes)" (or the given text, whose arguments are the length only) when
    // the header's length is below minSize.
    static void checkMinSize(const uint8_t* header, uint32_t minSize, const char* className,
                             const char* ownText = nullptr);

protected:
    // Bytes of a subclass that hold its packet when it fits, in place of the base's own room (null: the base's).
    struct OwnRoom {
        uint8_t* at;
        uint32_t size;
    };
    BasePacket(uint32_t command, uint32_t fixedSize, uint32_t reserve, OwnRoom room);
    BasePacket(const uint8_t* header, uint32_t minSize, OwnRoom room);
    ~BasePacket() override;

    // Grows the packet by count bytes at its end and keeps the header's length in step; returns them.
    uint8_t* grow(uint32_t count);

private:
    const uint8_t* at(uint32_t offset, uint32_t width) const {
        if (uint64_t(offset) + width > bufferSize()) raiseRange(offset, width);
        return bufferData() + offset;
    }
    uint8_t* mutableAt(uint32_t offset, uint32_t width) {
        if (uint64_t(offset) + width > bufferSize()) raiseRange(offset, width);
        return mutableBufferData() + offset;
    }
    static uint64_t load(const uint8_t* p, int bytes) {
        uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
        return v;
    }
    static void store(uint8_t* p, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
    }
    [[noreturn]] void raiseRange(uint32_t offset, uint32_t width) const;

    // The bytes of a small packet (an answer, most received ones) are kept in the packet itself: one allocation
    // for both.
    static constexpr uint32_t kRoomSize = 64;
    alignas(8) uint8_t m_room[kRoomSize];
    mutable std::atomic<int32_t> m_refCount{1};
};

}  // namespace UCP::PKT
