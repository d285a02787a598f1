/*
 * Builds its own keys, signatures and temporary files with OpenSSL and passes them to
 * checkSignedFile. One table pairs a single valid combination with others that differ from it in
 * the file, the signature or the key, and a last test covers the MD5 and a descriptor that cannot
 * be read. Keys are generated on each run, so no key material is stored here.
 */
#include "cvn_platform_crypto/SignedFile.h"

#include "cvn_platform_cholders/OpenSsl.h"

#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <string>

namespace {

using EvpMdCtxPtr = cvn::cholders::Unique<EVP_MD_CTX, EVP_MD_CTX_free>;

// True gives a P-256 key pair; false gives an RSA one, a kind that checkSignedFile refuses.
cvn::cholders::EvpPkeyPtr newKey(bool ec) {
    return cvn::cholders::EvpPkeyPtr(ec ? EVP_EC_gen("P-256") : EVP_RSA_gen(2048));
}

std::string publicPem(EVP_PKEY* key) {
    cvn::cholders::BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(bio.get(), key);
    char* data = nullptr;
    // data points into memory the BIO owns, so the text is copied into the returned string before
    // the BIO is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

// What `openssl dgst -sha256 -sign` writes: the DER signature over the SHA-256 of the bytes.
std::string sign(EVP_PKEY* key, const std::string& bytes) {
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key), 1);
    // The first EVP_DigestSign call has no output buffer and only reports the largest possible
    // size; the second signs and sets length to the bytes used.
    size_t length = 0;
    EXPECT_EQ(
        EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
        1);
    std::string out(length, '\0');
    EXPECT_EQ(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
              1);
    // A DER-encoded ECDSA signature varies in length, so the unused tail has to go or it would
    // count as part of the signature.
    out.resize(length);
    return out;
}

// An unlinked temporary file holding the bytes, positioned at its start.
int fileWith(const std::string& bytes) {
    // mkstemp writes the chosen name into this array, so it cannot be a string literal.
    char name[] = "/tmp/cvn-signed-XXXXXX";
    const int fd = ::mkstemp(name);
    ::unlink(name);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd, 0, SEEK_SET);
    // The name is already gone, so the file disappears once the caller closes the descriptor.
    return fd;
}

TEST(SignedFileTest, OnlyTheKeysSignatureOverTheWholeFileHolds) {
    const auto key = newKey(true);
    const auto foreign = newKey(true);
    const auto rsa = newKey(false);
    // Larger than one read block, so the check runs over several.
    std::string package(3 * 1024 * 1024 + 17, 'p');
    package[1234567] = 'x';
    // The package is 3145745 bytes: three blocks of 1 MiB and 17 bytes more.
    const std::string good = sign(key.get(), package);
    std::string changed = package;
    // Changes one bit in the first byte of the third block, so a check that stopped after two
    // blocks would miss it.
    changed[2 * 1024 * 1024] ^= 1;
    std::string damaged = good;
    // Flips a single bit in the middle and leaves the length as it was.
    damaged[damaged.size() / 2] ^= 0x40;

    struct Case {
        const char* name;
        std::string file;
        std::string signature;
        std::string keyPem;
        bool valid;
    };
    // The RSA row carries a genuine signature by its own key, so only the kind of key can make it
    // fail.
    const Case cases[] = {
        {"signed by the key", package, good, publicPem(key.get()), true},
        {"file changed after signing", changed, good, publicPem(key.get()), false},
        {"file cut short", package.substr(0, package.size() - 1), good, publicPem(key.get()), false},
        {"signed by another key", package, sign(foreign.get(), package), publicPem(key.get()), false},
        {"signature damaged", package, damaged, publicPem(key.get()), false},
        {"signature missing", package, "", publicPem(key.get()), false},
        {"signature not DER", package, "garbage", publicPem(key.get()), false},
        {"no key set", package, good, "", false},
        {"key not PEM", package, good, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", false},
        {"RSA key", package, sign(rsa.get(), package), publicPem(rsa.get()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = fileWith(c.file);
        const cvn::crypto::SignedFileCheck check = cvn::crypto::checkSignedFile(fd, c.signature, c.keyPem);
        ::close(fd);
        // Every file here is readable, so read and the MD5 are expected even in the rows whose key
        // or signature is refused.
        EXPECT_TRUE(check.read);
        EXPECT_EQ(check.signatureValid, c.valid);
        // The reason is empty exactly when the signature holds; on a mismatch it is printed.
        EXPECT_EQ(check.reason.empty(), c.valid) << check.reason;
        EXPECT_EQ(check.md5Hex.size(), 32u);
    }
}

TEST(SignedFileTest, GivesTheMd5OfWhatItReadAndRefusesAnUnreadableFile) {
    const int fd = fileWith("abc");
    // With neither signature nor key, the MD5 is still computed.
    EXPECT_EQ(cvn::crypto::checkSignedFile(fd, "", "").md5Hex, "900150983cd24fb0d6963f7d28e17f72");
    ::close(fd);
    // The first read of an empty file already reports the end, which counts as read and gives the
    // MD5 of no bytes.
    const int empty = fileWith("");
    EXPECT_EQ(cvn::crypto::checkSignedFile(empty, "", "").md5Hex, "d41d8cd98f00b204e9800998ecf8427e");
    ::close(empty);
    // Reading from descriptor -1 fails at once, so the function returns before it judges the
    // signature.
    const cvn::crypto::SignedFileCheck bad = cvn::crypto::checkSignedFile(-1, "sig", "key");
    EXPECT_FALSE(bad.read);
    EXPECT_FALSE(bad.signatureValid);
    EXPECT_TRUE(bad.md5Hex.empty());
}

}  // namespace
