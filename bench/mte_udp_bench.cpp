// Packets per second through the media kit's adapter of an established UDP bridge channel with SRTP, next to raw
// srtp_protect plus sendto of the same packets to the same port.
#include "BenchSupport.h"
#include "cvn_mte/P2B/BridgeRTPTransport.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/RTPPacket.h"
#include "cvn_voip_core/SBCInfo.h"
#include "cvn_voip_core/TextUtils.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <srtp2/srtp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Names the baseline that the kit adapter's time per packet is set against.
const cvn::bench::Peer kPeer("raw srtp_protect plus sendto of the same packets to the same loopback UDP port");

// The transport is given an agent for incoming packets; this one discards them, so receiving adds
// no work of its own.
class NullAgent : public vz::MTE::RTPAgent {
public:
    void onIncomingRTP(const uint8_t*, int) override {}
    void onIncomingRTCP(const uint8_t*, int) override {}
};

// 30 bytes are a 16-byte AES-128 key followed by a 14-byte salt, the length the
// AES_CM_128_HMAC_SHA1_80 suite takes. Both benchmarks use these same bytes.
const std::vector<uint8_t> kKey(30, 0x5A);

// Fills 172 bytes with 0x33 and writes the RTP header over the front, so what follows the header
// is constant payload. The timestamp is derived from the sequence number: sequence 3 gives 2880.
// Both start again from 0 when the 16-bit sequence wraps.
std::vector<uint8_t> packet(uint16_t sequence) {
    vz::RTPPacket header;
    header.setPayloadType(111);
    header.setSequence(sequence);
    header.setTimestamp(960u * sequence);
    header.setSSRC(0x11223344);
    std::vector<uint8_t> bytes(172, 0x33);
    header.serialize(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

// The static local makes srtp_init run once per process; later calls return the first result.
bool srtpReady() {
    static const bool done = srtp_init() == srtp_err_status_ok;
    return done;
}

void BM_KitAdapterSrtpUdp(benchmark::State& state) {
    srtpReady();
    cvn::testing::LoopbackMediaBridge bridge;
    boost::asio::io_context io;
    auto session = std::make_shared<vz::VoIPSession>();
    // The transport receives a raw pointer to the agent and to the session, so both are declared
    // before it and outlive this function's reference to it.
    NullAgent agent;
    RefObj::Ptr<vz::MTE::P2B::BridgeRTPTransport> transport(
        new vz::MTE::P2B::BridgeRTPTransport(io, session.get(), &agent, 1));
    const vz::CryptoSuite suite(vz::base64_encode(kKey), vz::CryptoSuite::CS_AES_CM_128_HMAC_SHA1_80);
    transport->setMediaEncryption(std::make_shared<vz::MediaEncryption>(suite, suite));
    transport->setDST("127.0.0.1", bridge.port());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Nothing else runs io, so the channel can only come up while this loop turns it, in 5 ms
    // slices for at most 5 seconds.
    while (transport->activeChannel()->status != vz::MTE::ARTPChannel::ESTABLISHED &&
           std::chrono::steady_clock::now() < deadline) {
        // run_for leaves the context stopped when it runs out of work; without restart the next
        // slice would return at once.
        io.restart();
        io.run_for(std::chrono::milliseconds(5));
    }
    // The loop also ends on the deadline, so the status decides here which of the two happened.
    if (transport->activeChannel()->status != vz::MTE::ARTPChannel::ESTABLISHED) {
        state.SkipWithError("UDP channel not established");
        return;
    }
    // The bridge no longer keeps what arrives.
    bridge.dropPath(false, true);
    mediakit::Transport* adapter = transport->webrtcTransport();
    const mediakit::PacketOptions options;
    uint16_t sequence = 0;
    for (auto _ : state) {
        // The packet is built inside the timed loop in both benchmarks, so its cost weighs on both
        // sides alike. io is not run here, so handlers queued on it stay out of the time.
        const std::vector<uint8_t> bytes = packet(++sequence);
        benchmark::DoNotOptimize(adapter->SendRtp(bytes.data(), bytes.size(), options));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    transport->close();
}

void BM_RawSrtpProtectSendto(benchmark::State& state) {
    srtpReady();
    cvn::testing::LoopbackMediaBridge bridge;
    bridge.dropPath(false, true);
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof(policy));
    // libsrtp's RTP default is AES-128 counter mode with an 80-bit HMAC-SHA1 tag, the same
    // protection as the adapter's suite.
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    srtp_crypto_policy_set_rtp_default(&policy.rtcp);
    // A wildcard policy: the session sets up the stream for an outbound SSRC when its first packet
    // is protected.
    policy.ssrc.type = ssrc_any_outbound;
    // The policy's key pointer is not const, hence a copy of the constant key.
    std::vector<uint8_t> key = kKey;
    policy.key = key.data();
    policy.window_size = 0x7fff;
    // Lets srtp_protect accept a packet index it has already sent instead of returning a replay
    // error.
    policy.allow_repeat_tx = 1;
    srtp_t session = nullptr;
    if (srtp_create(&session, &policy) != srtp_err_status_ok) {
        state.SkipWithError("srtp_create failed");
        return;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(bridge.port());
    uint16_t sequence = 0;
    uint8_t buffer[1500];
    for (auto _ : state) {
        const std::vector<uint8_t> bytes = packet(++sequence);
        std::memcpy(buffer, bytes.data(), bytes.size());
        int length = int(bytes.size());
        // Encrypts in place and appends the 10-byte tag, raising length from 172 to 182; the
        // 1500-byte buffer leaves room for that, and sendto then uses the new length.
        srtp_protect(session, buffer, &length);
        benchmark::DoNotOptimize(::sendto(fd, buffer, size_t(length), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    ::close(fd);
    srtp_dealloc(session);
}

// Two seconds each when measuring; the short pass of the test tree takes what --benchmark_min_time gives.
void measured(benchmark::internal::Benchmark* b) {
    if (!cvn::bench::smoke()) b->MinTime(2.0);
}

BENCHMARK(BM_KitAdapterSrtpUdp)->Apply(measured);
BENCHMARK(BM_RawSrtpProtectSendto)->Apply(measured);

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    // The two names must match the registered benchmark functions, since the figures are looked up
    // by them.
    cvn::bench::printTimeRatio(figures, "kit adapter/raw srtp_protect plus sendto per packet", "BM_KitAdapterSrtpUdp",
                               "BM_RawSrtpProtectSendto");
    return 0;
}
