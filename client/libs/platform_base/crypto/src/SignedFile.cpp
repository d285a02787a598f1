/*
 * Reads the file once and feeds each block both to an MD5 and to an OpenSSL signature
 * verification, then fills in the result. A missing or refused key does not stop the reading, so
 * the caller still gets the MD5 along with the reason for the refusal.
 */
#include "cvn_platform_crypto/SignedFile.h"

#include "cvn_platform_crypto/Digest.h"

#include "cvn_platform_cholders/OpenSsl.h"

#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <unistd.h>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace cvn::crypto {

namespace {

using EvpMdCtxPtr = cholders::Unique<EVP_MD_CTX, EVP_MD_CTX_free>;

constexpr size_t kBlock = 1 << 20;

// The high half of each byte comes first: 0x3f gives "3f".
std::string hex(const unsigned char* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The key, when it is a P-256 public key; null otherwise.
cholders::EvpPkeyPtr readKey(const std::string& pem) {
    if (pem.empty()) return nullptr;
    // The BIO reads straight from pem's memory without copying it, so pem has to outlive it.
    cholders::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    cholders::EvpPkeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return nullptr;
    char group[64] = {};
    size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof(group), &length) != 1)
        return nullptr;
    // OpenSSL reports P-256 under this name; EC keys on other curves are refused here.
    if (std::string(group, length) != "prime256v1") return nullptr;
    return key;
}

}  // namespace

SignedFileCheck checkSignedFile(int fd, const std::string& signatureDer, const std::string& publicKeyPem) {
    SignedFileCheck result;
    cholders::EvpPkeyPtr key = readKey(publicKeyPem);
    EvpMdCtxPtr verify(EVP_MD_CTX_new());
    // The order of the tests keeps a null key or context from reaching OpenSSL.
    bool verifying =
        key && verify && EVP_DigestVerifyInit(verify.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1;
    Digest md5(DigestAlgorithm::MD5);
    std::vector<unsigned char> block(kBlock);
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        // A signal interrupted the read before it gave data, so it is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Leaves read false and md5Hex empty, even if earlier blocks were hashed.
            result.reason = "the file cannot be read";
            return result;
        }
        if (got == 0) break;
        md5.update(block.data(), static_cast<size_t>(got));
        if (verifying && EVP_DigestVerifyUpdate(verify.get(), block.data(), static_cast<size_t>(got)) != 1)
            verifying = false;
    }
    result.read = true;
    unsigned char digest[16];
    md5.final(digest);
    result.md5Hex = hex(digest, sizeof(digest));
    // The key is judged before the signature, so with neither present the reason names the key.
    if (!key) {
        result.reason = "no usable signing key";
    } else if (signatureDer.empty()) {
        result.reason = "no signature";
    } else if (!verifying ||
               EVP_DigestVerifyFinal(verify.get(), reinterpret_cast<const unsigned char*>(signatureDer.data()),
                                     signatureDer.size()) != 1) {
        // Final gives 1 only for a match; 0 and negative results, such as for a malformed
        // signature, both end here.
        result.reason = "the signature does not match";
    } else {
        result.signatureValid = true;
    }
    return result;
}

}  // namespace cvn::crypto
