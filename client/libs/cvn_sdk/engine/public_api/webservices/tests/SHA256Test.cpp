#include "cvn_webservices/SHA256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string hexOf(const unsigned char (&digest)[SHA256::digestSize]) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

TEST(SHA256Test, KnownAnswers) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Around the padding boundary: two final blocks from 56 pending bytes on.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Bytes of every value, NUL included: the digest covers the whole string.
        {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.size());
        EXPECT_EQ(sha256(c.input), c.digest);
    }
}

TEST(SHA256Test, SplitFeedsGiveTheDigestOfTheWhole) {
    std::string message;
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 256; ++b) message.push_back(char(b));
    const std::string whole = "785b0751fc2c53dc14a4ce3d800e69ef9ce1009eb327ccf458afe09c242c26c9";
    ASSERT_EQ(sha256(message), whole);

    const unsigned pieceSizes[] = {1, 3, 55, 56, 63, 64, 65, 127, 1000};
    for (unsigned piece : pieceSizes) {
        SCOPED_TRACE(piece);
        SHA256 hash;
        hash.init();
        const auto* p = reinterpret_cast<const unsigned char*>(message.data());
        for (size_t done = 0; done < message.size(); done += piece)
            hash.update(p + done, static_cast<unsigned>(std::min<size_t>(piece, message.size() - done)));
        unsigned char digest[SHA256::digestSize];
        hash.final(digest);
        EXPECT_EQ(hexOf(digest), whole);
    }
}

TEST(SHA256Test, InitStartsAFreshComputation) {
    SHA256 hash;
    const unsigned char junk[] = {1, 2, 3};
    hash.update(junk, sizeof junk);
    unsigned char digest[SHA256::digestSize];
    hash.final(digest);
    hash.init();
    const unsigned char abc[] = {'a', 'b', 'c'};
    hash.update(abc, sizeof abc);
    hash.final(digest);
    EXPECT_EQ(hexOf(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
