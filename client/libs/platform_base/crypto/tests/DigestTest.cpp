/*
 * Runs one table of published answers through both ways of hashing, the one-shot function and the
 * incremental class fed in uneven pieces, so that the two must agree with the table and with each
 * other. Separate tests cover restarting a digest and the reported lengths. Results are compared
 * as lower-case hex.
 */
#include "cvn_platform_crypto/Digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using cvn::crypto::Digest;
using cvn::crypto::DigestAlgorithm;

// Matches the table's lower-case digests: byte 0x0c becomes "0c", with its leading zero kept.
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// One table row: the input is message written repeat times, and digest is the expected result in
// hex.
struct KnownAnswer {
    DigestAlgorithm algorithm;
    const char* message;
    // Keeps the long inputs short in the table: "a" with 1000000 stands for a million bytes, which
    // is exactly 15625 blocks of 64.
    size_t repeat;
    const char* digest;
};

// The table below keeps c_str() pointers into these strings, so they must be defined before it and
// stay unchanged.
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string kDigits80 = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
// 56 bytes fit in one 64-byte block, but the padding byte and the 8-byte length bring them to 65,
// so a second block is needed.
const std::string kFips448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// RFC 1320 and RFC 1321 test suites, FIPS 180-4 examples (one-block, two-block, one million "a").
const KnownAnswer kKnownAnswers[] = {
    {DigestAlgorithm::MD4, "", 1, "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {DigestAlgorithm::MD4, "a", 1, "bde52cb31de33e46245e05fbdbd6fb24"},
    {DigestAlgorithm::MD4, "abc", 1, "a448017aaf21d8525fc10ae87aa6729d"},
    {DigestAlgorithm::MD4, "message digest", 1, "d9130a8164549fe818874806e1c7014b"},
    {DigestAlgorithm::MD4, "abcdefghijklmnopqrstuvwxyz", 1, "d79e1c308aa5bbcdeea8ed63df412da9"},
    {DigestAlgorithm::MD4, kAlnum.c_str(), 1, "043f8582f241db351ce627e153e7f0e4"},
    {DigestAlgorithm::MD4, kDigits80.c_str(), 1, "e33b4ddc9c38f2199c3e7b164fcc0536"},
    {DigestAlgorithm::MD5, "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
    {DigestAlgorithm::MD5, "a", 1, "0cc175b9c0f1b6a831c399e269772661"},
    {DigestAlgorithm::MD5, "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
    {DigestAlgorithm::MD5, "message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
    {DigestAlgorithm::MD5, "abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b"},
    {DigestAlgorithm::MD5, kAlnum.c_str(), 1, "d174ab98d277d9f5a5611c2c9f419d9f"},
    {DigestAlgorithm::MD5, kDigits80.c_str(), 1, "57edf4a22be3c955ac49da2e2107b67a"},
    {DigestAlgorithm::SHA1, "", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {DigestAlgorithm::SHA1, "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {DigestAlgorithm::SHA1, kFips448.c_str(), 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {DigestAlgorithm::SHA1, "a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {DigestAlgorithm::SHA256, "", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {DigestAlgorithm::SHA256, "abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {DigestAlgorithm::SHA256, kFips448.c_str(), 1, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {DigestAlgorithm::SHA256, "a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

std::string messageOf(const KnownAnswer& c) {
    std::string m;
    for (size_t i = 0; i < c.repeat; ++i) m += c.message;
    return m;
}

TEST(DigestTest, OneShotMatchesKnownAnswers) {
    for (const auto& c : kKnownAnswers) {
        const std::string message = messageOf(c);
        // Identifies the row by digest and size, because printing the message could mean a million
        // characters.
        SCOPED_TRACE(std::string(c.digest) + " over " + std::to_string(message.size()) + " bytes");
        std::vector<uint8_t> out(cvn::crypto::digestLength(c.algorithm));
        cvn::crypto::digest(c.algorithm, message.data(), message.size(), out.data());
        EXPECT_EQ(hex(out), c.digest);
    }
}

// Pieces of uneven sizes cross the 64-byte block boundaries at every offset.
TEST(DigestTest, IncrementalPiecesMatchKnownAnswers) {
    for (const auto& c : kKnownAnswers) {
        const std::string message = messageOf(c);
        SCOPED_TRACE(std::string(c.digest) + " over " + std::to_string(message.size()) + " bytes");
        Digest d(c.algorithm);
        size_t step = 1;
        // pos advances by the old step before step changes. Steps run 1, 2, 3 up to 67 and then
        // start at 1 again, so pieces fall below, at and above the block size. One round covers
        // 2278 bytes, 38 more than 35 blocks, which shifts the next round against the block
        // boundaries. For the empty message the loop does not run and final works on an untouched
        // context.
        for (size_t pos = 0; pos < message.size(); pos += step, step = step % 67 + 1)
            d.update(message.data() + pos, std::min(step, message.size() - pos));
        std::vector<uint8_t> out(d.length());
        d.final(out.data());
        EXPECT_EQ(hex(out), c.digest);
    }
}

// Shows the two ways back to an empty digest, reset and final, by expecting the MD5 of "abc" after
// each.
TEST(DigestTest, ResetDropsDataAndFinalStartsAfresh) {
    Digest d(DigestAlgorithm::MD5);
    std::vector<uint8_t> out(d.length());
    // Seven bytes are less than a block, so they are still waiting in the context when reset has
    // to discard them.
    d.update("garbage", 7);
    d.reset();
    d.update("abc", 3);
    d.final(out.data());
    EXPECT_EQ(hex(out), "900150983cd24fb0d6963f7d28e17f72");
    // There is no reset here on purpose: had final kept its state, this digest would differ from
    // the first.
    d.update("abc", 3);
    d.final(out.data());
    EXPECT_EQ(hex(out), "900150983cd24fb0d6963f7d28e17f72");
}

// Callers size their output buffers by these lengths, and length() of an object has to agree with
// the free function.
TEST(DigestTest, ReportsDigestAndBlockLengths) {
    struct Case {
        DigestAlgorithm algorithm;
        size_t digest;
        size_t block;
    };
    const Case cases[] = {{DigestAlgorithm::MD4, 16, 64},
                          {DigestAlgorithm::MD5, 16, 64},
                          {DigestAlgorithm::SHA1, 20, 64},
                          {DigestAlgorithm::SHA256, 32, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digest);
        EXPECT_EQ(cvn::crypto::digestLength(c.algorithm), c.digest);
        EXPECT_EQ(cvn::crypto::blockLength(c.algorithm), c.block);
        EXPECT_EQ(Digest(c.algorithm).length(), c.digest);
    }
}

}  // namespace
