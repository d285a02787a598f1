/*
 * Hands raw control packets to the screen-sharing controller of a client without a call and counts
 * the callbacks they cause. One static Reader keeps the client, its meeting objects and the
 * controller for the whole process. Each read sets the roles again, delivers the bytes and runs
 * the posted work before counting. Other controller state carries over from packet to packet, so a
 * result can depend on earlier input.
 */
#include "cvn_meetingclient_testing/SharingPacketReader.h"

#include "MeetingClient.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/make_shared.hpp>

#include <cstdlib>

namespace cvn::testing {

namespace sharing_packet_reader {

// One client per process: its VoIP client is made once and kept.
struct Reader {
    Reader() {
        client->setScreenSharingNotificationsDelegate(delegates.getScreenDelegate());
        client->createMeetingObjects();
        sharing = client->getScreenSharingController();
        // read() uses the controller without a check, so a missing one must stop the run here.
        if (!sharing) std::abort();
    }
    ~Reader() { client->destroyMeetingObjects(); }
    boost::asio::io_context io;
    RecordingDelegates delegates;
    boost::shared_ptr<rz::MeetingClient> client = boost::make_shared<rz::MeetingClient>(&io);
    boost::shared_ptr<rz::ScreenSharingController> sharing;
};

Reader& reader() {
    static Reader instance;
    return instance;
}

}  // namespace sharing_packet_reader

SharingPacketReader::SharingPacketReader() = default;
SharingPacketReader::~SharingPacketReader() = default;

size_t SharingPacketReader::read(const uint8_t* bytes, size_t size, unsigned sender, bool property, bool presenting) {
    auto& r = sharing_packet_reader::reader();
    // As presenter the client takes id 5, the same as the presenter set next; as viewer it is 1.
    r.client->setClientIdForTesting(rz::types::SessionId(presenting ? 5 : 1));
    r.sharing->setPresenterId(rz::types::SessionId(5));
    if (presenting) {
        // The grant ends with control: it is given again before every packet.
        boost::asio::post(r.io, [&r] { r.sharing->directorPromote(rz::types::SessionId(7)); });
        r.io.restart();
        // The grant must have run before the packet is delivered.
        r.io.poll();
    }
    r.sharing->setDirectorId(rz::types::SessionId(7));
    // Drops the callbacks of the setup above, so that only the packet's own are counted.
    r.delegates.clear();
    const auto* data = reinterpret_cast<const char*>(bytes);
    if (property)
        r.sharing->onVZPropertyChanged(0, data, static_cast<int>(size));
    else
        r.sharing->onVZDataAvailable(data, static_cast<int>(size), sender);
    r.io.restart();
    // Callbacks may come from work the packet posted, so it runs before the count.
    r.io.poll();
    return r.delegates.calls().size();
}

}  // namespace cvn::testing
