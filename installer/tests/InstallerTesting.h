/*
 * Each Signer makes a fresh key pair when constructed, signs bytes with the private half and
 * exports the public half as PEM, so tests can pair a package with a matching key or with another
 * Signer's key that must not match.
 */
#pragma once
// A signing key of the test's own for the installer's tests.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstddef>
#include <memory>
#include <string>

namespace installer_testing {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// A P-256 key: detached DER signatures over SHA-256, and its public PEM.
class Signer {
public:
    Signer() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {}
    std::string sign(const std::string& bytes) const {
        std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        size_t length = 0;
        // The call without an output buffer only reports the largest size the signature can take.
        // DER-encoded ECDSA signatures vary in length, so the call below stores the real length
        // and the string is cut to it. A failure here gives an empty string.
        if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
            EVP_DigestSign(ctx.get(), nullptr, &length, in, bytes.size()) != 1) {
            return {};
        }
        std::string out(length, '\0');
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in, bytes.size());
        out.resize(length);
        return out;
    }
    std::string publicPem() const {
        std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
        PEM_write_bio_PUBKEY(bio.get(), key_.get());
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<size_t>(length));
    }

private:
    std::unique_ptr<EVP_PKEY, KeyFree> key_;
};

}  // namespace installer_testing
