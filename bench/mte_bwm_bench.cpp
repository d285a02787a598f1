// The bandwidth meter's round-trip test: its text commands ("PING t", answered "PONG t"), one in flight, through the
// gateway tunnel (WebSocket upgrade, masked text frames) to the fake gateway, next to the same lines echoed raw by a
// loopback echo server, one in flight, over a connection of their own, in the same run. Both peers answer each
// read at once; the ratio is of medians over the repetitions.
#include "BenchSupport.h"
#include "cvn_common/ASIO/Connection.h"
#include "cvn_mte/BWMProtocol.h"
#include "cvn_mte/GWTransport.h"
#include "cvn_testing/FakeGatewayTunnel.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/StreamTesting.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Measurements per second of each side, in its counters.
void record(benchmark::State& state, std::chrono::steady_clock::time_point start) {
    state.counters["tests/s"] = cvn::bench::ratePerSecond(double(state.iterations()), start);
}

class Meter : public vz::BWMProtocol {
public:
    explicit Meter(bool* closed) : BWMProtocol(TestRoundTrip), m_closed(closed) {}
    void onClose(ASIO::IOStream* stream) override {
        *m_closed = true;
        BWMProtocol::onClose(stream);
    }

private:
    bool* m_closed;
};

cvn::testing::FakeGatewayTunnel::Options gateway() {
    cvn::testing::FakeGatewayTunnel::Options options;
    options.ws.answerAtOnce = true;
    options.ws.recordFrames = false;
    return options;
}

// One round-trip test per iteration: connect, upgrade, the pings, close.
void BM_MeterRoundTripThroughGateway(benchmark::State& state) {
    cvn::testing::FakeGatewayTunnel server(gateway());
    boost::asio::io_context io;
    int64_t replies = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        bool closed = false;
        auto* meter = new Meter(&closed);
        auto* tunnel = new vz::GWTransport(io, meter, "", "/", "127.0.0.1", vz::GWTransport::ModeBandwidthMeter);
        boost::shared_ptr<ASIO::ClientConnection> connection(new ASIO::ClientConnection(io, tunnel, "Bench"));
        connection->connect("127.0.0.1", server.port(), 5);
        if (!cvn::testing::runUntil(
                io, [&] { return closed; }, std::chrono::seconds(30)) ||
            meter->replies() != uint32_t(vz::BWMProtocol::kPings)) {
            state.SkipWithError("the round-trip test did not end with every reply");
            break;
        }
        replies += meter->replies();
        connection->close();
        cvn::testing::runReady(io);
    }
    record(state, start);
    state.SetItemsProcessed(replies);
}

// The same: a connection per iteration, then each line written and read back before the next.
void BM_RawEchoOfTheSameLines(benchmark::State& state) {
    cvn::testing::EchoServer server(cvn::testing::EchoServer::Mode::AtOnce);
    int64_t lines = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        cvn::bench::RawClient peer(server.port());
        for (int i = 0; i < vz::BWMProtocol::kPings; ++i) {
            const std::string line = "PING " + std::to_string(1000000 + i);
            std::string back;
            if (!peer.exchange(line, line.size(), &back) || back != line) {
                state.SkipWithError("echo did not come back");
                return;
            }
            ++lines;
        }
    }
    record(state, start);
    state.SetItemsProcessed(lines);
}

BENCHMARK(BM_MeterRoundTripThroughGateway)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawEchoOfTheSameLines)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    const double meter = figures.median("BM_MeterRoundTripThroughGateway", "tests/s");
    const double raw = figures.median("BM_RawEchoOfTheSameLines", "tests/s");
    std::printf(
        "peers: FakeGatewayTunnel (bandwidth-meter endpoint, answering each frame at once); EchoServer at "
        "once\n");
    if (meter > 0 && raw > 0)
        std::printf(
            "round-trip test of %d pings: meter %.0f tests/s, raw echo %.0f tests/s, meter/raw ratio %.2f "
            "(medians of %d repetitions)\n",
            vz::BWMProtocol::kPings, meter, raw, meter / raw, figures.repetitions());
    return 0;
}
