// Receiving length-prefixed packets over loopback: the engine's protocol on a ClientConnection against a plain
// Boost.Asio socket reading the same packets, in the same run; the ratio is of medians over the repetitions.
#include "BenchSupport.h"
#include "cvn_common/ASIO/Connection.h"
#include "cvn_common/Protocols/LPProtocol.h"

#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using boost::asio::ip::tcp;
// Each benchmark iteration builds a fresh loopback connection, lets a sender thread push the same
// prebuilt bytes through it, and runs the io_context on the benchmark's own thread until the
// reader has counted kPackets packets. Both readers share makePackets and serve, so they differ
// only in how they receive. main runs the benchmarks first, then compares their median times for
// each packet size.
constexpr int kPackets = 8192;

// The first four bytes hold the packet's whole size, header included, lowest byte first: 4096
// becomes 00 10 00 00. The size must therefore be at least 4. With 256-byte packets the result is
// 2 MiB, with 4096-byte packets 32 MiB.
std::string makePackets(uint32_t size) {
    std::string one(size, 'p');
    for (int i = 0; i < 4; ++i) one[i] = char(size >> (8 * i));
    std::string all;
    all.reserve(size_t(size) * kPackets);
    for (int i = 0; i < kPackets; ++i) all += one;
    return all;
}

// Accepts one client and writes the bytes to it, then closes.
std::thread serve(tcp::acceptor& acceptor, const std::string& bytes) {
    // Both arguments are captured by reference, so the caller must join the thread before either
    // goes out of scope.
    return std::thread([&acceptor, &bytes] {
        tcp::socket peer = acceptor.accept();
        boost::asio::write(peer, boost::asio::buffer(bytes));
    });
}

class Counter : public Protocols::LPProtocol {
public:
    explicit Counter(int* received) : LPProtocol(4), m_received(received) {}
    bool onGetPacket(Protocols::LPPacket*) override {
        ++*m_received;
        return true;
    }
    void onError(ASIO::IOStream*, unsigned, const ASIO::Error&) override {}

private:
    int* m_received;
};

void BM_EngineLPProtocol(benchmark::State& state) {
    std::string bytes = makePackets(uint32_t(state.range(0)));
    for (auto _ : state) {
        boost::asio::io_context io;
        tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
        std::thread sender = serve(acceptor, bytes);
        int received = 0;
        boost::shared_ptr<ASIO::ClientConnection> connection(
            new ASIO::ClientConnection(io, new Counter(&received), "ClientConnection"));
        connection->connect("127.0.0.1", acceptor.local_endpoint().port(), 5);
        // The five seconds limit the wait for one handler, not the whole transfer. A stall or an
        // io_context without work returns 0 and ends the loop, and the count check below reports
        // it.
        while (received < kPackets && io.run_one_for(std::chrono::seconds(5)) > 0) {
        }
        connection->close();
        // Runs the handlers that closing has made ready while the objects they use still exist.
        io.poll();
        sender.join();
        if (received != kPackets) state.SkipWithError("packets lost");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The same packets read with async_read of the header, then of the body, into one reused buffer.
struct PlainReader {
    tcp::socket socket;
    uint8_t header[4];
    std::vector<char> body;
    int received = 0;

    void readHeader() {
        boost::asio::async_read(socket, boost::asio::buffer(header), [this](auto error, size_t) {
            if (error) return;
            uint32_t size =
                uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 | uint32_t(header[3]) << 24;
            // The size counts the header, so a 256-byte packet leaves 252 bytes to read. Equal
            // sizes let later packets reuse the first one's allocation.
            body.resize(size - 4);
            boost::asio::async_read(socket, boost::asio::buffer(body), [this](auto error2, size_t) {
                if (error2) return;
                ++received;
                // This does not nest: Asio never calls a completion handler from inside the
                // initiating call, so the stack stays flat over all packets.
                readHeader();
            });
        });
    }
};

void BM_PlainAsio(benchmark::State& state) {
    std::string bytes = makePackets(uint32_t(state.range(0)));
    for (auto _ : state) {
        boost::asio::io_context io;
        tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
        std::thread sender = serve(acceptor, bytes);
        // The handlers capture this, so the reader must stay in place until the last of them has
        // run.
        PlainReader reader{tcp::socket(io), {}, {}, 0};
        reader.socket.connect(acceptor.local_endpoint());
        reader.readHeader();
        while (reader.received < kPackets && io.run_one_for(std::chrono::seconds(5)) > 0) {
        }
        reader.socket.close();
        io.poll();
        sender.join();
        if (reader.received != kPackets) state.SkipWithError("packets lost");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Wall time is used because much of the work happens in the sender thread and the kernel.
BENCHMARK(BM_EngineLPProtocol)->Arg(256)->Arg(4096)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainAsio)->Arg(256)->Arg(4096)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    std::printf("peer: one thread writing %d packets on a plain socket, for both readers\n", kPackets);
    for (const char* size : {"256", "4096"}) {
        const double engine = figures.median(std::string("BM_EngineLPProtocol/") + size, "seconds");
        const double plain = figures.median(std::string("BM_PlainAsio/") + size, "seconds");
        // Dividing plain by engine time turns times into relative speed: 10 ms against 20 ms gives
        // 0.50, the engine at half the speed.
        if (engine > 0 && plain > 0)
            std::printf(
                "%4s-byte packets: engine %.2f ms, plain Boost.Asio %.2f ms, engine/plain speed ratio %.2f "
                "(medians of %d repetitions)\n",
                size, engine * 1e3, plain * 1e3, plain / engine, figures.repetitions());
    }
    return 0;
}
