#pragma once

// What the node library's fuzz targets share: a session that reports its end, and one packet applied to a protocol
// as its receive path would.
#include "cvn_libnode/DP/Session.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

namespace cvn::fuzz::libnode {

inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class Session : public DP::SessionImpl {
public:
    Session(const std::string& url, boost::asio::io_context& io, bool* gone) : SessionImpl(url, io), m_gone(gone) {}

protected:
    void onLastRefReleased() override {
        *m_gone = true;
        SessionImpl::onLastRefReleased();
    }

private:
    bool* m_gone;
};

// Applies one packet as the receive path does; false when the connection would end here.
template <class Protocol>
bool apply(Protocol& protocol, const uint8_t* bytes, uint32_t size) {
    using DP::Packets::BasePacket;
    using DP::Packets::kHeaderSize;
    BasePacket* made = nullptr;
    try {
        made = protocol.createPacket(le32(bytes + 4), size);
    } catch (const std::exception&) {
        return false;  // Refused for its size, as the receive path refuses it.
    }
    if (!made) return false;
    DP::PacketPtr packet(made);
    if (packet->bufferSize() != size) return false;
    if (size > kHeaderSize) std::memcpy(packet->mutableBufferData() + kHeaderSize, bytes + kHeaderSize, size - 8);
    try {
        packet->verifyPacket();
        protocol.applyPacket(packet.get());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace cvn::fuzz::libnode
