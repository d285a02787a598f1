#pragma once

#include "cvn_common/Protocols/IProtocol.h"
#include "cvn_common/Utils/Buffer.h"

#include <cstdint>
#include <memory>

namespace Protocols {

// A length-prefixed packet: a buffer whose size is the packet's total length, header included.
class LPPacket : public Utils::Buffer {
public:
    explicit LPPacket(uint32_t size) : Utils::Buffer(size) {}
    LPPacket(uint32_t size, const void* header, uint32_t headerSize);

    // Bytes after the packet's end that its reader may fill while the packet is being received.
    uint32_t tailRoom() const { return m_tailRoom; }

protected:
    // In room allocated along with the packet (see Utils::Buffer).
    LPPacket(uint32_t size, uint8_t* room) : Utils::Buffer(size, Room{room}, 0) {}

    uint32_t m_tailRoom = 0;
};

// Packets whose fixed-size header starts with their total length (32-bit little-endian).
class LPProtocol : public IProtocol {
public:
    static constexpr uint32_t kDefaultMaxPacketSize = 0x80000;

    explicit LPProtocol(uint32_t headerSize);
    ~LPProtocol() override;

    void onConnected(ASIO::IOStream* stream) override;
    bool onDataReceived(ASIO::IOStream* stream, void*& data, size_t& size) override;
    void onClose(ASIO::IOStream* stream) override;

    virtual LPPacket* createPacket(const uint8_t* header);
    // True lets the base destroy the packet; false means the subclass kept it.
    virtual bool onGetPacket(LPPacket* packet) = 0;
    virtual uint32_t decodePacketSize(const uint8_t* header);

    // The stream owns the packet from here on.
    void sendPacket(LPPacket* packet);

protected:
    bool m_connected = false;
    uint32_t m_maxPacketSize = kDefaultMaxPacketSize;

private:
    // Reads take what the socket has, up to kReadAhead, and packets are cut from it: one read for many small
    // packets instead of two each. What is missing of a body of at least kDirectBody is read straight into its
    // packet, together with the start of the next packet into the packet's tail room: a header that arrives there
    // lets the next long body come straight in too, so that long packets back to back cost one read each and no
    // copy.
    static constexpr uint32_t kReadAhead = 65536;
    static constexpr uint32_t kDirectBody = 16384;

    // Starts the packet whose header is at the read position; false after a read error.
    bool startPacket();
    // Asks for the rest of m_packet's body and what fits of the next header in its tail room.
    bool requestDirect(void*& data, size_t& size);
    // Hands the whole packet to the subclass; false when reading should stop.
    bool deliver();

    std::unique_ptr<uint8_t[]> m_header;
    const uint32_t m_headerSize;
    LPPacket* m_packet = nullptr;
    uint32_t m_bodySize = 0;    // of m_packet
    uint32_t m_bodyFilled = 0;  // of m_packet
    bool m_direct = false;      // The pending read fills the rest of m_packet's body and up to a header beyond.
    std::unique_ptr<uint8_t[]> m_readAhead;
    uint32_t m_aheadStart = 0;  // Bytes of m_readAhead not yet cut: [m_aheadStart, m_aheadEnd).
    uint32_t m_aheadEnd = 0;
};

}  // namespace Protocols
