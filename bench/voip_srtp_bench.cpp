// SRTP protection of 172-byte RTP packets through MediaEncryption, beside raw libsrtp with the same policy, the two
// taking turns.
#include "BenchSupport.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/RTPPacket.h"
#include "cvn_voip_core/TextUtils.h"

#include <benchmark/benchmark.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

const cvn::bench::Peer kPeer("raw libsrtp with the same policy");

constexpr int kPacketSize = 172;

const std::vector<uint8_t>& key() {
    static const std::vector<uint8_t> bytes(30, 0x3C);
    return bytes;
}

bool initSrtp() {
    static const bool ok = srtp_init() == srtp_err_status_ok;
    return ok;
}

// The packet of the iteration: a fresh header written by RTPPacket over a fixed payload.
void writePacket(std::vector<uint8_t>& packet, uint32_t sequence) {
    vz::RTPPacket header;
    header.setPayloadType(111);
    header.setSequence(sequence);
    header.setTimestamp(sequence * 960);
    header.setSSRC(0x5EED5EED);
    header.serialize(packet.data(), static_cast<uint32_t>(packet.size()));
}

// Packets per turn of a lane: a clock read per 64 protections rather than per one.
constexpr int kBatch = 64;

// Raw libsrtp with the policy MediaEncryption sets up for the same suite and key.
class RawSession {
public:
    RawSession() {
        unsigned char keyBuffer[64] = {};
        std::memcpy(keyBuffer, key().data(), key().size());
        srtp_policy_t policy;
        std::memset(&policy, 0, sizeof(policy));
        srtp_crypto_policy_set_rtp_default(&policy.rtp);
        srtp_crypto_policy_set_rtp_default(&policy.rtcp);
        policy.ssrc.type = ssrc_any_outbound;
        policy.key = keyBuffer;
        policy.window_size = 0x7fff;
        policy.allow_repeat_tx = 1;
        if (srtp_create(&m_session, &policy) != srtp_err_status_ok) m_session = nullptr;
    }
    ~RawSession() {
        if (m_session) srtp_dealloc(m_session);
    }
    RawSession(const RawSession&) = delete;
    RawSession& operator=(const RawSession&) = delete;

    bool valid() const { return m_session != nullptr; }
    bool protect(const std::vector<uint8_t>& packet, std::vector<uint8_t>& out) {
        std::memcpy(out.data(), packet.data(), kPacketSize);
        int length = kPacketSize;
        return srtp_protect(m_session, out.data(), &length) == srtp_err_status_ok;
    }

private:
    srtp_t m_session = nullptr;
};

// MediaEncryption and raw libsrtp take turns, a batch each per iteration; each rate is over its own summed time.
void BM_ProtectInTurn(benchmark::State& state) {
    if (!initSrtp()) return state.SkipWithError("srtp_init failed");
    const vz::CryptoSuite suite(vz::base64_encode(key()), vz::CryptoSuite::CS_AES_CM_128_HMAC_SHA1_80);
    vz::MediaEncryption encryption(suite, suite);
    RawSession raw;
    if (!raw.valid()) return state.SkipWithError("srtp_create failed");
    std::vector<uint8_t> packet(kPacketSize, 0xAB), out(kPacketSize + SRTP_MAX_TRAILER_LEN);
    uint32_t engineSequence = 0;
    uint32_t rawSequence = 0;
    const std::vector<std::function<bool()>> lanes = {
        [&] {
            for (int i = 0; i < kBatch; ++i) {
                writePacket(packet, ++engineSequence);
                int length = 0;
                if (!encryption.encrypt(packet.data(), out.data(), kPacketSize, &length, false)) return false;
                benchmark::DoNotOptimize(out.data());
            }
            return true;
        },
        [&] {
            for (int i = 0; i < kBatch; ++i) {
                writePacket(packet, ++rawSequence);
                if (!raw.protect(packet, out)) return false;
                benchmark::DoNotOptimize(out.data());
            }
            return true;
        },
    };
    cvn::bench::ratesInTurns(state, lanes, {"engine_packets/s", "raw_packets/s"}, kBatch, "protect failed");
}
BENCHMARK(BM_ProtectInTurn);

}  // namespace

int main(int argc, char** argv) {
    cvn::bench::Figures figures;
    if (!cvn::bench::runAll(argc, argv, figures)) return 1;
    cvn::bench::printRatio(figures, "BM_ProtectInTurn", "MediaEncryption/raw libsrtp packet rate", "engine_packets/s",
                           "raw_packets/s");
    return 0;
}
