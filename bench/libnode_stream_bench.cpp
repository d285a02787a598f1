// A test stream's data from one node to a second over their direct peer-to-peer connection on loopback (the
// source's DP::Stream::sendData to the viewer's received index), next to Boost.Asio writing messages of the same
// sizes over one loopback TCP connection and reading them back in the same process, with the same number of
// messages in flight, in the same run. Each side runs its two ends on one io context and one thread.
#include "BenchSupport.h"
#include "cvn_common/Utils/SOM.h"
#include "cvn_libnode/DP/Client.h"
#include "cvn_libnode/DP/Conference.h"
#include "cvn_libnode/DP/Node.h"
#include "cvn_libnode/DP/Session.h"
#include "cvn_testing/FakeDataProtocolServer.h"
#include "cvn_testing/StreamTesting.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using boost::asio::ip::tcp;
using cvn::testing::FakeDataProtocolServer;
using cvn::testing::runUntil;

// Messages written before the reader must have them all.
constexpr int kInFlight = 64;

class State : public DP::IEventListener {
public:
    void detstroyEventListener() override {}
    void onSrvConnectionChanged(int s) override { state = s; }
    void onCnfJoined(uint32_t) override {}
    void onCnfKicked(uint32_t) override {}
    void onCnfDeclined(const char*, const char*) override {}
    void onAddNewNode(uint32_t, uint32_t) override {}
    void onGetNodeInfo(uint32_t, uint32_t) override {}
    void onNodeLeave(uint32_t, uint32_t) override {}
    void onNodeData(uint32_t, RefObj::Ptr<DP::Data>&) override {}
    void onDCNodeData(const Utils::EString&, const uint8_t*, uint32_t) override {}
    void onStrmStarted(uint32_t, uint32_t) override {}
    void onStrmJoined(uint32_t, uint32_t) override {}
    void onStrmData(uint32_t, uint32_t) override {}
    void onStrmRData(uint32_t, uint32_t) override {}
    void onStrmStoped(uint32_t, uint32_t) override {}
    void onStrmDeclined(uint32_t, const char*, const char*) override {}
    int state = 0;
};

// Two nodes of one network in a conference, the first sending a test stream that the second takes from it.
struct Mesh {
    Mesh() {
        Utils::SOM::instance().initAll();
        ::setenv("QX_DP_P2PPORT", "0", 1);
        FakeDataProtocolServer::Options options;
        options.dataServer = true;
        options.readyQuiet = cvn::testing::Millis(20);
        options.lifetime = cvn::testing::Millis(24 * 3600 * 1000);
        server = std::make_unique<FakeDataProtocolServer>(options);
        for (auto* m : {&source, &viewer}) {
            m->session = DP::SessionImpl::retainSession("dp://bench/" + std::to_string(m == &source), io, nullptr);
            m->session->start(&m->listener);
            m->session->connectToServer("127.0.0.1", server->port(), m == &source ? "near-a" : "near-b", 5);
            ok = ok && runUntil(io, [m] { return m->listener.state == 3; });
            m->session->join2Conference("VOIP_BENCH");
        }
        ok = ok && runUntil(io, [&] {
                 conference = server->conferenceId("VOIP_BENCH");
                 return conference && source.session->cnfManager().get(conference) &&
                        viewer.session->cnfManager().get(conference);
             });
        source.session->startStream(conference, 1, "bench");
        ok = ok && runUntil(io, [&] {
                 const auto ids = server->streams(conference);
                 if (ids.empty()) return false;
                 sending = source.session->cnfManager().getStream(conference, ids[0]);
                 receiving = viewer.session->cnfManager().getStream(conference, ids[0]);
                 return sending && receiving && receiving->currentSeeder().connection != 0;
             });
    }

    // Sends count packets of the payload and runs until the viewer has them; false when they did not all come.
    bool send(const RefObj::Ptr<DP::Packets::Payload>& payload, int count) {
        const uint32_t target = next + uint32_t(count) - 1;
        // Handed over as one burst, as the peer hands its messages to one write; every packet holds the one
        // payload, as the peer writes its one message again and again.
        burst.clear();
        for (int i = 0; i < count; ++i) {
            auto* packet = DP::Packets::P2PStrmData::create(payload);
            packet->putU32(8, conference);
            packet->putU32(12, sending->streamId());
            packet->putU32(20, next++);
            burst.push_back(packet);
        }
        sending->sendData(burst.data(), burst.size());
        // Timers keep the context busy, so the wait for a lost packet ends by the clock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (receiving->lastIndex() < target && std::chrono::steady_clock::now() < deadline &&
               io.run_one_until(deadline) > 0) {
        }
        return receiving->lastIndex() == target;
    }

    struct Member {
        DP::SessionImpl* session = nullptr;
        State listener;
    };
    boost::asio::io_context io;
    std::unique_ptr<FakeDataProtocolServer> server;
    Member source, viewer;
    uint32_t conference = 0;
    RefObj::Ptr<DP::Stream> sending, receiving;
    std::vector<DP::Packets::P2PStrmData*> burst;
    uint32_t next = 1;
    bool ok = true;
};

Mesh* g_mesh = nullptr;

