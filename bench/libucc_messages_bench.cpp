// Chat messages per second sent through the chat client to the fake chat server and acknowledged, in batches,
// next to the same number of equal frames echoed by a raw loopback echo server (answering each read at once) in the
// same run. The chat peer alone (a raw client writing the same packets to it) shows it is not what is measured.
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
#include <memory>
#include <string>

namespace {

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

// Messages per second of the run, in its counters: the ratio at the end is of medians over the repetitions.
void record(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    state.counters["msg/s"] = cvn::bench::ratePerSecond(double(state.iterations()) * kBatch, start);
}

// The peer of both runs keeps none of the packets it answers, and answers each message with the same Ok.
cvn::testing::FakeChatServer::Options benchPeer() {
    cvn::testing::FakeChatServer::Options options;
    options.recordPackets = false;
    options.messageAnswer = acknowledgement();
    return options;
}

void BM_ClientMessages(benchmark::State& state) {
    Utils::SOM::instance().initAll();
    UCC::Client::setAllowPlainLoginForTesting(true);
    cvn::testing::FakeChatServer server(benchPeer());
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
        auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            const uint64_t want = listener.acknowledged + kBatch;
            for (int i = 0; i < kBatch; ++i) chat->sendMessage(message);
            if (!cvn::testing::runUntil(
                    io, [&] { return listener.acknowledged >= want; }, std::chrono::seconds(60))) {
                state.SkipWithError("message not acknowledged");
                break;
            }
        }
        record(state, start);
        // The first message as the client framed it: the echo and the peer's own run send the same bytes.
        if (const auto first = server.firstMessage()) g_frame = first->encode();
        client->disconnect();
        cvn::testing::runUntil(io, [&] { return listener.state == UCC::Disconnected; });
    }
    io.restart();
    io.run_for(std::chrono::milliseconds(200));
}

void BM_EchoFrames(benchmark::State& state) {
    cvn::testing::EchoServer echo(cvn::testing::EchoServer::Mode::AtOnce);
    cvn::bench::RawClient peer(echo.port());
    std::string frames;
    for (int i = 0; i < kBatch; ++i) frames += messageFrame();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!peer.exchange(frames, frames.size())) {
            state.SkipWithError("echo lost");
            break;
        }
    }
    record(state, start);
}

// The chat peer on its own: a raw client upgrades and writes the message packets; the peer answers each.
void BM_ChatPeerAlone(benchmark::State& state) {
    cvn::testing::FakeChatServer server(benchPeer());
    cvn::bench::RawClient peer(server.port());
    std::string answer;
    if (!peer.exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", 0) ||
        !peer.readUntil("\r\n\r\n", answer)) {
        state.SkipWithError("no upgrade");
        return;
    }
    std::string frames;
    for (int i = 0; i < kBatch; ++i) frames += messageFrame();
    const size_t acks = (16 + acknowledgement().size()) * kBatch;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!peer.exchange(frames, acks)) {
            state.SkipWithError("messages not acknowledged");
            break;
        }
    }
    record(state, start);
}

BENCHMARK(BM_ClientMessages)->UseRealTime()->Iterations(cvn::bench::count(20));
BENCHMARK(BM_EchoFrames)->UseRealTime()->Iterations(cvn::bench::count(20));
BENCHMARK(BM_ChatPeerAlone)->UseRealTime()->Iterations(cvn::bench::count(20));

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    const double client = figures.median("BM_ClientMessages", "msg/s");
    const double echo = figures.median("BM_EchoFrames", "msg/s");
    const double peer = figures.median("BM_ChatPeerAlone", "msg/s");
    std::printf("peers: FakeChatServer (acknowledging each message once it is whole); EchoServer at once\n");
    if (client <= 0 || echo <= 0 || peer <= 0) return 0;
    // The ratio stands only while the chat peer alone runs at least twice the client's rate: otherwise the peer may
    // be what was measured. The echo is what the client is measured against, not a peer the client waits on: held
    // to twice the client as well, no ratio of 0.5 or more could ever be printed.
    const double peerLead = peer / client;
    std::printf(
        "chat client %.0f msg/s, raw echo %.0f frames/s (%zu bytes, %.1fx the client), the chat peer alone "
        "%.0f msg/s (%.1fx the client); ",
        client, echo, messageFrame().size(), echo / client, peer, peer / client);
    cvn::bench::printRatioIfPeerLeads(figures, "client/echo", client / echo, "the chat peer", peerLead);
    return 0;
}
