#include "cvn_common/NCrypt/DES.h"

#include "DESKey.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string bytes(const char* hexText) {
    std::string out;
    for (size_t i = 0; hexText[i] && hexText[i + 1]; i += 2)
        out.push_back(char(std::stoi(std::string(hexText + i, 2), nullptr, 16)));
    return out;
}

std::string encrypt(const NCrypt::DES& des, const std::string& block) {
    std::string out(8, '\0');
    des.ecbEncrypt(block.data(), out.data());
    return out;
}

TEST(DESTest, EncryptsOneBlock) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "8ca64de9c1b123a7"},  // all-zero key: weak, still valid
        {"0000000000000000", "4b47532140232425", "aad3b435b51404ee"},
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cipher);
        NCrypt::DES des;
        des.setKey(bytes(c.key).data());
        EXPECT_EQ(encrypt(des, bytes(c.plain)), bytes(c.cipher));
    }
}

TEST(DESTest, KeyIsAllZeroUntilSet) {
    NCrypt::DES des;
    EXPECT_EQ(encrypt(des, bytes("0000000000000000")), bytes("8ca64de9c1b123a7"));
}

// LM hash halves: "KGS!@#$%" under each 7-byte half of the padded, upper-cased password.
TEST(DESTest, Des56EncryptsUnderTheExpandedKey) {
    struct Case {
        const char* key7;
        const char* cipher;
    };
    const Case cases[] = {
        {"00000000000000", "aad3b435b51404ee"},  // empty password
        {"50415353574f52", "e52cac67419a9a22"},  // "PASSWOR"
        {"44000000000000", "4a3b108f3fa6cb6d"},  // "D"
        {"0123456789abcd", "6400eb77488b1c6a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key7);
        NCrypt::DES des;
        std::string out(8, '\0');
        NCrypt::des56(des, bytes(c.key7).data(), "KGS!@#$%", out.data());
        EXPECT_EQ(out, bytes(c.cipher));
    }
}

TEST(DESTest, KeyExpansionSetsNoParity) {
    struct Case {
        const char* key7;
        const char* key8;
    };
    const Case cases[] = {
        {"50415353574f52", "5020546a35ba3da4"},
        {"ffffffffffffff", "fffffffffffffffe"},
        {"0123456789abcd", "0191d1ac784daf9a"},
        {"00000000000000", "0000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key7);
        const std::string in = bytes(c.key7);
        std::string out(8, '\0');
        NCrypt::expandDesKey56(reinterpret_cast<const uint8_t*>(in.data()), reinterpret_cast<uint8_t*>(out.data()));
        EXPECT_EQ(out, bytes(c.key8));
    }
}

}  // namespace
