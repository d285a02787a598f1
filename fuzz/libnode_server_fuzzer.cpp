// Feeds arbitrary server packets, one after another as the input cuts them (each header's size field), into the
// client-server protocol of a started session: conferences, members and streams are made and unmade from them,
// and the session must still go away whole when it is stopped and released.
#include "LibNodeFuzzing.h"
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

using cvn::fuzz::libnode::apply;
using cvn::fuzz::libnode::le32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = (Utils::SOM::instance().initAll(), true);
    (void)initialised;
    boost::asio::io_context io;
    bool gone = false;
    auto* session = new cvn::fuzz::libnode::Session("dp://fuzz/", io, &gone);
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
