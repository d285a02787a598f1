/*
 * Checks desEcbEncrypt against fixed key, plaintext and ciphertext triples written in hex, first
 * with separate buffers and then with one buffer for both input and output.
 */
#include "cvn_platform_crypto/Des.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Turns each pair of hex digits into one byte: "8ca6" gives 0x8c and 0xa6. A digit left without a
// partner is dropped.
std::string bytes(const char* hexText) {
    std::string out;
    for (size_t i = 0; hexText[i] && hexText[i + 1]; i += 2)
        out.push_back(char(std::stoi(std::string(hexText + i, 2), nullptr, 16)));
    return out;
}

TEST(DesTest, EncryptsKnownAnswers) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "8ca64de9c1b123a7"},  // all-zero (weak) key
        {"0101010101010101", "0000000000000000", "8ca64de9c1b123a7"},  // parity bits are ignored
        {"0000000000000000", "4b47532140232425", "aad3b435b51404ee"},  // "KGS!@#$%": half of an empty LM hash
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},  // the textbook example
        {"fefefefefefefefe", "0123456789abcdef", "6dce0dc9006556a3"},  // all-ones weak key
    };
    for (const auto& c : cases) {
        // Names the failing row by its key and plaintext, since the compared values are raw bytes.
        SCOPED_TRACE(std::string(c.key) + " " + c.plain);
        const std::string key = bytes(c.key);
        const std::string plain = bytes(c.plain);
        std::string out(cvn::crypto::kDesBlockLength, '\0');
        cvn::crypto::desEcbEncrypt(key.data(), plain.data(), out.data());
        EXPECT_EQ(out, bytes(c.cipher));
    }
}

// Callers may pass the same pointer as in and out; the result has to equal that of the row with
// the same key and plaintext above.
TEST(DesTest, EncryptsInPlace) {
    const std::string key = bytes("133457799bbcdff1");
    std::string block = bytes("0123456789abcdef");
    cvn::crypto::desEcbEncrypt(key.data(), block.data(), block.data());
    EXPECT_EQ(block, bytes("85e813540f0ab405"));
}

}  // namespace
