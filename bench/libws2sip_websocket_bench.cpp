// WebSocket text messages to an echoing WebSocket server and back, beside a raw TCP echo of the same bytes, in the
// same run: the cost of framing, masking and unmasking over plain socket I/O. Both peers answer each read at once.
// The WebSocket peer alone (a raw client writing the same masked frames to it from a thread of its own while it reads)
// and the CPU each side spends per message show it is not what is measured. The ratio is printed when the busiest
// thread of each peer, by its CPU time while it serves its client, could take at least twice that client's rate.
#include "BenchSupport.h"
#include "cvn_common/ASIO/Connection.h"
#include "cvn_libws2sip/Protocols/WEBSocket.h"
#include "cvn_testing/FakeWsServer.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/StreamTesting.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Fewer in the short pass of the test tree.
const int kMessages = int(cvn::bench::count(2000, 50));
// Connections of the peer's wide runs, each on a thread of its own on both sides.
constexpr int kPeerConnections = 4;

// Messages per second of the run, in its counters: the ratios at the end are medians over the repetitions.
void recordRate(benchmark::State& state, std::chrono::steady_clock::time_point start, int connections = 1,
                std::chrono::steady_clock::duration excluded = {}) {
    state.counters["msg/s"] =
        cvn::bench::ratePerSecond(double(state.iterations()) * kMessages * connections, start + excluded);
}

// The peer's threads' CPU times now; the time the reading took is added to `excluded`, which the rate leaves out.
cvn::bench::PeerThreads peerThreadsNow(std::chrono::steady_clock::duration& excluded) {
    const auto start = std::chrono::steady_clock::now();
    cvn::bench::PeerThreads threads = cvn::bench::PeerThreads::now();
    excluded += std::chrono::steady_clock::now() - start;
    return threads;
}

// Microseconds of CPU per message of the client's thread and of the peer's threads together: a peer that spends at
// most half the client's time per message has room to spare.
void recordCpu(benchmark::State& state, const cvn::bench::CpuClock& start) {
    const cvn::bench::CpuClock end = cvn::bench::CpuClock::now();
    const double messages = double(state.iterations()) * kMessages;
    if (messages <= 0) return;
    state.counters["client us/msg"] = (end.thread - start.thread) * 1e6 / messages;
    state.counters["peer us/msg"] = end.othersSince(start) * 1e6 / messages;
}

// The peer's rate by its busiest thread: the messages over the most CPU time any one of its threads spent on them
// (summed over the iterations, each taken while its connection was open).
void recordPeerBusiest(benchmark::State& state, double busiestSeconds) {
    if (busiestSeconds > 0)
        state.counters["peer busiest msg/s"] = double(state.iterations()) * kMessages / busiestSeconds;
}

cvn::testing::FakeWsServer::Options echoingPeer() {
    cvn::testing::FakeWsServer::Options options;
    options.echo = true;
    options.answerAtOnce = true;
    options.recordFrames = false;
    return options;
}

// Reads into 64 KiB to begin with, as the raw client below does.
class Client : public Protocols::WEBSocket {
public:
    Client(int* received, bool* open) : WEBSocket(65536, 1048576), m_received(received), m_open(open) {}
    void onConnected(ASIO::IOStream* stream) override {
        WEBSocket::onConnected(stream);
        sendHTTPRequest("/bench", "127.0.0.1");
    }
    void onHandShakeCompleted() override { *m_open = true; }
    void onFrameData(uint32_t, uint8_t*, uint32_t) override { ++*m_received; }

private:
    int* m_received;
    bool* m_open;
};

// Counts the bytes that come back.
class Raw : public Protocols::IProtocol {
public:
    explicit Raw(size_t* received) : m_received(received), m_buffer(65536) {}
    void onConnected(ASIO::IOStream* stream) override {
        IProtocol::onConnected(stream);
        stream->requestData(m_buffer.data(), unsigned(m_buffer.size()));
    }
    bool onDataReceived(ASIO::IOStream*, void*& data, size_t& size) override {
        *m_received += size;
        data = m_buffer.data();
        size = m_buffer.size();
        return true;
    }

private:
    size_t* m_received;
    std::vector<char> m_buffer;
};

