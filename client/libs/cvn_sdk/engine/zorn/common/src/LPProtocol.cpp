#include "cvn_common/Protocols/LPProtocol.h"

#include "cvn_common/ASIO/IOStream.h"
#include "cvn_common/Exception.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Protocols {

LPPacket::LPPacket(uint32_t size, const void* header, uint32_t headerSize) : Utils::Buffer(size) {
    std::memcpy(mutableBufferData(), header, std::min(size, headerSize));
}

std::atomic<uint32_t> ReadBlock::s_live{0};
std::atomic<uint32_t> ReadBlock::s_left{0};

ReadBlock::ReadBlock() { s_live.fetch_add(1, std::memory_order_relaxed); }

ReadBlock::~ReadBlock() {
    if (m_left) s_left.fetch_sub(1, std::memory_order_relaxed);
    s_live.fetch_sub(1, std::memory_order_relaxed);
}

void ReadBlock::release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void ReadBlock::leave() {
    m_left = true;
    s_left.fetch_add(1, std::memory_order_relaxed);
    release();
}

LPProtocol::LPProtocol(uint32_t headerSize)
    : m_header(new uint8_t[headerSize]), m_headerSize(headerSize), m_block(new ReadBlock) {
    if (headerSize < 4 || headerSize > kReadAhead) {
        m_block->leave();
        if (headerSize < 4)
            Exception::raisef("LPProtocol header of %u bytes cannot hold the packet length", headerSize);
        Exception::raisef("LPProtocol header of %u bytes is too large", headerSize);
    }
}

LPProtocol::~LPProtocol() {
    delete m_packet;
    m_block->leave();
}

void LPProtocol::onConnected(ASIO::IOStream* stream) {
    IProtocol::onConnected(stream);
    m_connected = true;
    delete std::exchange(m_packet, nullptr);
    m_direct = false;
    restartBlock();
    stream->setReadMode(ASIO::IOStream::ReadSome);
    stream->requestData(ahead(), kReadAhead);
}

void LPProtocol::onClose(ASIO::IOStream*) { m_connected = false; }

LPPacket* LPProtocol::createPacket(const uint8_t* header) {
    return new LPPacket(decodePacketSize(header), header, m_headerSize);
}

LPPacket* LPProtocol::createPacketIn(ReadBlock*, uint8_t*) { return nullptr; }

bool LPProtocol::takePacketBytes(const uint8_t*, uint32_t) { return false; }

void LPProtocol::restartBlock() {
    m_aheadStart = m_aheadEnd = 0;
    if (!m_block->held()) return;
    m_block->leave();
    m_block = new ReadBlock;
}

uint32_t LPProtocol::wholeShortPacket() {
    const uint32_t length = decodePacketSize(ahead() + m_aheadStart);
    // Lengths that startPacket refuses are left to it, and so are long bodies, which come straight in.
    if (length < m_headerSize || length > m_maxPacketSize || length - m_headerSize >= kDirectBody) return 0;
    return length <= m_aheadEnd - m_aheadStart ? length : 0;
}

LPPacket* LPProtocol::cutPacket(uint32_t length) {
    if (!ReadBlock::mayCut()) return nullptr;
    LPPacket* packet = createPacketIn(m_block, ahead() + m_aheadStart);
    if (packet) m_aheadStart += length;
    return packet;
}

uint32_t LPProtocol::decodePacketSize(const uint8_t* header) {
    return uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 | uint32_t(header[3]) << 24;
}

bool LPProtocol::startPacket() {
    std::memcpy(m_header.get(), ahead() + m_aheadStart, m_headerSize);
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
    m_packet = createPacket(m_header.get());
    if (!m_packet) return false;
    m_aheadStart += m_headerSize;
    m_bodySize = length - m_headerSize;
    m_bodyFilled = 0;
    return true;
}

