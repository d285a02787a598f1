// SRTP protection of 172-byte RTP packets through MediaEncryption, beside raw libsrtp with the same policy.
#include "BenchSupport.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/RTPPacket.h"
#include "cvn_voip_core/TextUtils.h"

#include <benchmark/benchmark.h>
#include <srtp2/srtp.h>

#include <cstring>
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

void BM_MediaEncryptionEncrypt(benchmark::State& state) {
    if (!initSrtp()) return state.SkipWithError("srtp_init failed");
    const vz::CryptoSuite suite(vz::base64_encode(key()), vz::CryptoSuite::CS_AES_CM_128_HMAC_SHA1_80);
    vz::MediaEncryption encryption(suite, suite);
    std::vector<uint8_t> packet(kPacketSize, 0xAB), out(kPacketSize + SRTP_MAX_TRAILER_LEN);
    uint32_t sequence = 0;
    for (auto _ : state) {
        writePacket(packet, ++sequence);
        int length = 0;
        if (!encryption.encrypt(packet.data(), out.data(), kPacketSize, &length, false))
            return state.SkipWithError("encrypt failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RawSrtpProtect(benchmark::State& state) {
    if (!initSrtp()) return state.SkipWithError("srtp_init failed");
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
    srtp_t session = nullptr;
    if (srtp_create(&session, &policy) != srtp_err_status_ok) return state.SkipWithError("srtp_create failed");
    std::vector<uint8_t> packet(kPacketSize, 0xAB), out(kPacketSize + SRTP_MAX_TRAILER_LEN);
    uint32_t sequence = 0;
    for (auto _ : state) {
        writePacket(packet, ++sequence);
        std::memcpy(out.data(), packet.data(), kPacketSize);
        int length = kPacketSize;
        if (srtp_protect(session, out.data(), &length) != srtp_err_status_ok) {
            state.SkipWithError("srtp_protect failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    srtp_dealloc(session);
}

BENCHMARK(BM_RawSrtpProtect);
BENCHMARK(BM_MediaEncryptionEncrypt);

}  // namespace
