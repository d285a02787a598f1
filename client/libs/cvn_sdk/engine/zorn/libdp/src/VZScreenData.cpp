#include "cvn_libdp/DP/VZScreenData.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"

#include <cstring>

namespace DP {

using namespace Packets;

P2PStrmData* vzNewMetaPacket(const void* info, uint32_t size) {
    auto* packet = P2PStrmData::create(4 + size + 12);
    packet->putU16(16, kVZMeta);
    packet->putU32(24, size);
    if (size) std::memcpy(packet->mutableBufferData() + 28, info, size);
    return packet;
}

bool vzDecodeMeta(const P2PStrmData& packet, const uint8_t*& info, uint32_t& size, vz::InfoBlock* geometry) {
    const uint32_t payload = packet.payloadSize();
    if (payload < 16) return false;
    vz::InfoBlock read;
    if (!vz::readInfoBlock(packet.payload() + 4, payload - 16, read)) return false;
    info = packet.payload() + 4;
    size = payload - 16;
    if (geometry) *geometry = read;
    return true;
}

VZBlocksWriter::VZBlocksWriter() { createNewPacket(); }

VZBlocksWriter::~VZBlocksWriter() {
    if (m_packet) m_packet->releaseRef();
}

void VZBlocksWriter::createNewPacket() {
    if (m_packet) {
        LOGF(Log::PNC, "Packet already exsist, drop old packet");
        m_packet->releaseRef();
    }
    m_packet = new P2PStrmData(kVZBlocksFill);
    m_packet->resizeMutableBuffer(24);
    m_packet->putU32(0, 24);
    m_recordBytes = 0;
}

uint16_t VZBlocksWriter::count() const { return m_packet ? m_packet->dataWord() : 0; }

void VZBlocksWriter::addBlock(uint32_t id, uint32_t length, const void* data) {
    if (length > 0xFFFF) Exception::raisef("VZBlocksWriter::addBlock() - block of %u bytes is too long", length);
    if (!m_packet) createNewPacket();
    const uint32_t at = 24 + m_recordBytes;
    m_recordBytes += length + 4;
    if (m_recordBytes > kVZBlocksFill)
        LOGF(Log::WRN, "Grow BLOCKS packet to %u (block size is %u bytes)", m_recordBytes, length);
    m_packet->resizeMutableBuffer(24 + m_recordBytes);
    m_packet->putU32(0, 24 + m_recordBytes);
    m_packet->putU16(at, uint16_t(id));
    m_packet->putU16(at + 2, uint16_t(length));
    if (length) std::memcpy(m_packet->mutableBufferData() + at + 4, data, length);
    m_packet->putU16(18, uint16_t(m_packet->dataWord() + 1));
}

P2PStrmData* VZBlocksWriter::closePacket(bool renew) {
    P2PStrmData* done = m_packet;
    m_packet = nullptr;
    if (renew) createNewPacket();
    return done;
}

void VZBlocksReader::readHeader() {
    m_index = uint16_t(m_pos[0] | m_pos[1] << 8);
    m_length = uint16_t(m_pos[2] | m_pos[3] << 8);
    m_data = m_pos + 4;
    m_remaining -= m_length;
    if (m_remaining >= 0) m_pos = m_data + m_length;
}

void VZBlocksReader::openDataPacket(const P2PStrmData& packet) {
    const uint32_t size = 24 + packet.payloadSize();
    m_remaining = int32_t(size) - 28;
    m_index = m_length = 0;
    m_data = nullptr;
    m_pos = packet.payload();
    // A header with a record of length 0 fits in 28 bytes.
    if (size >= 28) readHeader();
    if (m_remaining < 0)
        LOGF(Log::PNC, "Too small bytes remain (%i of %u) in data packet", m_remaining, packet.payloadSize());
}

void VZBlocksReader::next() {
    if (m_remaining < 0) return;
    const int32_t left = m_remaining;
    m_remaining -= 4;
    // Also at exactly 4: a record of length 0 is still a record.
    if (left >= 4) readHeader();
    if (m_remaining < 0 && m_remaining != -4) LOGF(Log::PNC, "Too small bytes (%i) remain in data packet", m_remaining);
}

}  // namespace DP