// Made at its first use, so that a run of the plain side alone opens no sessions.
Mesh& mesh() {
    if (!g_mesh) g_mesh = new Mesh();
    return *g_mesh;
}

void closeMesh() {
    if (!g_mesh) return;
    g_mesh->sending = g_mesh->receiving = RefObj::Ptr<DP::Stream>();
    for (auto* m : {&g_mesh->source, &g_mesh->viewer}) DP::SessionImpl::releaseSession(m->session, true);
    g_mesh->io.restart();
    runUntil(
        g_mesh->io, [] { return false; }, cvn::testing::Millis(200));
    delete g_mesh;
    g_mesh = nullptr;
}

void BM_DPTestStream(benchmark::State& state) {
    Mesh& m = mesh();
    if (!m.ok) {
        state.SkipWithError("the two nodes did not meet");
        return;
    }
    const std::string bytes(size_t(state.range(0)), 'd');
    const RefObj::Ptr<DP::Packets::Payload> payload(DP::Packets::Payload::create(bytes.data(), uint32_t(bytes.size())));
    for (auto _ : state)
        if (!m.send(payload, kInFlight)) {
            state.SkipWithError("stream data lost");
            return;
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * kInFlight * int64_t(bytes.size()));
}

// The same messages (an 8-byte header and the payload), all handed to one gathering async_write, and read back with
// async_read_some into one large buffer, each body copied out as a receiver that keeps it would.
struct PlainPair {
    PlainPair() : acceptor(io, {boost::asio::ip::address_v4::loopback(), 0}), writer(io), reader(io) {
        writer.connect(acceptor.local_endpoint());
        reader = acceptor.accept();
        // The same socket options as the nodes' connections.
        writer.set_option(tcp::no_delay(true));
        reader.set_option(tcp::no_delay(true));
        chunk.resize(256 * 1024);
    }

    bool send(const std::string& message, int count) {
        const std::vector<boost::asio::const_buffer> all(size_t(count), boost::asio::buffer(message));
        int received = 0;
        bool failed = false;
        boost::asio::async_write(writer, all, [&](auto error, size_t) { failed = failed || bool(error); });
        std::function<void()> readSome = [&] {
            reader.async_read_some(boost::asio::buffer(chunk), [&](auto error, size_t got) {
                if (error) {
                    failed = true;
                    return;
                }
                received += consume(chunk.data(), got);
                if (received < count) readSome();
            });
        };
        readSome();
        while (received < count && !failed && io.run_one_for(std::chrono::seconds(10)) > 0) {
        }
        io.restart();
        return received == count;
    }

    // Messages completed by these bytes.
    int consume(const char* at, size_t size) {
        int done = 0;
        while (size > 0) {
            if (headerHave < 8) {
                const size_t take = std::min(size, size_t(8 - headerHave));
                std::memcpy(header + headerHave, at, take);
                headerHave += take;
                at += take;
                size -= take;
                if (headerHave < 8) break;
                const uint32_t length = uint32_t(uint8_t(header[0])) | uint32_t(uint8_t(header[1])) << 8 |
                                        uint32_t(uint8_t(header[2])) << 16 | uint32_t(uint8_t(header[3])) << 24;
                body.resize(length - 8);
                bodyHave = 0;
            }
            const size_t take = std::min(size, body.size() - bodyHave);
            std::memcpy(body.data() + bodyHave, at, take);
            bodyHave += take;
            at += take;
            size -= take;
            if (bodyHave == body.size()) {
                ++done;
                headerHave = 0;
            }
        }
        return done;
    }

    boost::asio::io_context io;
    tcp::acceptor acceptor;
    tcp::socket writer;
    tcp::socket reader;
    std::vector<char> chunk;
    char header[8] = {};
    size_t headerHave = 0;
    std::vector<char> body;
    size_t bodyHave = 0;
};

void BM_PlainAsio(benchmark::State& state) {
    PlainPair pair;
    std::string message(8 + size_t(state.range(0)), 'd');
    const auto size = uint32_t(message.size());
    for (int i = 0; i < 4; ++i) message[size_t(i)] = char(size >> (8 * i));
    for (auto _ : state)
        if (!pair.send(message, kInFlight)) {
            state.SkipWithError("messages lost");
            return;
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * kInFlight * int64_t(state.range(0)));
}

BENCHMARK(BM_DPTestStream)->Arg(2000)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAsio)->Arg(2000)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    const bool ran = cvn::bench::runAll(argc, argv, figures);
    closeMesh();
    if (!ran) return 1;
    std::printf(
        "peer: Boost.Asio, one gathering async_write of the same messages and async_read_some into one buffer, "
        "over one loopback TCP connection, %d in flight on both\n",
        kInFlight);
    for (const char* size : {"2000", "65536"}) {
        const double dp = figures.median(std::string("BM_DPTestStream/") + size, "seconds");
        const double plain = figures.median(std::string("BM_PlainAsio/") + size, "seconds");
        if (dp > 0 && plain > 0)
            std::printf(
                "%5s-byte payloads: stream %.3f ms, plain Boost.Asio %.3f ms per %d, stream/plain throughput ratio "
                "%.2f (medians of %d repetitions)\n",
                size, dp * 1e3, plain * 1e3, kInFlight, plain / dp, figures.repetitions());
    }
    return 0;
}
