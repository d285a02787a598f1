#include "cvn_libucc/UCP/PKT/BasePacket.h"

#include "Wire.h"
#include "cvn_common/Exception.h"

#include <algorithm>
#include <cstring>

namespace UCP {

PacketHeader PacketHeader::read(const uint8_t* bytes) {
    return {wire::getU32(bytes), wire::getU32(bytes + 4), wire::getU32(bytes + 8), wire::getU32(bytes + 12)};
}

namespace PKT {
namespace {

uint32_t checkedReceivedLength(const uint8_t* header) {
    const uint32_t length = wire::getU32(header);
    if (length < PacketHeader::kSize || length > kMaxPacketSize)
        Exception::raisef("Bad chat packet length %u (allowed %u to %u bytes)", length, PacketHeader::kSize,
                          kMaxPacketSize);
    return length;
}

// What a packet built for sending is allocated with: a hint, never more than a packet may hold.
uint32_t sendingCapacity(uint32_t fixedSize, uint32_t reserve) {
    const uint64_t bytes = uint64_t(PacketHeader::kSize) + fixedSize + reserve;
    return bytes > kMaxPacketSize ? kMaxPacketSize : uint32_t(bytes);
}

}  // namespace

// The bytes are placed in the bodies, where the packet's own room is there to take them.
BasePacket::BasePacket(uint32_t command, uint32_t fixedSize, uint32_t reserve)
    : BasePacket(command, fixedSize, reserve, OwnRoom{nullptr, 0}) {}

BasePacket::BasePacket(uint32_t command, uint32_t fixedSize, uint32_t reserve, OwnRoom room) : Protocols::LPPacket(0) {
    if (!room.at) room = OwnRoom{m_room, kRoomSize};
    const uint32_t length = PacketHeader::kSize + fixedSize;
    start(length, Capacity{sendingCapacity(fixedSize, reserve)}, Room{room.at}, room.size);
    std::memset(mutableBufferData(), 0, length);
    wire::putU32(mutableBufferData(), length);
    wire::putU32(mutableBufferData() + 8, command);
}

BasePacket::BasePacket(const uint8_t* header, uint32_t minSize) : BasePacket(header, minSize, OwnRoom{nullptr, 0}) {}

BasePacket::BasePacket(const uint8_t* header, uint32_t minSize, OwnRoom room) : Protocols::LPPacket(0) {
    if (!room.at) room = OwnRoom{m_room, kRoomSize};
    start(std::max(checkedReceivedLength(header), minSize), Capacity{0}, Room{room.at}, room.size);
    std::memcpy(mutableBufferData(), header, PacketHeader::kSize);
    const uint32_t length = wire::getU32(header);
    if (bufferSize() > length) std::memset(mutableBufferData() + length, 0, bufferSize() - length);
}

BasePacket::~BasePacket() = default;

void BasePacket::destroyBuffer() { releaseRef(); }

// A count of 1 is the caller's own reference: no other thread holds one to change it, so the last release skips
// the locked step (most packets end so: an answer read, a request sent and answered).
void BasePacket::releaseRef() const {
    if (m_refCount.load(std::memory_order_acquire) == 1 || m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void BasePacket::raiseRange(uint32_t offset, uint32_t width) const {
    Exception::raisef("Chat packet %u: field at %u (%u bytes) beyond its %u bytes",
                      bufferSize() >= 12 ? wire::getU32(bufferData() + 8) : 0u, offset, width, bufferSize());
}

uint8_t* BasePacket::grow(uint32_t count) {
    const uint32_t oldLength = bufferSize();
    if (uint64_t(oldLength) + count > kMaxPacketSize)
        Exception::raisef("Chat packet would grow to %llu bytes, above %u", (unsigned long long)oldLength + count,
                          kMaxPacketSize);
    resizeMutableBuffer(oldLength + count);
    wire::putU32(mutableBufferData(), oldLength + count);
    return mutableBufferData() + oldLength;
}

void BasePacket::checkMinSize(const uint8_t* header, uint32_t minSize, const char* className, const char* ownText) {
    const uint32_t length = wire::getU32(header);
    if (length >= minSize) return;
    if (ownText) Exception::raisef(ownText, length);
    Exception::raisef("Too small %s packet(%u bytes)", className, length);
}

}  // namespace PKT
}  // namespace UCP
