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

}  // namespace

BasePacket::BasePacket(uint32_t command, uint32_t fixedSize, uint32_t reserve)
    : Protocols::LPPacket(PacketHeader::kSize + fixedSize) {
    const uint32_t length = PacketHeader::kSize + fixedSize;
    if (reserve) doPreAlloc(length + reserve);
    std::memset(mutableBufferData(), 0, length);
    wire::putU32(mutableBufferData(), length);
    wire::putU32(mutableBufferData() + 8, command);
}

BasePacket::BasePacket(const uint8_t* header, uint32_t minSize)
    : Protocols::LPPacket(std::max(checkedReceivedLength(header), minSize)) {
    std::memcpy(mutableBufferData(), header, PacketHeader::kSize);
    const uint32_t length = wire::getU32(header);
    if (bufferSize() > length) std::memset(mutableBufferData() + length, 0, bufferSize() - length);
}

BasePacket::~BasePacket() = default;

void BasePacket::destroyBuffer() { releaseRef(); }

void BasePacket::releaseRef() const {
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

uint32_t BasePacket::length() const { return u32At(0); }
uint32_t BasePacket::flags() const { return u32At(4); }
uint32_t BasePacket::command() const { return u32At(8); }
uint32_t BasePacket::requestId() const { return u32At(12); }
void BasePacket::setFlags(uint32_t flags) { putU32(4, flags); }
void BasePacket::setRequestId(uint32_t id) { putU32(12, id); }

void BasePacket::checkRange(uint32_t offset, uint32_t width) const {
    if (uint64_t(offset) + width > bufferSize())
        Exception::raisef("Chat packet %u: field at %u (%u bytes) beyond its %u bytes", wire::getU32(bufferData() + 8),
                          offset, width, bufferSize());
}

uint8_t BasePacket::u8At(uint32_t offset) const {
    checkRange(offset, 1);
    return bufferData()[offset];
}
uint16_t BasePacket::u16At(uint32_t offset) const {
    checkRange(offset, 2);
    return wire::getU16(bufferData() + offset);
}
uint32_t BasePacket::u32At(uint32_t offset) const {
    checkRange(offset, 4);
    return wire::getU32(bufferData() + offset);
}
uint64_t BasePacket::u64At(uint32_t offset) const {
    checkRange(offset, 8);
    return wire::getU64(bufferData() + offset);
}
ChatID BasePacket::cidAt(uint32_t offset) const {
    checkRange(offset, 16);
    return {wire::getU64(bufferData() + offset), wire::getU64(bufferData() + offset + 8)};
}
void BasePacket::putU8(uint32_t offset, uint8_t value) {
    checkRange(offset, 1);
    mutableBufferData()[offset] = value;
}
void BasePacket::putU16(uint32_t offset, uint16_t value) {
    checkRange(offset, 2);
    wire::putU16(mutableBufferData() + offset, value);
}
void BasePacket::putU32(uint32_t offset, uint32_t value) {
    checkRange(offset, 4);
    wire::putU32(mutableBufferData() + offset, value);
}
void BasePacket::putU64(uint32_t offset, uint64_t value) {
    checkRange(offset, 8);
    wire::putU64(mutableBufferData() + offset, value);
}
void BasePacket::putCID(uint32_t offset, const ChatID& id) {
    checkRange(offset, 16);
    wire::putU64(mutableBufferData() + offset, id.w[0]);
    wire::putU64(mutableBufferData() + offset + 8, id.w[1]);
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
