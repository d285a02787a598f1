#include "cvn_common/NCrypt/Base64.h"

#include "cvn_common/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

constexpr char kSentinel = '\x5a';

// The buffers are larger than needed and pre-filled, so writes past the answered count show.
std::string encode(const std::string& data, bool padding) {
    std::string out((data.size() + 2) / 3 * 4 + 8, kSentinel);
    const uint32_t n = NCrypt::Base64StdEnc::encode(data.data(), uint32_t(data.size()), out.data(), padding);
    EXPECT_TRUE(std::all_of(out.begin() + n, out.end(), [](char c) { return c == kSentinel; }));
    out.resize(n);
    return out;
}

std::string decode(const std::string& text) {
    std::string out((text.size() + 3) / 4 * 3 + 8, kSentinel);
    const uint32_t n = NCrypt::Base64Dec::decode(text.data(), uint32_t(text.size()), out.data());
    EXPECT_TRUE(std::all_of(out.begin() + n, out.end(), [](char c) { return c == kSentinel; }));
    out.resize(n);
    return out;
}

TEST(Base64Test, EncodesWithAndWithoutPadding) {
    struct Case {
        std::string data;
        const char* padded;
        const char* unpadded;
    };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {"hi", "aGk=", "aGk"},
        {std::string("\xfb\xff", 2), "+/8=", "+/8"},
        {std::string("\0\0\0", 3), "AAAA", "AAAA"},
        {"user:pass", "dXNlcjpwYXNz", "dXNlcjpwYXNz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.padded);
        EXPECT_EQ(encode(c.data, true), c.padded);
        EXPECT_EQ(encode(c.data, false), c.unpadded);
    }
}

TEST(Base64Test, DecodesStandardAndUrlSafeText) {
    struct Case {
        const char* text;
        std::string data;
    };
    const Case cases[] = {
        {"", ""},
        {"====", ""},
        {"aGk", "hi"},
        {"aGk=", "hi"},
        {"aGk==", "hi"},
        {"aGk=====", "hi"},  // any number of trailing "=" is dropped
        {"Zg", "f"},
        {"Zg==", "f"},
        {"Zm9vYmFy", "foobar"},
        {"Zm9vYmE", "fooba"},
        {"+/8=", std::string("\xfb\xff", 2)},
        {"-_8", std::string("\xfb\xff", 2)},
        {"-_-_", std::string("\xfb\xff\xbf", 3)},
        {"+/+/", std::string("\xfb\xff\xbf", 3)},
        {"AA=A", std::string("\0\0\0", 3)},  // "=" inside the text reads as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode(c.text), c.data);
    }
}

TEST(Base64Test, DanglingSingleCharacterRaisesBeforeWriting) {
    for (const char* text : {"a", "a=", "a===", "aGkxa", "aGkxa=="}) {
        SCOPED_TRACE(text);
        std::string out(16, kSentinel);
        try {
            NCrypt::Base64Dec::decode(text, uint32_t(std::char_traits<char>::length(text)), out.data());
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "BASE64 sequence end unexpectedly");
        }
        EXPECT_EQ(out, std::string(16, kSentinel));
    }
}

// Bytes of neither alphabet are not rejected: they spoil the bytes of their own group and nothing else.
TEST(Base64Test, ForeignCharacterSpoilsOnlyItsGroup) {
    struct Case {
        const char* spoiled;
        const char* clean;
        size_t group;
    };
    const Case cases[] = {
        {"*m9vYmFy", "Zm9vYmFy", 0},          {"Zm9v*mFy", "Zm9vYmFy", 1},  {"Zm9vYmF*", "Zm9vYmFy", 1},
        {"Zm9v\nmFyZm9v", "Zm9vYmFyZm9v", 1}, {"Zm9vYm\xc3", "Zm9vYmE", 1},  // final group of three
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoiled);
        const std::string spoiled = decode(c.spoiled);
        const std::string clean = decode(c.clean);
        ASSERT_EQ(spoiled.size(), clean.size());
        const size_t begin = c.group * 3;
        const size_t end = std::min(begin + 3, clean.size());
        EXPECT_EQ(spoiled.substr(0, begin), clean.substr(0, begin));
        EXPECT_NE(spoiled.substr(begin, end - begin), clean.substr(begin, end - begin));
        EXPECT_EQ(spoiled.substr(end), clean.substr(end));
    }
}

TEST(Base64Test, DecodeReversesEncodeForEveryLengthAndByte) {
    std::string data;
    for (int i = 0; i < 300; ++i) data.push_back(char((i * 37 + 11) & 0xFF));
    for (size_t length = 0; length <= 70; ++length) {
        SCOPED_TRACE(length);
        const std::string piece = data.substr(length * 3, length);
        for (bool padding : {true, false}) {
            std::string text = encode(piece, padding);
            EXPECT_EQ(text.size() % 4 == 0, padding || length % 3 == 0);
            EXPECT_EQ(decode(text), piece);
            std::replace(text.begin(), text.end(), '+', '-');
            std::replace(text.begin(), text.end(), '/', '_');
            EXPECT_EQ(decode(text), piece);
        }
    }
}

}  // namespace
