/*
 * Builds and reads the three messages of the NTLM handshake as little-endian byte arrays. Type 1
 * is a fixed negotiation, Type2Msg checks and keeps the server's challenge, and createType3Msg
 * answers it with responses derived from the password. Which response is computed depends on the
 * challenge: target information selects the HMAC-MD5 form, otherwise a flag decides between the
 * two DES forms. Malformed or unsupported input raises an exception.
 */
#include "cvn_common/Auth/NTLM.h"

#include "cvn_common/Exception.h"
#include "cvn_common/NCrypt/DES.h"
#include "cvn_common/NCrypt/HMAC.h"
#include "cvn_common/NCrypt/MD4Hash.h"
#include "cvn_common/NCrypt/MD5Hash.h"
#include "cvn_common/Utils/Random.h"

#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace Auth::NTLM {
namespace {

constexpr uint32_t kNegotiateFlags = 0x00088206;
// Distance from 1601 to 1970 in units of 100 ns; Unix second 1 becomes 116444736010000000.
constexpr uint64_t kUnixEpochIn1601 = 116444736000000000ull;
// A header of 64 bytes plus the LM response of 24 bytes; the NT response starts right behind them.
constexpr unsigned kFixedPart = 88;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Length, maximum length (the same) and offset.
void putBufferField(uint8_t* p, uint16_t length, uint32_t offset) {
    put16(p, length);
    put16(p + 2, length);
    put32(p + 4, offset);
}

// Puts a zero byte after each byte, which is UTF-16LE for ASCII text: "Ab" becomes 41 00 62 00.
std::string widen(const Utils::EString& text) {
    std::string out;
    out.reserve(size_t(text.size()) * 2);
    for (uint32_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        out.push_back('\0');
    }
    return out;
}

std::string upperAscii(const Utils::EString& text) {
    std::string out = text.toString();
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// Holds key material; wiped when it goes.
struct Secret {
    // A hash fills 16 bytes; the five zero bytes behind it complete the third of the 7-byte DES
    // keys that desResponse cuts out.
    uint8_t bytes[21] = {};
    ~Secret() { explicit_bzero(bytes, sizeof(bytes)); }
};

void ntHash(const Utils::EString& password, Secret& out) {
    std::string wide = widen(password);
    NCrypt::MD4Hash md4;
    md4.update(wide.data(), int32_t(wide.size()));
    md4.final(out.bytes);
    explicit_bzero(wide.data(), wide.size());
}

void lmHash(const Utils::EString& password, Secret& out) {
    static const uint8_t kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    std::string upper = upperAscii(password);
    uint8_t key[14] = {};
    // Longer passwords are cut to 14 bytes and shorter ones padded with zeros; each half of 7
    // bytes then encrypts the constant into 8 bytes of the hash.
    std::memcpy(key, upper.data(), std::min<size_t>(upper.size(), sizeof(key)));
    NCrypt::DES des;
    NCrypt::des56(des, key, kMagic, out.bytes);
    NCrypt::des56(des, key + 7, kMagic, out.bytes + 8);
    explicit_bzero(key, sizeof(key));
    explicit_bzero(upper.data(), upper.size());
}

// Encrypts the same 8 bytes under the keys at offsets 0, 7 and 14, giving 24 bytes. The last key
// has two bytes of the hash and five zeros.
void desResponse(const Secret& key, const uint8_t* data, uint8_t* out) {
    NCrypt::DES des;
    for (int i = 0; i < 3; ++i) NCrypt::des56(des, key.bytes + 7 * i, data, out + 8 * i);
}

// Authenticates a followed by b as one message; the key has to be 16 bytes long.
void hmacMD5(const uint8_t* key, const void* a, size_t aLength, const void* b, size_t bLength, uint8_t* out) {
    NCrypt::HMAC<NCrypt::MD5Hash> hmac(key, 16);
    hmac.update(a, int32_t(aLength));
    hmac.update(b, int32_t(bLength));
    NCrypt::hmacFinal(hmac.ctx(), out);
}

}  // namespace

Type2Msg::Type2Msg(const void* data, unsigned size) {
    const auto* p = static_cast<const uint8_t*>(data);
    // The comparison of 8 bytes includes the terminating zero of the signature. The minimum of 32
    // bytes covers the flags at 20 and the server challenge at 24.
    if (size < 32 || std::memcmp(p, "NTLMSSP", 8) != 0 || le32(p + 8) != 2)
        Exception::raisef("Malformed NTLM challenge message (%u bytes)", size);
    m_data.assign(p, p + size);
    // A shorter message has no room for the target information fields and is accepted as having
    // none.
    if (size < 48) return;
    uint16_t length = le16(p + 40);
    uint32_t offset = le32(p + 44);
    if (length == 0) return;
    // Added in 64 bits: in 32 bits an offset of 0xFFFFFFF0 with a length of 0x20 would wrap to
    // 0x10 and pass.
    if (uint64_t(offset) + length > size)
        Exception::raisef("Malformed NTLM challenge message: target information at %u+%u outside %u bytes", offset,
                          unsigned(length), size);
    m_targetInfoLength = length;
    m_targetInfoOffset = offset;
}

uint32_t Type2Msg::flags() const { return le32(m_data.data() + 20); }

// Points into this object's own copy of the message, so it is valid no longer than the object.
const uint8_t* Type2Msg::targetInfo() const {
    return m_targetInfoLength ? m_data.data() + m_targetInfoOffset : nullptr;
}

std::vector<uint8_t> createType1Msg() {
    std::vector<uint8_t> m(32, 0);
    std::memcpy(m.data(), "NTLMSSP", 8);
    put32(m.data() + 8, 1);
    put32(m.data() + 12, kNegotiateFlags);
    return m;
}

// Returns a calloc block that the caller has to free. Without env a random nonce and the current
// time are used; a given env makes the result repeatable.
void* createType3Msg(unsigned* size, Type2Msg* challenge, const Utils::EString& user, const Utils::EString& password,
                     const Utils::EString& workstation, MSG3Env* env) {
    if (!challenge) Exception::raise("No NTLM challenge message");
    const uint32_t flags = challenge->flags();
    if (flags & NTLMSSP_NEGOTIATE_UNICODE) Exception::raise("Unicode not supported in NTLM");
    if (user.size() > 0xFFFF || workstation.size() > 0xFFFF) Exception::raise("NTLM user or workstation name too long");

    MSG3Env local;
    if (!env) {
        Utils::Random().fill(local.nonce, sizeof(local.nonce));
        local.timestamp = uint64_t(std::time(nullptr)) * 10000000ull + kUnixEpochIn1601;
        env = &local;
    }
    const uint8_t* serverChallenge = challenge->serverChallenge();
    const unsigned T = challenge->targetInfoLength();
    const unsigned U = user.size();
    const unsigned W = workstation.size();
    // With target information the NT response is a 16-byte HMAC, 28 bytes of blob header, T bytes
    // and 4 zero bytes: T = 100 gives 148. The DES forms take 24.
    const unsigned N = T > 0 ? T + 48 : 24;
    // Every length field of the answer is 16 bits wide: a response that cannot be described is refused, not cut.
    if (N > 0xFFFF) Exception::raisef("NTLM target information too long (%u bytes)", T);
    const unsigned total = kFixedPart + N + U + W;

    // Zeroed memory matters: the reserved blob fields, its last four bytes and the unused part of
    // the LM field are not written below.
    auto* m = static_cast<uint8_t*>(std::calloc(total, 1));
    if (!m) throw MemoryException(total);
    std::memcpy(m, "NTLMSSP", 8);
    put32(m + 8, 3);
    putBufferField(m + 12, 24, 64);
    putBufferField(m + 20, uint16_t(N), 88);
    // The domain is empty, but its offset still points to where it would start.
    putBufferField(m + 28, 0, 88 + N);
    putBufferField(m + 36, uint16_t(U), 88 + N);
    putBufferField(m + 44, uint16_t(W), 88 + N + U);
    putBufferField(m + 52, 0, 0);
    put32(m + 60, flags);
    uint8_t* lm = m + 64;
    uint8_t* nt = m + 88;

    Secret ntKey;
    ntHash(password, ntKey);
    if (T > 0) {
        uint8_t ntowf[16];
        // The key is bound to the upper-case user name; a domain would follow it here, but the
        // answer carries none.
        std::string name = widen(Utils::EString(upperAscii(user)));
        hmacMD5(ntKey.bytes, name.data(), name.size(), nullptr, 0, ntowf);
        // The first 16 bytes of the LM field are an HMAC over server challenge and nonce; the
        // nonce itself fills the other 8.
        hmacMD5(ntowf, serverChallenge, 8, env->nonce, 8, lm);
        std::memcpy(lm + 16, env->nonce, 8);
        uint8_t* blob = nt + 16;
        blob[0] = 1;
        blob[1] = 1;
        put64(blob + 8, env->timestamp);
        std::memcpy(blob + 16, env->nonce, 8);
        std::memcpy(blob + 28, challenge->targetInfo(), T);
        // Has to come last, since it covers the finished blob of 28 + T + 4 bytes. The result goes
        // into the 16 bytes in front of the blob.
        hmacMD5(ntowf, serverChallenge, 8, blob, 32 + T, nt);
        explicit_bzero(ntowf, sizeof(ntowf));
    } else if (flags & NTLMSSP_NEGOTIATE_EXTENDED_SESSIONSECURITY) {
        // Here the LM field just carries the nonce, so that the server can repeat the digest
        // below.
        std::memcpy(lm, env->nonce, 8);
        uint8_t digest[16];
        NCrypt::MD5Hash md5;
        md5.update(serverChallenge, 8);
        md5.update(env->nonce, 8);
        md5.final(digest);
        // Only the first 8 bytes of the digest are encrypted.
        desResponse(ntKey, digest, nt);
    } else {
        // Without either extension both hashes encrypt the bare server challenge.
        Secret lmKey;
        lmHash(password, lmKey);
        desResponse(lmKey, serverChallenge, lm);
        desResponse(ntKey, serverChallenge, nt);
    }
    if (U) std::memcpy(m + 88 + N, user.data(), U);
    if (W) std::memcpy(m + 88 + N + U, workstation.data(), W);
    *size = total;
    return m;
}

}  // namespace Auth::NTLM
