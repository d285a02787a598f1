// Chat messages per second sent through the chat model (a chat's send action; each message stays pending until the
// fake chat server's Ok stamps it), in batches, next to the same number of equal frames echoed by a raw loopback
// echo server (answering each read at once) in the same run. bench/libucc_messages_bench.cpp measures the bare chat
// client against the same echo; the two rows side by side show what the model adds. The fake's own CPU time while
// it serves the model's batches shows that it is not what is measured.
#include "BenchSupport.h"
#include "MainLoopPump.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/SendMessageRequest.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeChatServer.h"
#include "cvn_testing/Loopback.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace {

using cvn::bench::pumpUntil;

namespace cw = cvn::testing::chatwire;

constexpr int kBatch = 2000;
constexpr uint64_t kMe = 1001;  // the fake's default user
constexpr uint64_t kPeer = 2002;
// The first message packet as the model's client wrote it, for the echo.
std::string g_frame;

// The fake's thread that serves the model's connection, once it answered a message.
cvn::bench::ThreadCpuClock g_peerClock;

class BenchUIClient final : public UCC::UI::AClient {
public:
    explicit BenchUIClient(boost::asio::io_context& io) : AClient(io, 0, "") {}
    void ioPostUICall(const boost::function<void()>& call) override { ::post_to_main_thread(call); }
    void onConnectionChanged(UCC::ConnectionState) override {}
    void onError(UCC::Error*) override {}
};

cvn::testing::FakeChatServer::Options benchPeer() {
    cvn::testing::FakeChatServer::Options options;
    options.recordPackets = false;
    return options;
}

void record(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    state.counters["msg/s"] = cvn::bench::ratePerSecond(double(state.iterations()) * kBatch, start);
}

// Signs a model's client in at a fake chat server that stamps every message, and hands `use` the main loop and a
// chat with the peer. The first message packet the client writes is kept in g_frame for the echo. False when the
// client did not sign in.
bool withModelChat(const std::function<void(cvn::mainloop::TestMainLoop&, UCC::UI::AChat&)>& use) {
    Utils::SOM::instance().initAll();
    UCC::Client::setAllowPlainLoginForTesting(true);
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::FakeChatServer server(benchPeer());
    std::mutex frameLock;
    std::string sent;
    std::atomic<uint32_t> stamps{0};
    server.setHandler([&](const cw::Packet& request) -> std::vector<cw::Packet> {
        const uint32_t last = uint32_t(cw::Response) | uint32_t(cw::Last);
        if (request.command == 12) {
            cw::Packet launch = cw::make(12, 48, uint32_t(cw::Response), request.requestId);
            cw::setU64(launch, 32, kMe);
            cw::setU64(launch, 40, kPeer);
            cw::setU32(launch, 48, 31);
            return {launch, cw::make(1, 0, last, request.requestId)};
        }
        if (request.command != 18) return {};
        g_peerClock.mark();
        {
            std::lock_guard<std::mutex> guard(frameLock);
            if (sent.empty()) sent = request.encode();
        }
        cw::Packet ok = cw::make(1, 0, last, request.requestId);
        ok.body = cw::Body().u64(11, (uint64_t(100) << 32) | ++stamps).bytes();
        return {ok};
    });
    ASIO::Processor team{"TEAM"};
    team.start();
    team.wait4Run();
    bool signedIn = false;
    {
        BenchUIClient client(team.ioService());
        client.init(0, "", false);
        UCC::ConnectionInfo info;
        info.url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/4u";
        info.registeredUser = true;
        info.login = "bench";
        info.password = "bench-pw";
        info.loginOptions = 3;
        client.connect(info, true);
        signedIn = pumpUntil(
            loop, [&] { return client.isReady(); }, std::chrono::seconds(20));
        if (signedIn) {
            RefObj::Ptr<UCC::UI::AChatInfo> record(
                new UCC::UI::AChatInfo(UCC::UserChatID{UCP::ChatID(kMe, kPeer), kMe}, 1));
            RefObj::Ptr<UCC::UI::AChat> chat(new UCC::UI::AChat(record.get(), client.mainPersona()));
            use(loop, *chat);
            chat.reset();
        }
        client.destroy();
        loop.runPending();
    }
    team.stop(true);
    // The thread goes with the server.
    g_peerClock.clear();
    std::lock_guard<std::mutex> guard(frameLock);
    if (g_frame.empty()) g_frame = sent;
    UCC::Client::setAllowPlainLoginForTesting(false);
    return signedIn;
}

