// Feeds arbitrary peer packets, as the input cuts them (each header's size field), into the node-to-node protocol
// of a started session: the first input byte chooses whether the handshake has already made the peer a known
// member, or the packets arrive before any handshake.
#include "LibNodeFuzzing.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/P2P.h"
#include "cvn_libnode/DP/Session.h"

#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

using namespace DP::Packets;

using cvn::fuzz::libnode::apply;
using cvn::fuzz::libnode::le32;

// A conference 7001 with member 102 and streams 1 (screen, from 102) and 2 (test, own).
void populate(DP::SessionImpl& session) {
    session.client().setIdentity(101, 0x1234, 0x0A000001);
    session.cnfManager().createConference(7001, "VOIP_1", 0);
    auto conference = session.cnfManager().get(7001);
    NodeInfo info(8);
    info.putU32(8, 102);
    info.putU32(12, 7001);
    conference->onNodeInfo(info);
    conference->onStreamStarted(1, 2, "screen", 102);
    conference->onStreamStarted(2, 1, "test", 101);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = (Utils::SOM::instance().initAll(), true);
    (void)initialised;
    if (size < 1) return 0;
    const bool handshaken = data[0] & 1;
    boost::asio::io_context io;
    bool gone = false;
    auto* session = new cvn::fuzz::libnode::Session("dp://fuzz-peer/", io, &gone);
    session->useP2P = false;
    session->start(nullptr);
    io.run();
    io.restart();
    populate(*session);
    {
        DP::P2PProtocol protocol(session, DP::P2PProtocol::Accepting);
        if (handshaken) protocol.setPeer(102, 0x5678);
        size_t at = 1;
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
