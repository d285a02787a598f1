// Chat messages per second sent through the chat client to the fake chat server and acknowledged, in batches,
// next to the same number of equal frames echoed by a raw loopback echo server in the same run. The echo server
// answers once its input has been quiet for 50 ms, so each batch pays that once on the echo side.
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
#include <map>
#include <memory>
#include <string>

namespace {

namespace cw = cvn::testing::chatwire;
using UCC::ProgressStatus;

std::map<std::string, double> g_rates;
size_t g_frameSize = 0;
constexpr int kBatch = 2000;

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

void record(benchmark::State& state, const std::string& name, std::chrono::steady_clock::time_point start) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double rate = seconds > 0 ? double(state.iterations()) * kBatch / seconds : 0;
    if (rate > g_rates[name]) g_rates[name] = rate;
    state.counters["msg/s"] = rate;
}

void BM_ClientMessages(benchmark::State& state) {
    Utils::SOM::instance().initAll();
    UCC::Client::setAllowPlainLoginForTesting(true);
    cvn::testing::FakeChatServer server({});
    server.setHandler([](const cw::Packet& request) -> std::vector<cw::Packet> {
        if (request.command != 18) return {};
        cw::Packet ok = cw::make(1, 0, cw::Response | cw::Last, request.requestId);
        ok.body = cw::Body().u64(11, 1).u64(4, 2).bytes();
        return {ok};
    });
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
        record(state, "client", start);
        for (auto& p : server.received())
            if (p.command == 18) g_frameSize = p.encode().size();
        client->disconnect();
        cvn::testing::runUntil(io, [&] { return listener.state == UCC::Disconnected; });
    }
    io.restart();
    io.run_for(std::chrono::milliseconds(200));
}

void BM_EchoFrames(benchmark::State& state) {
    cvn::testing::EchoServer echo;
    cvn::testing::TcpPeer peer = cvn::testing::TcpPeer::connectTo(echo.port());
    const std::string frames((g_frameSize ? g_frameSize : 300) * kBatch, 'f');
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        peer.sendAll(frames);
        if (peer.readExactly(frames.size(), std::chrono::seconds(60)).size() != frames.size()) {
            state.SkipWithError("echo lost");
            break;
        }
    }
    record(state, "echo", start);
}

BENCHMARK(BM_ClientMessages)->UseRealTime()->Iterations(20);
BENCHMARK(BM_EchoFrames)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double client = g_rates["client"], echo = g_rates["echo"];
    if (client > 0 && echo > 0)
        std::printf("chat client %.0f msg/s, raw echo %.0f frames/s (%zu bytes), client/echo ratio %.2f\n", client,
                    echo, g_frameSize, client / echo);
    return 0;
}
