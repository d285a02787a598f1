#include "cvn_voip_core/EventsBroadcaster.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Utils/CloseOnExec.h"
#include "cvn_common/Utils/RuntimeFolder.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/datagram_protocol.hpp>
#include <boost/system/system_error.hpp>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vz {

namespace {

const char kSocketName[] = "/dazuzar.events";
// The limit of local socket names on the platforms the engine targets.
constexpr size_t kMaxPathLength = 104;

// A folder of this user's own, where no other user can bind the name first: the private runtime folder, else the
// user's folder in the temporary one. Never the shared temporary folder itself.
std::filesystem::path eventsFolder() {
    std::filesystem::path folder = Utils::userPrivateFolder();
    if (folder.empty()) throw std::runtime_error("no private folder for the events socket");
    return folder;
}

}  // namespace

void EventsBroadcaster::send(Event event, const void* data, uint16_t length) {
    std::vector<uint8_t> datagram(4 + size_t(length));
    datagram[0] = 1;
    datagram[1] = uint8_t(event & 0xFF);
    datagram[2] = uint8_t(length & 0xFF);
    datagram[3] = uint8_t(length >> 8);
    if (length) std::memcpy(datagram.data() + 4, data, length);
    try {
        boost::asio::io_context io;
        boost::asio::local::datagram_protocol::socket socket(io);
        socket.open();
        Utils::markCloseOnExec(socket.native_handle());
        std::string path = eventsFolder().string() + kSocketName;
        if (path.size() >= kMaxPathLength)
            throw boost::system::system_error(
                boost::system::errc::make_error_code(boost::system::errc::filename_too_long));
        // A listener that never reads must not stall the caller (the camera's thread): a full queue drops the event.
        socket.non_blocking(true);
        socket.send_to(boost::asio::buffer(datagram), boost::asio::local::datagram_protocol::endpoint(path));
        socket.close();
    } catch (const boost::system::system_error& e) {
        LOGF(Log::FLT, "Failed to send event(%u): %s", unsigned(event), e.code().message().c_str());
    } catch (const std::exception& e) {
        LOGF(Log::FLT, "Failed to send event(%u): %s", unsigned(event), e.what());
    }
}

void EventsBroadcaster::onCameraStateChanged(bool on) {
    uint8_t state = on ? 1 : 0;
    send(EV_CameraState, &state, 1);
}

}  // namespace vz
