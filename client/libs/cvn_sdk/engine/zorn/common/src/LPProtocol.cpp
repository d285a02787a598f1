#include "cvn_common/Protocols/LPProtocol.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"

#include <cstring>

namespace Protocols {

LPPacket::LPPacket(uint32_t size, const void* header, uint32_t headerSize) : Utils::Buffer(size) {
    std::memcpy(mutableBufferData(), header, std::min(size, headerSize));
}

LPProtocol::LPProtocol(uint32_t headerSize) : m_header(new uint8_t[headerSize]), m_headerSize(headerSize) {
    if (headerSize < 4) Exception::raisef("LPProtocol header of %u bytes cannot hold the packet length", headerSize);
}

LPProtocol::~LPProtocol() { delete m_packet; }

void LPProtocol::onConnected(ASIO::IOStream* stream) {
    IProtocol::onConnected(stream);
    m_connected = true;
    m_readState = AwaitHeader;
    stream->setReadMode(ASIO::IOStream::ReadAll);
    stream->requestData(m_header.get(), m_headerSize);
}

void LPProtocol::onClose(ASIO::IOStream*) { m_connected = false; }

LPPacket* LPProtocol::createPacket(const uint8_t* header) {
    return new LPPacket(decodePacketSize(header), header, m_headerSize);
}

uint32_t LPProtocol::decodePacketSize(const uint8_t* header) {
    return uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 | uint32_t(header[3]) << 24;
}

bool LPProtocol::onDataReceived(ASIO::IOStream*, void*& data, size_t& size) {
    if (m_readState == AwaitBody) return deliver(data, size);
    // The announced length is checked before anything is allocated for it.
    uint32_t length = decodePacketSize(m_header.get());
    if (length > m_maxPacketSize) {
        raiseReadError("LPProtocol::onDataReceived() - Package too large (%u bytes)", length);
        return false;
    }
    if (length < m_headerSize) {
        raiseReadError("LPProtocol::onDataReceived() - Package size (%u bytes) less then packet header size (%u bytes)",
                       length, m_headerSize);
        return false;
    }
    LPPacket* packet = createPacket(m_header.get());
    delete m_packet;
    m_packet = packet;
    if (!packet) return false;
    if (length > m_headerSize) {
        m_readState = AwaitBody;
        data = packet->mutableBufferData() + m_headerSize;
        size = length - m_headerSize;
        return true;
    }
    return deliver(data, size);
}

bool LPProtocol::deliver(void*& data, size_t& size) {
    LPPacket* packet = std::exchange(m_packet, nullptr);
    if (onGetPacket(packet)) delete packet;
    m_readState = AwaitHeader;
    data = m_header.get();
    size = m_headerSize;
    return m_connected;
}

void LPProtocol::sendPacket(LPPacket* packet) {
    if (!m_stream) {
        delete packet;
        Exception::raise("LPProtocol::sendPacket() - no stream for this protocol");
    }
    m_stream->sendBuffer(packet);
}

}  // namespace Protocols
