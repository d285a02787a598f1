// Feeds arbitrary bytes to a chat client's connection: the first part as the upgrade answer, the rest as framed
// packets, with the login, a recent-chats, a chat-load and a history request waiting for answers.
#include "FeedStream.h"
#include "cvn_common/ASIO/Error.h"
#include "cvn_common/Protocols/HTTP/Header.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/ChatRequests.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCC/ClientListener.h"
#include "cvn_libucc/UCC/Protocol.h"
#include "cvn_libucc/UCP/PKT/Commands.h"

#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

using UCC::ProgressStatus;

// Every callback is empty, so whatever a packet changes stays inside the client and the listener
// never calls back into it.
class NoopListener : public UCC::Client::Listener {
public:
    // Must not delete the object: the listener is a local variable of the fuzz entry point.
    void destroyUCCListener() override {}
    void uccStateChanged(UCC::ConnectionState) override {}
    void uccError(UCC::Error*) override {}
    void uccUserData(uint32_t, uint64_t, const uint8_t*, uint32_t) override {}
    void uccUserDataProgress(uint32_t, ProgressStatus&) override {}
    void uccOnPersonalInvite(const UCC::PersonalInviteInfo&) override {}
    void loadChatProgress(uint32_t, uint32_t, ProgressStatus&) override {}
    void uccStartRoomProgress(uint32_t, uint32_t, ProgressStatus&) override {}
    void uccRoomJoinProgress(uint32_t, uint32_t, ProgressStatus&) override {}
    void uccRoomKickProgress(uint32_t, uint32_t, ProgressStatus&) override {}
    void uccRoomLeaveProgress(uint32_t, uint32_t, ProgressStatus&) override {}
    void uccRoomSubjectProgress(uint32_t, uint32_t, ProgressStatus&) override {}
    void uccRoomUpdated(uint32_t, const UCC::RoomUpdateInfo&) override {}
    void uccRoomJoined(uint32_t, const UCC::RoomJoinInfo&) override {}
    void uccRoomKick(uint32_t, const UCC::RoomKickInfo&) override {}
    void uccChatGuestJoined(uint32_t, const UCC::GuestJoinLeaveInfo&) override {}
    void uccChatGuestLeave(uint32_t, const UCC::GuestJoinLeaveInfo&) override {}
    void uccChatMessageProgress(uint32_t, uint32_t, ProgressStatus&) override {}
    void uccConfInviteProgress(uint32_t, uint32_t, ProgressStatus&) override {}
    void uccMessageUserDataProgress(uint32_t, uint32_t, ProgressStatus&) override {}
    void uccNotification(uint32_t, RefObj::Ptr<UCC::ChatNotification>) override {}
    void uccChatMessage(uint32_t, RefObj::Ptr<UCC::ChatMessage>) override {}
    void uccMessageUserData(uint32_t, RefObj::Ptr<UCC::MessageUserData>) override {}
    void uccMRS(uint32_t, UCC::MRSNotification&) override {}
    void uccMDS(uint32_t, UCC::MDSNotification&) override {}
    void uccChatConfig(uint32_t, const UCC::UserChatID&, uint32_t) override {}
    void uccChatInfo(uint32_t, const UCC::UserChatID&, uint32_t) override {}
    void uccConfInvite(uint32_t, RefObj::Ptr<UCC::ConfInvite>) override {}
    void uccOnPhoneNumberLookupResponse(const UCC::PhoneNumberLookupResponse&) override {}
    void uccHistoryProgress(uint32_t, uint32_t, uint32_t, ProgressStatus&) override {}
    void uccRecentChatsProgress(uint32_t, uint32_t, ProgressStatus&, uint32_t) override {}
};

// As a socket stream does: what the protocol raises while reading becomes a read error, then a close.
void feed(cvn::testing::FeedStream& stream, const uint8_t* data, size_t size) {
    // Only exceptions derived from std::exception become a read error; any other type passes
    // through and ends the run.
    try {
        stream.feed(data, size);
    } catch (const std::exception& e) {
        stream.onIOError(ASIO::IOStream::OpRead, ASIO::Error(e.what(), -1));
    }
}

// Runs the handlers that are ready now and does not wait for timers still pending. The restart
// comes first because an io_context that has run out of work counts as stopped, and poll_one would
// then return 0 at once. The cap of 10000 handlers keeps a handler that posts itself again from
// hanging the run; what is left over stays queued for the next call.
void runReady(boost::asio::io_context& io) {
    io.restart();
    for (int i = 0; i < 10000 && io.poll_one() > 0; ++i) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = [] {
        Utils::SOM::instance().initAll();
        return true;
    }();
    (void)initialised;
    if (size > (1u << 20)) return 0;

    // The context and the listener are declared outside the inner block so that both outlive the
    // client, which still refers to them while it is being released.
    boost::asio::io_context io;
    NoopListener listener;
    {
        RefObj::Ptr<UCC::Client> client(new UCC::Client(io, &listener, ""));
        UCC::ClientImpl* impl = client->impl();
        auto* protocol = new UCC::Protocol(impl, false);
        protocol->hostValue = "chat.test";
        protocol->requestTarget = "/";
        boost::shared_ptr<cvn::testing::FeedStream> stream(new cvn::testing::FeedStream(io, protocol));
        stream->start();

        const unsigned header = Protocols::HTTP::Header::getHeaderSize(data, unsigned(size));
        // A header size of 0 means no split point was found, so the whole input goes in as the
        // upgrade answer. With a header of 120 bytes in an input of 500, this call gets 120 and
        // the later one 380.
        feed(*stream, data, header ? header : size);
        runReady(io);
        // Packets follow only if the upgrade answer moved the client on to its login; after a
        // refused or incomplete answer the stream is simply closed.
        if (impl->state() == UCC::LoggingIn) {
            // Requests 2 to 4 wait beside the login (request 1).
            impl->setState(UCC::Established);
            auto* recent = new UCP::PKT::HistoryRequest(2, 0);
            impl->transport().addRequest(new UCC::HistoryRequest(impl, recent, 1, 0));
            auto* launch = new UCP::PKT::PChatLaunch(7, 0xFFFFFFFF);
            impl->transport().addRequest(new UCC::ChatLoadRequest(impl, launch, 2));
            auto* history = new UCP::PKT::HistoryRequest(3, 0);
            impl->transport().addRequest(new UCC::HistoryRequest(impl, history, 3, 0));
            // The state was Established only while the three requests were being added. It goes
            // back before any packet bytes arrive, so the first packet meets a client that is
            // still logging in, with all the requests pending.
            impl->setState(UCC::LoggingIn);
            feed(*stream, data + header, size - header);
            runReady(io);
        }
        // Closing while the client is still referenced lets the handlers that this queues run
        // against a live object.
        stream->close();
        runReady(io);
    }
    // The client reference is gone by now, but its release may have left handlers in the queue;
    // they run here, before the listener and the context are destroyed.
    runReady(io);
    return 0;
}