void BM_WebSocketEcho(benchmark::State& state) {
    cvn::testing::FakeWsServer server(echoingPeer());
    const std::string payload(size_t(state.range(0)), 'w');
    auto start = std::chrono::steady_clock::now();
    const cvn::bench::CpuClock cpuStart = cvn::bench::CpuClock::now();
    double peerBusiest = 0;
    std::chrono::steady_clock::duration excluded{};
    for (auto _ : state) {
        boost::asio::io_context io;
        int received = 0;
        bool open = false;
        auto* client = new Client(&received, &open);
        boost::shared_ptr<ASIO::ClientConnection> connection(new ASIO::ClientConnection(io, client, "Bench"));
        connection->connect("127.0.0.1", server.port(), 5);
        cvn::testing::runUntil(io, [&] { return open; });
        const cvn::bench::PeerThreads peerStart = peerThreadsNow(excluded);
        for (int i = 0; i < kMessages; ++i) client->sendFrame(true, 1, payload.data(), uint32_t(payload.size()));
        if (!cvn::testing::runUntil(
                io, [&] { return received == kMessages; }, std::chrono::seconds(60)))
            state.SkipWithError("echo did not come back");
        peerBusiest += peerThreadsNow(excluded).busiestSince(peerStart);
        connection->close();
        cvn::testing::runReady(io);
    }
    recordRate(state, start, 1, excluded);
    recordCpu(state, cpuStart);
    recordPeerBusiest(state, peerBusiest);
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.SetBytesProcessed(state.iterations() * kMessages * int64_t(payload.size()));
}

void BM_RawTcpEcho(benchmark::State& state) {
    cvn::testing::EchoServer server(cvn::testing::EchoServer::Mode::AtOnce);
    // The same bytes as the masked frames the WebSocket client writes.
    const size_t frameSize =
        Protocols::WEBSocket::frameHeaderSize(uint32_t(state.range(0)), true) + size_t(state.range(0));
    const std::string frame(frameSize, 'w');
    auto start = std::chrono::steady_clock::now();
    const cvn::bench::CpuClock cpuStart = cvn::bench::CpuClock::now();
    double peerBusiest = 0;
    std::chrono::steady_clock::duration excluded{};
    for (auto _ : state) {
        boost::asio::io_context io;
        size_t received = 0;
        boost::shared_ptr<ASIO::ClientConnection> connection(
            new ASIO::ClientConnection(io, new Raw(&received), "Bench"));
        connection->connect("127.0.0.1", server.port(), 5);
        cvn::testing::runUntil(io, [&] { return connection->streamState() == ASIO::IOStream::Connected; });
        // The echo's threads start with the connection: from here on they only echo.
        const cvn::bench::PeerThreads peerStart = peerThreadsNow(excluded);
        for (int i = 0; i < kMessages; ++i) connection->sendRaw(frame.data(), unsigned(frame.size()), 0);
        if (!cvn::testing::runUntil(
                io, [&] { return received == frameSize * kMessages; }, std::chrono::seconds(60)))
            state.SkipWithError("echo did not come back");
        peerBusiest += peerThreadsNow(excluded).busiestSince(peerStart);
        connection->close();
        cvn::testing::runReady(io);
    }
    recordRate(state, start, 1, excluded);
    recordCpu(state, cpuStart);
    recordPeerBusiest(state, peerBusiest);
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.SetBytesProcessed(state.iterations() * kMessages * int64_t(frameSize));
}

