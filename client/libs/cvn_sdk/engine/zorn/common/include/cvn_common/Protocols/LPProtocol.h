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
    enum ReadState : uint32_t { AwaitHeader = 1, AwaitBody = 2 };
    bool deliver(void*& data, size_t& size);

    uint32_t m_readState = AwaitHeader;
    std::unique_ptr<uint8_t[]> m_header;
    const uint32_t m_headerSize;
    LPPacket* m_packet = nullptr;
};

}  // namespace Protocols
