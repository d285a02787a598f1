// Feeds arbitrary server packets, one after another as the input cuts them (each header's size field), into the
// client-server protocol of a started session: conferences, members and streams are made and unmade from them,
// and the session must still go away whole when it is stopped and released.
#include "cvn_common/Exception.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/Session.h"

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

using namespace DP::Packets;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class Session : public DP::SessionImpl {
public:
    Session(boost::asio::io_context& io, bool* gone) : SessionImpl("dp://fuzz/", io), m_gone(gone) {}

protected:
    void onLastRefReleased() override {
        *m_gone = true;
        SessionImpl::onLastRefReleased();
    }

private:
    bool* m_gone;
};

// Applies one packet as the receive path does; false when the connection would end here.
bool apply(DP::CSProtocol& protocol, const uint8_t* bytes, uint32_t size) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = (Utils::SOM::instance().initAll(), true);
    (void)initialised;
    boost::asio::io_context io;
    bool gone = false;
    auto* session = new Session(io, &gone);
    session->useP2P = false;  // No listener per input.
    session->start(nullptr);
    io.run();
    io.restart();
    {
        DP::CSProtocol protocol(session);
        size_t at = 0;
        for (int packets = 0; packets < 64 && size - at >= kHeaderSize; ++packets) {
            const uint32_t length = le32(data + at);
            if (length < kHeaderSize || length > size - at) break;
            if (!apply(protocol, data + at, length)) break;
            at += length;
            io.poll();
            io.restart();
        }
    }
    session->stop();
    session->releaseInternalRef();
    io.run();
    if (!gone) std::abort();
    return 0;
}
