// Chat messages per second sent through the chat client to the fake chat server and acknowledged, in batches, next
// to a raw client writing the same packets, as the client framed them, to a chat peer of its own that acknowledges
// each alike: the same bytes both ways, the lanes taking turns. The chat peer's own CPU time while it serves the
// client shows it is not what is measured; a raw echo of the same frames (which returns every byte, where the chat
// peer answers each message with a short acknowledgement) is shown beside them.
#include "BenchSupport.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Chat.h"
#include "cvn_libucc/UCC/ChatManager.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc/UCC/ClientImpl.h"
#include "cvn_libucc/UCC/ClientListener.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/StreamTesting.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

const cvn::bench::Peer kPeer(
    "a raw client writing the client's message packets to a chat peer of its own, "
    "acknowledged alike (the same bytes each way); a raw echo of the frames shown beside");

namespace cw = cvn::testing::chatwire;
using UCC::ProgressStatus;

// One message packet as the client wrote it, for the raw sides.
std::string g_frame;
constexpr int kBatch = 2000;

std::string messageFrame() {
    if (!g_frame.empty()) return g_frame;
    cw::Packet p = cw::make(18, 0, 0, 1);
    p.body = cw::Body().str(1, std::string(200, 'm')).bytes();
    return p.encode();
}

// The body of the fake chat server's answer to every message.
std::string acknowledgement() { return cw::Body().u64(11, 1).u64(4, 2).bytes(); }

class CountingListener : public UCC::Client::Listener {
public:
    void destroyUCCListener() override {}
    void uccStateChanged(UCC::ConnectionState s) override { state = s; }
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
    void uccChatMessageProgress(uint32_t, uint32_t, ProgressStatus& s) override {
        if (s.status == ProgressStatus::Done) ++acknowledged;
    }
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

    UCC::ConnectionState state = UCC::Disconnected;
    uint64_t acknowledged = 0;
};

// The peer of both runs keeps none of the packets it answers, and answers each message with the same Ok.
cvn::testing::FakeChatServer::Options benchPeer() {
    cvn::testing::FakeChatServer::Options options;
    options.recordPackets = false;
    options.messageAnswer = acknowledgement();
    return options;
}

// A raw client that has upgraded its connection to the chat peer; invalid when the upgrade failed.
std::unique_ptr<cvn::bench::RawClient> upgraded(uint16_t port) {
    auto peer = std::make_unique<cvn::bench::RawClient>(port);
    std::string answer;
    if (!peer->exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", 0) ||
        !peer->readUntil("\r\n\r\n", answer))
        return nullptr;
    return peer;
}

// The client, the echo and the chat peer alone (a raw client writing the same packets to a server of its own) take
// turns, a batch each per iteration; each rate is over its own summed time.
void BM_MessagesInTurn(benchmark::State& state) {
    Utils::SOM::instance().initAll();
    UCC::Client::setAllowPlainLoginForTesting(true);
    cvn::testing::FakeChatServer server(benchPeer());
    cvn::testing::FakeChatServer alone(benchPeer());
    cvn::testing::EchoServer echo(cvn::testing::EchoServer::Mode::AtOnce);
    boost::asio::io_context io;
    CountingListener listener;
    {
        RefObj::Ptr<UCC::Client> client(new UCC::Client(io, &listener, ""));
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/";
        info.login = "bench";
        client->connect(info);
        if (!cvn::testing::runUntil(io, [&] { return listener.state == UCC::Established; })) {
            state.SkipWithError("no connection");
            return;
        }
        const UCC::UserChatID id{UCP::ChatID(client->myUID(), 2002), client->myUID()};
        client->impl()->chatManager().needPrivateChat(id, 0, 1);
        std::unique_ptr<UCC::BaseChat> chat(client->findChat(id));
        UCC::ChatMessage message;
        message.text = std::string(200, 'm');
        // The chat peer's thread is the process's only other busy one while the client's batch runs.
        double peerSeconds = 0;
        const auto clientBatch = [&] {
            const uint64_t want = listener.acknowledged + kBatch;
            const cvn::bench::CpuClock start = cvn::bench::CpuClock::now();
            for (int i = 0; i < kBatch; ++i) chat->sendMessage(message);
            const bool done = cvn::testing::runUntil(
                io, [&] { return listener.acknowledged >= want; }, std::chrono::seconds(60));
            peerSeconds += cvn::bench::CpuClock::now().othersSince(start);
            return done;
        };
        // One batch first, untimed: the raw sides send the message packet as the client framed it.
        if (!clientBatch()) return state.SkipWithError("message not acknowledged");
        peerSeconds = 0;
        if (const auto first = server.firstMessage()) g_frame = first->encode();
        std::string frames;
        for (int i = 0; i < kBatch; ++i) frames += messageFrame();
        const size_t acks = (16 + acknowledgement().size()) * kBatch;
        cvn::bench::RawClient echoClient(echo.port());
        const std::unique_ptr<cvn::bench::RawClient> peer = upgraded(alone.port());
        if (!echoClient.valid() || !peer) return state.SkipWithError("no raw connection");
        cvn::bench::keepOthersOffThisCore();
        const std::vector<std::function<bool()>> lanes = {
            clientBatch,
            [&] { return echoClient.exchange(frames, frames.size()); },
            [&] { return peer->exchange(frames, acks); },
        };
        if (cvn::bench::ratesInTurns(state, lanes, {"client_msg/s", "echo_msg/s", "raw_peer_msg/s"}, kBatch,
                                     "a batch was lost") &&
            peerSeconds > 0)
            state.counters["peer_cpu_msg/s"] = double(state.iterations()) * kBatch / peerSeconds;
        client->disconnect();
        cvn::testing::runUntil(io, [&] { return listener.state == UCC::Disconnected; });
    }
    io.restart();
    io.run_for(std::chrono::milliseconds(200));
}

BENCHMARK(BM_MessagesInTurn)->UseRealTime()->Iterations(cvn::bench::count(200));

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    const double client = figures.median("BM_MessagesInTurn", "client_msg/s");
    const double echo = figures.median("BM_MessagesInTurn", "echo_msg/s");
    const double peer = figures.median("BM_MessagesInTurn", "peer_cpu_msg/s");
    const double rawPeer = figures.median("BM_MessagesInTurn", "raw_peer_msg/s");
    if (client <= 0 || echo <= 0 || peer <= 0 || rawPeer <= 0) return 0;
    // The ratio stands only while the chat peer alone could serve at least twice the client's rate, by its own CPU
    // time per message of the client's batches: otherwise the peer may be what was measured. The raw client through
    // a chat peer carries exactly the client's bytes and meets the same peer, so it is the client's measure; the echo,
    // which sends every frame back, is shown.
    const double peerLead = peer / client;
    std::printf(
        "chat client %.0f msg/s, a raw client through a chat peer %.0f msg/s (%zu-byte packets, %.1fx the client), "
        "the chat peer alone %.0f msg/s by its CPU time (%.1fx the client), raw echo %.0f frames/s (%.1fx); ",
        client, rawPeer, messageFrame().size(), rawPeer / client, peer, peer / client, echo, echo / client);
    cvn::bench::printRatioIfPeerLeads(figures, "client/raw client through a chat peer", client / rawPeer,
                                      "the chat peer", peerLead);
    return 0;
}