bool LPProtocol::requestDirect(void*& data, size_t& size) {
    data = m_packet->mutableBufferData() + m_headerSize + m_bodyFilled;
    const uint32_t tail = std::min(m_packet->tailRoom(), m_headerSize);
    size = m_bodySize - m_bodyFilled + tail;
    // What the socket has past the next header goes on into the block (the block is empty now), just behind the
    // place that header takes once it is moved out of the tail room.
    if (m_stream) m_stream->spillNextRead(ahead() + tail, kReadAhead - tail);
    return true;
}

bool LPProtocol::deliver() { return deliver(std::exchange(m_packet, nullptr)); }

bool LPProtocol::deliver(LPPacket* packet) {
    if (onGetPacket(packet)) delete packet;
    return m_connected;
}

bool LPProtocol::onDataReceived(ASIO::IOStream*, void*& data, size_t& size) {
    if (m_direct) {
        m_bodyFilled += uint32_t(size);
        if (m_bodyFilled < m_bodySize) return requestDirect(data, size);
        // What came past the body is the start of the next packet: in the tail room, then in the block.
        m_direct = false;
        const uint32_t beyond = m_bodyFilled - m_bodySize;
        const uint32_t tail = std::min({beyond, m_packet->tailRoom(), m_headerSize});
        std::memcpy(ahead(), m_packet->mutableBufferData() + m_headerSize + m_bodySize, tail);
        m_aheadStart = 0;
        m_aheadEnd = beyond;
        m_bodyFilled = m_bodySize;
        if (!deliver()) return false;
    } else {
        m_aheadEnd += uint32_t(size);
    }
    for (;;) {
        if (!m_packet) {
            if (m_aheadEnd - m_aheadStart < m_headerSize) break;
            if (const uint32_t whole = wholeShortPacket()) {
                if (takePacketBytes(ahead() + m_aheadStart, whole)) {
                    m_aheadStart += whole;
                    if (!m_connected) return false;
                    continue;
                }
                if (LPPacket* cut = cutPacket(whole)) {
                    if (!deliver(cut)) return false;
                    continue;
                }
            }
            if (!startPacket()) return false;
        }
        const uint32_t n = std::min(m_aheadEnd - m_aheadStart, m_bodySize - m_bodyFilled);
        if (n) std::memcpy(m_packet->mutableBufferData() + m_headerSize + m_bodyFilled, ahead() + m_aheadStart, n);
        m_aheadStart += n;
        m_bodyFilled += n;
        if (m_bodyFilled < m_bodySize) {
            // What was read is used up; the rest of a long body comes straight into the packet, even a short
            // rest: its read brings the next header along, and a long body behind it comes straight in too.
            restartBlock();
            if (m_bodySize >= kDirectBody) {
                m_direct = true;
                return requestDirect(data, size);
            }
            break;
        }
        if (!deliver()) return false;
    }
    // Only the start of a header can be left: moving it costs a few bytes.
    if (m_block->held()) {
        // Packets hold bytes before it: the next read goes behind them while there is room.
        if (kReadAhead - m_aheadEnd < kMinRead) {
            const uint32_t start = m_aheadStart, end = m_aheadEnd;
            ReadBlock* old = m_block;
            m_block = new ReadBlock;
            std::memcpy(ahead(), old->bytes() + start, end - start);
            old->leave();
            m_aheadStart = 0;
            m_aheadEnd = end - start;
        }
    } else if (m_aheadStart == m_aheadEnd) {
        m_aheadStart = m_aheadEnd = 0;
    } else if (m_aheadStart > 0) {
        std::memmove(ahead(), ahead() + m_aheadStart, m_aheadEnd - m_aheadStart);
        m_aheadEnd -= m_aheadStart;
        m_aheadStart = 0;
    }
    data = ahead() + m_aheadEnd;
    size = kReadAhead - m_aheadEnd;
    return true;
}

void LPProtocol::sendPacket(LPPacket* packet) {
    if (!m_stream) {
        delete packet;
        Exception::raise("LPProtocol::sendPacket() - no stream for this protocol");
    }
    m_stream->sendBuffer(packet);
}

}  // namespace Protocols
