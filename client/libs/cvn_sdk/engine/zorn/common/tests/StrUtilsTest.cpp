#include "cvn_common/Utils/StrUtils.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_common/Utils/Random.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <set>

TEST(StrUtilsTest, StrcatfAppendsTextOfAnyLength) {
    for (size_t length : {0u, 1022u, 1023u, 5000u}) {
        SCOPED_TRACE(length);
        std::string arg(length, 'q');
        std::string out = "pre:";
        Utils::strcatf(out, "%s|%d", arg.c_str(), 7);
        EXPECT_EQ(out, "pre:" + arg + "|7");
    }
}

TEST(StrUtilsTest, Hex2Bin) {
    uint8_t out[4] = {};
    cvn::testing::LogCapture capture;
    EXPECT_EQ(Utils::hex2bin("0a1B2", 5, out), 2u);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0x1B);
    EXPECT_TRUE(capture.contains(Log::PNC, "hex2bin remain 1 chars"));
    EXPECT_EQ(Utils::hex2bin("ffEE", out), 2u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xEE);
}

TEST(StrUtilsTest, Ipv4Text) {
    char buffer[16];
    EXPECT_STREQ(Utils::ip2str(buffer, sizeof(buffer), 0xC0A80001u), "192.168.0.1");
    struct Case {
        const char* text;
        uint32_t address;
    };
    const Case cases[] = {
        {"10.1.2.3", 0x0A010203u},
        {"10.1", 0x0A010000u},       // missing groups count as 0
        {"1.2.3.256", 0x01020400u},  // a group above 255 spills into the next byte
        {"", 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utils::str2ip(c.text), c.address);
    }
}

TEST(StrUtilsTest, Ipv6Text) {
    struct Case {
        std::vector<uint16_t> groups;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},         {{0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}, "2001:db8::1:0:0:1"},
        {{0xfe80, 0, 0, 0, 0, 0, 0, 0}, "fe80::"}, {{0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}, "2001:db8:0:1:1:1:1:1"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},          {{1, 0, 0, 2, 0, 0, 0, 3}, "1:0:0:2::3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t bytes[16];
        for (int i = 0; i < 8; ++i) {
            bytes[2 * i] = uint8_t(c.groups[i] >> 8);
            bytes[2 * i + 1] = uint8_t(c.groups[i]);
        }
        char out[40];
        Utils::ip62str(out, bytes);
        EXPECT_STREQ(out, c.text);
    }
}

TEST(StrUtilsTest, RandomAppendUsesAlphabet) {
    Utils::Random random;
    std::string out;
    random.append(out, 200);
    EXPECT_EQ(out.size(), 200u);
    EXPECT_EQ(Utils::Random::AlphanumericSet.str().size(), 62u);
    for (char c : out) EXPECT_NE(Utils::Random::AlphanumericSet.str().findChar(c), Utils::EString::npos);

    std::string binary;
    random.append(binary, 50, "01", 2);
    EXPECT_EQ(binary.find_first_not_of("01"), std::string::npos);

    uint8_t bytes[64] = {};
    random.fill(bytes, sizeof(bytes));
    EXPECT_GT(std::set<uint8_t>(bytes, bytes + 64).size(), 8u);
}