// The WebSocket peer on its own: raw clients upgrade, write the masked frames the client would and read the
// unmasked echoes, with no WebSocket code of ours on their side. With one connection the peer runs at the rate one
// loopback connection carries, which our client comes close to; the peer serves each connection on a thread of its
// own, so several connections at once show how much more it can take than the client asks of it.
void BM_WebSocketPeerAlone(benchmark::State& state) {
    cvn::testing::FakeWsServer server(echoingPeer());
    const std::string payload(size_t(state.range(0)), 'w');
    const int connections = int(state.range(1));
    std::string frames;
    for (int i = 0; i < kMessages; ++i) frames += cvn::testing::FakeWsServer::encodeFrame(true, 1, payload, true);
    const size_t echoed = cvn::testing::FakeWsServer::encodeFrame(true, 1, payload, false).size() * kMessages;
    const std::string upgrade =
        "GET /bench HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    auto exchange = [&] {
        cvn::bench::RawClient client(server.port());
        std::string answer;
        return client.exchange(upgrade, 0) && client.readUntil("\r\n\r\n", answer) && client.stream(frames, echoed);
    };
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::vector<std::thread> others;
        std::atomic<int> failed{0};
        for (int i = 1; i < connections; ++i)
            others.emplace_back([&] {
                if (!exchange()) ++failed;
            });
        if (!exchange()) ++failed;
        for (std::thread& other : others) other.join();
        if (failed.load() != 0) {
            state.SkipWithError("echo did not come back");
            break;
        }
    }
    recordRate(state, start, connections);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frames.size()) * connections);
}

}  // namespace

BENCHMARK(BM_WebSocketEcho)->Arg(64)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawTcpEcho)->Arg(64)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebSocketPeerAlone)
    ->Args({64, 1})
    ->Args({16384, 1})
    ->Args({64, kPeerConnections})
    ->Args({16384, kPeerConnections})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    std::printf("peers: FakeWsServer echoing, answering each read at once; EchoServer at once for raw TCP\n");
    for (const char* size : {"64", "16384"}) {
        const double ws = figures.median(std::string("BM_WebSocketEcho/") + size, "msg/s");
        const double tcp = figures.median(std::string("BM_RawTcpEcho/") + size, "msg/s");
        const double peer = figures.median(std::string("BM_WebSocketPeerAlone/") + size + "/1", "msg/s");
        const double clientCpu = figures.median(std::string("BM_WebSocketEcho/") + size, "client us/msg");
        const double peerCpu = figures.median(std::string("BM_WebSocketEcho/") + size, "peer us/msg");
        const double wsBusiest = figures.median(std::string("BM_WebSocketEcho/") + size, "peer busiest msg/s");
        const double tcpBusiest = figures.median(std::string("BM_RawTcpEcho/") + size, "peer busiest msg/s");
        if (ws <= 0 || tcp <= 0 || peer <= 0 || wsBusiest <= 0 || tcpBusiest <= 0) continue;
        std::printf(
            "%5s-byte messages: websocket %.0f msg/s, raw tcp %.0f msg/s, the WebSocket peer alone %.0f msg/s "
            "(%.1fx the client); CPU per message %.2f us in the client, %.2f us in the peer; by their busiest "
            "threads the WebSocket peer takes %.1fx the client's rate, the echo %.1fx the raw client's; ",
            size, ws, tcp, peer, peer / ws, clientCpu, peerCpu, wsBusiest / ws, tcpBusiest / tcp);
        // One loopback connection carries about what the client reaches, so the raw client's run of the peer is
        // bounded by the connection rather than by the peer; what the peers' busiest threads spend while they serve
        // the two clients tells whether either peer could have held its client back.
        cvn::bench::printRatioIfPeerLeads(figures, "websocket/tcp", ws / tcp, "the slower peer by its busiest thread",
                                          std::min(wsBusiest / ws, tcpBusiest / tcp));
    }
    for (const char* size : {"64", "16384"}) {
        const double ws = figures.median(std::string("BM_WebSocketEcho/") + size, "msg/s");
        const double wide = figures.median(
            std::string("BM_WebSocketPeerAlone/") + size + "/" + std::to_string(kPeerConnections), "msg/s");
        if (ws > 0 && wide > 0)
            std::printf(
                "%5s-byte messages: the WebSocket peer alone over %d connections at once %.0f msg/s, %.1fx the "
                "client\n",
                size, kPeerConnections, wide, wide / ws);
    }
    return 0;
}
