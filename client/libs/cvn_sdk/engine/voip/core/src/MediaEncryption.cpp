/*
 * Encrypts outgoing and decrypts incoming RTP and RTCP packets with libsrtp. Two sessions do the
 * work: the outbound one is keyed from the local suite, the inbound one from the remote suite, and
 * each has its own mutex, so sending and receiving do not block each other. The constructor keys
 * both and throws if either cannot be set up. In both directions the packet is first moved into
 * the caller's output buffer, where libsrtp then transforms it in place.
 */
#include "cvn_voip_core/MediaEncryption.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/VoIPException.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <srtp2/srtp.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace vz {

namespace {

// Master key and salt of both suites; anything else would leave part of the key zero.
constexpr size_t kKeyLength = 30;
constexpr size_t kKeyBufferSize = 64;
// Shown instead of key material in log lines.
constexpr const char* kKeyMask = "***";

}  // namespace

// One libsrtp session with its policy and key. policy.key points into keyBuffer, so the object has
// to stay at one address, which the deleted copy operations ensure.
class MediaEncryption::Session {
public:
    Session() {
        std::memset(&policy, 0, sizeof(policy));
        std::memset(keyBuffer, 0, sizeof(keyBuffer));
    }
    ~Session() {
        if (created) srtp_dealloc(handle);
        explicit_bzero(keyBuffer, sizeof(keyBuffer));
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void init(bool inbound, const CryptoSuite& suite) {
        std::vector<uint8_t> key = suite.key();
        if (key.size() != kKeyLength) throw VoIPException("wrong crypto key length");
        std::memcpy(keyBuffer, key.data(), key.size());
        // The vector is a second copy of the key, wiped once keyBuffer holds the bytes.
        explicit_bzero(key.data(), key.size());

        if (suite.type() == CryptoSuite::CS_AES_CM_128_HMAC_SHA1_32) {
            // The short tag is for SRTP only: SRTCP keeps its 80-bit tag under this suite (RFC 4568 6.2.2).
            srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
            srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
            LOGF(Log::DBG, "Init media encription with CS_AES_CM_128_HMAC_SHA1_32 key [%s]", kKeyMask);
        } else {
            srtp_crypto_policy_set_rtp_default(&policy.rtp);
            srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
            LOGF(Log::DBG, "Init media encription with CS_AES_CM_128_HMAC_SHA1_80 key [%s]", kKeyMask);
        }
        policy.ssrc.type = inbound ? ssrc_any_inbound : ssrc_any_outbound;
        policy.ssrc.value = 0;
        policy.key = keyBuffer;
        // The replay window in packets; 0x7fff is the largest value libsrtp accepts.
        policy.window_size = 0x7fff;
        // Lets a packet with an already used sequence number be protected again instead of failing
        // as a replay.
        policy.allow_repeat_tx = 1;
        policy.next = nullptr;

        Utils::LockGuard guard(mutex);
        // The flag drops before srtp_create runs: if that fails, the destructor does not free the
        // old handle twice, and encrypt and decrypt refuse to run.
        if (created) {
            srtp_dealloc(handle);
            created = false;
        }
        if (srtp_create(&handle, &policy) != srtp_err_status_ok) throw VoIPException("Failed to init srtp session");
        created = true;
    }

    srtp_t handle = nullptr;
    srtp_policy_t policy;
    unsigned char keyBuffer[kKeyBufferSize];
    Utils::Mutex mutex;
    bool created GUARDED_BY(mutex) = false;
};

MediaEncryption::MediaEncryption(const CryptoSuite& local, const CryptoSuite& remote)
    : outbound(std::make_unique<Session>()), inbound(std::make_unique<Session>()) {
    inbound->init(true, remote);
    outbound->init(false, local);
}

MediaEncryption::~MediaEncryption() = default;

// dst needs room for what libsrtp appends: with the 80-bit tag, a 172-byte RTP packet grows to 182
// bytes. outLength goes in as the plain length and comes back as the protected one.
bool MediaEncryption::encrypt(const void* src, unsigned char* dst, int length, int* outLength, bool rtcp) {
    Utils::LockGuard guard(outbound->mutex);
    if (!outbound->created || length < 0) return false;
    if (length > 0) std::memmove(dst, src, static_cast<size_t>(length));
    *outLength = length;
    const srtp_err_status_t status =
        rtcp ? srtp_protect_rtcp(outbound->handle, dst, outLength) : srtp_protect(outbound->handle, dst, outLength);
    if (status == srtp_err_status_ok) return true;
    LOGF(Log::FLT, "MediaEncryption::encrypt - %s failed: %i", rtcp ? "srtp_protect_rtcp" : "srtp_protect",
         static_cast<int>(status));
    return false;
}

bool MediaEncryption::decrypt(const void* src, unsigned char* dst, int length, int* outLength, bool rtcp) {
    Utils::LockGuard guard(inbound->mutex);
    if (!inbound->created || length < 0) return false;
    // memmove allows src and dst to overlap or be the same buffer.
    if (length > 0) std::memmove(dst, src, static_cast<size_t>(length));
    // The caller's length stays as it was unless the packet is accepted.
    int plainLength = length;
    const srtp_err_status_t status = rtcp ? srtp_unprotect_rtcp(inbound->handle, dst, &plainLength)
                                          : srtp_unprotect(inbound->handle, dst, &plainLength);
    if (status == srtp_err_status_ok) {
        *outLength = plainLength;
        return true;
    }
    // Duplicated packets are normal on a network, so a replay is refused without a log line.
    if (status != srtp_err_status_replay_fail)
        LOGF(Log::FLT, "MediaEncryption::decrypt - %s failed: %i (packet size: %i)",
             rtcp ? "srtp_unprotect_rtcp" : "srtp_unprotect", static_cast<int>(status), length);
    return false;
}

}  // namespace vz
