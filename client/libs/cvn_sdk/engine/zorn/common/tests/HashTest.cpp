/*
 * Checks four hash classes behind the IHash interface against published digests, and the static
 * appendHex helper for two of them. A HashKind makes fresh objects and gives the digest length,
 * and digestOf finishes a hash and turns its bytes into hex for comparison. The calls run in the
 * order update, final, and then reset before the same object takes another message.
 */
#include "cvn_common/NCrypt/Hash.h"

#include "cvn_common/Exception.h"
#include "cvn_common/NCrypt/IHash.h"
#include "cvn_common/NCrypt/MD4Hash.h"
#include "cvn_common/NCrypt/MD5Hash.h"
#include "cvn_common/NCrypt/SHA1Hash.h"
#include "cvn_common/NCrypt/SHA256Hash.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Writes two lower-case digits per byte, high half first: 0xd4 becomes d4, so a 16-byte digest
// gives 32 characters.
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

struct HashKind {
    const char* name;
    std::function<std::unique_ptr<NCrypt::IHash>()> make;
    // Bytes that final writes. digestOf sizes its buffer by this value, so a number too small
    // would let final write past the end.
    size_t digestLength;
};

const HashKind kMD4{"MD4", [] { return std::make_unique<NCrypt::MD4Hash>(); }, 16};
const HashKind kMD5{"MD5", [] { return std::make_unique<NCrypt::MD5Hash>(); }, 16};
const HashKind kSHA1{"SHA-1", [] { return std::make_unique<NCrypt::SHA1Hash>(); }, 20};
const HashKind kSHA256{"SHA-256", [] { return std::make_unique<NCrypt::SHA256Hash>(); }, 32};

struct KnownAnswer {
    // Points at one of the constants above, which live as long as the program, so the table can
    // keep plain addresses.
    const HashKind* kind;
    std::string message;
    const char* digest;
};

// RFC 1320, RFC 1321 and FIPS 180-4 examples.
const std::vector<KnownAnswer>& knownAnswers() {
    // The statics are built once, on the first call, so the two messages of a million characters
    // are not rebuilt. This one has 62 bytes: with a padding byte and an 8-byte length it passes
    // 64, so the padding spills into a second block. The 56 bytes of fips448 do the same, since 56
    // + 9 is 65.
    static const std::string alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static const std::string digits80(
        "12345678901234567890123456789012345678901234567890123456789012345678901234567890");
    static const std::string fips448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    static const std::vector<KnownAnswer> cases = {
        {&kMD4, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {&kMD4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {&kMD4, "message digest", "d9130a8164549fe818874806e1c7014b"},
        {&kMD4, alnum, "043f8582f241db351ce627e153e7f0e4"},
        {&kMD4, digits80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
        {&kMD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {&kMD5, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {&kMD5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {&kMD5, alnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
        {&kMD5, digits80, "57edf4a22be3c955ac49da2e2107b67a"},
        {&kSHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {&kSHA1, fips448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {&kSHA1, std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {&kSHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {&kSHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {&kSHA256, fips448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {&kSHA256, std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return cases;
}

// Ends the hash: final is called here, so the object needs a reset before it is fed again.
std::string digestOf(NCrypt::IHash& hash, size_t length) {
    std::vector<uint8_t> out(length);
    hash.final(out.data());
    return hex(out);
}

// The message goes in pieces of growing size, so block boundaries fall inside pieces and between them.
TEST(HashTest, ObjectsMatchKnownAnswers) {
    for (const auto& c : knownAnswers()) {
        SCOPED_TRACE(std::string(c.kind->name) + " " + c.digest);
        auto hash = c.kind->make();
        size_t step = 0;
        // The first pass hands over zero bytes, then the pieces grow from 1 to 131 and start again
        // at 1. For abc the lengths are 0, 1 and 2. pos must advance before step changes, or bytes
        // would be skipped. An empty message gets no update at all.
        for (size_t pos = 0; pos < c.message.size(); pos += step, step = step % 131 + 1)
            hash->update(c.message.data() + pos, int32_t(std::min(step, c.message.size() - pos)));
        EXPECT_EQ(digestOf(*hash, c.kind->digestLength), c.digest);
    }
}

TEST(HashTest, ResetStartsANewDigest) {
    for (const HashKind* kind : {&kMD4, &kMD5, &kSHA1, &kSHA256}) {
        SCOPED_TRACE(kind->name);
        auto fresh = kind->make();
        fresh->update("abc", 3);
        const std::string expected = digestOf(*fresh, kind->digestLength);

        // The first reset comes with input pending and no final, the second after a final; both
        // must lead to the digest of a fresh object.
        auto hash = kind->make();
        hash->update("left over", 9);
        hash->reset();
        hash->update("abc", 3);
        EXPECT_EQ(digestOf(*hash, kind->digestLength), expected);
        hash->reset();
        hash->update("abc", 3);
        EXPECT_EQ(digestOf(*hash, kind->digestLength), expected);
    }
}

TEST(HashTest, NegativeLengthRaisesWithoutReading) {
    NCrypt::MD5Hash hash;
    // A null pointer makes a read of the data show up as a crash. The digest below is that of the
    // empty message, so the refused call must leave the state untouched.
    EXPECT_THROW(hash.update(nullptr, -1), Exception);
    std::vector<uint8_t> out(16);
    hash.final(out.data());
    EXPECT_EQ(hex(out), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(HashTest, AppendHexAppendsLowerCaseDigest) {
    struct Case {
        // One signature holds the static functions of different template instances, so a single
        // loop can run them.
        std::function<void(const Utils::EString&, std::string&)> appendHex;
        const char* data;
        const char* digest;
    };
    const Case cases[] = {
        {NCrypt::Hash<NCrypt::MD5Hash>::appendHex, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {NCrypt::Hash<NCrypt::MD5Hash>::appendHex, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {NCrypt::Hash<NCrypt::SHA256Hash>::appendHex, "abc",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {NCrypt::Hash<NCrypt::SHA256Hash>::appendHex, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digest);
        // Existing text has to stay in front of the digest.
        std::string out = "prefix:";
        c.appendHex(Utils::EString(c.data), out);
        EXPECT_EQ(out, std::string("prefix:") + c.digest);
    }
}

}  // namespace
