// WebSocket text messages to an echoing WebSocket server and back, beside a raw TCP echo of the same bytes, in the
// same run: the cost of framing, masking and unmasking over plain socket I/O.
#include "cvn_common/ASIO/Connection.h"
#include "cvn_libws2sip/Protocols/WEBSocket.h"
#include "cvn_testing/FakeWsServer.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/StreamTesting.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kMessages = 2000;

// Messages per second of each benchmark, by name and payload size, for the ratio printed at the end.
std::map<std::string, double> g_rates;

void recordRate(const std::string& name, benchmark::State& state, std::chrono::steady_clock::duration elapsed) {
    double seconds = std::chrono::duration<double>(elapsed).count();
    if (seconds > 0)
        g_rates[name + " " + std::to_string(state.range(0))] = double(state.iterations()) * kMessages / seconds;
}

class Client : public Protocols::WEBSocket {
public:
    Client(int* received, bool* open) : WEBSocket(16384, 1048576), m_received(received), m_open(open) {}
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
    cvn::testing::FakeWsServer::Options options;
    options.echo = true;
    cvn::testing::FakeWsServer server(options);
    const std::string payload(size_t(state.range(0)), 'w');
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        boost::asio::io_context io;
        int received = 0;
        bool open = false;
        auto* client = new Client(&received, &open);
        boost::shared_ptr<ASIO::ClientConnection> connection(new ASIO::ClientConnection(io, client, "Bench"));
        connection->connect("127.0.0.1", server.port(), 5);
        cvn::testing::runUntil(io, [&] { return open; });
        for (int i = 0; i < kMessages; ++i) client->sendFrame(true, 1, payload.data(), uint32_t(payload.size()));
        if (!cvn::testing::runUntil(
                io, [&] { return received == kMessages; }, std::chrono::seconds(60)))
            state.SkipWithError("echo did not come back");
        connection->close();
        cvn::testing::runReady(io);
    }
    recordRate("websocket", state, std::chrono::steady_clock::now() - start);
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.SetBytesProcessed(state.iterations() * kMessages * int64_t(payload.size()));
}

void BM_RawTcpEcho(benchmark::State& state) {
    cvn::testing::EchoServer server;
    // The same bytes as the masked frames the WebSocket client writes.
    const size_t frameSize =
        Protocols::WEBSocket::frameHeaderSize(uint32_t(state.range(0)), true) + size_t(state.range(0));
    const std::string frame(frameSize, 'w');
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        boost::asio::io_context io;
        size_t received = 0;
        boost::shared_ptr<ASIO::ClientConnection> connection(
            new ASIO::ClientConnection(io, new Raw(&received), "Bench"));
        connection->connect("127.0.0.1", server.port(), 5);
        cvn::testing::runUntil(io, [&] { return connection->streamState() == ASIO::IOStream::Connected; });
        for (int i = 0; i < kMessages; ++i) connection->sendRaw(frame.data(), unsigned(frame.size()), 0);
        if (!cvn::testing::runUntil(
                io, [&] { return received == frameSize * kMessages; }, std::chrono::seconds(60)))
            state.SkipWithError("echo did not come back");
        connection->close();
        cvn::testing::runReady(io);
    }
    recordRate("tcp", state, std::chrono::steady_clock::now() - start);
    state.SetItemsProcessed(state.iterations() * kMessages);
    state.SetBytesProcessed(state.iterations() * kMessages * int64_t(frameSize));
}

}  // namespace

BENCHMARK(BM_WebSocketEcho)->Arg(64)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawTcpEcho)->Arg(64)->Arg(16384)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* size : {"64", "16384"}) {
        double ws = g_rates[std::string("websocket ") + size];
        double tcp = g_rates[std::string("tcp ") + size];
        if (ws > 0 && tcp > 0)
            std::printf("%5s-byte messages: websocket %.0f msg/s, raw tcp %.0f msg/s, websocket/tcp ratio %.2f\n", size,
                        ws, tcp, ws / tcp);
    }
    return 0;
}