const std::string kText(200, 'm');

// Sends `count` messages and waits until every one is stamped.
bool sendAll(cvn::mainloop::TestMainLoop& loop, UCC::UI::AChat& chat, int count) {
    for (int i = 0; i < count; ++i) {
        UCC::UI::SendMessageRequest request;
        request.text = kText;
        chat.sendMessage(request);
    }
    // Every send action ends when its message is stamped.
    return pumpUntil(
        loop, [&] { return chat.firstAction() == nullptr; }, std::chrono::seconds(60));
}

void BM_ModelMessages(benchmark::State& state) {
    const bool signedIn = withModelChat([&](cvn::mainloop::TestMainLoop& loop, UCC::UI::AChat& chat) {
        auto start = std::chrono::steady_clock::now();
        double peerSeconds = 0;
        for (auto _ : state) {
            const double peerBefore = g_peerClock.seconds();
            if (!sendAll(loop, chat, kBatch)) {
                state.SkipWithError("messages not approved");
                break;
            }
            peerSeconds += g_peerClock.seconds() - peerBefore;
        }
        ::record(state, start);
        if (peerSeconds > 0) state.counters["peer_cpu_msg/s"] = double(state.iterations()) * kBatch / peerSeconds;
    });
    if (!signedIn) state.SkipWithError("not signed in");
}

void BM_EchoFrames(benchmark::State& state) {
    // Interleaved repetitions may run the echo before any of the model's: one message through the model gives it its
    // frame.
    if (g_frame.empty())
        withModelChat([](cvn::mainloop::TestMainLoop& loop, UCC::UI::AChat& chat) { sendAll(loop, chat, 1); });
    if (g_frame.empty()) {
        state.SkipWithError("no frame from the model's client");
        return;
    }
    cvn::testing::EchoServer echo(cvn::testing::EchoServer::Mode::AtOnce);
    cvn::bench::RawClient peer(echo.port());
    std::string frames;
    for (int i = 0; i < kBatch; ++i) frames += g_frame;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!peer.exchange(frames, frames.size())) {
            state.SkipWithError("echo lost");
            break;
        }
    }
    record(state, start);
}

BENCHMARK(BM_ModelMessages)->UseRealTime()->Iterations(cvn::bench::count(10));
BENCHMARK(BM_EchoFrames)->UseRealTime()->Iterations(cvn::bench::count(10));

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    const double model = figures.median("BM_ModelMessages", "msg/s");
    const double echo = figures.median("BM_EchoFrames", "msg/s");
    const double peer = figures.median("BM_ModelMessages", "peer_cpu_msg/s");
    std::printf("peers: FakeChatServer (stamping each message once it is whole); EchoServer at once\n");
    if (model <= 0 || echo <= 0 || peer <= 0) return 0;
    // The ratio stands only while the fake alone could serve at least twice the model's rate, by its own CPU time
    // per message of the model's batches.
    std::printf(
        "chat model %.0f msg/s, raw echo %.0f frames/s (%zu bytes), the chat peer alone %.0f msg/s by its CPU time "
        "(%.1fx the model); ",
        model, echo, g_frame.size(), peer, peer / model);
    cvn::bench::printRatioIfPeerLeads(figures, "model/echo", model / echo, "the chat peer", peer / model, 3);
    return 0;
}
