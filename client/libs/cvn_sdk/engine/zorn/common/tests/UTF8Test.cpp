/*
 * Tables of bytes and expected results drive the UTF-8 helpers in Utils: taking code points off
 * the front of a slice, appending them to a string, validating bytes, and mapping or classifying
 * letter case. Decoding and encoding both cover the long scheme of up to six bytes, so values up
 * to 0x7FFFFFFF have to survive a round trip. Bad input to the decoder gives '?' and a log line at
 * level FLT, which a LogCapture picks up.
 */
#include "cvn_common/Utils/UTF8.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

using Utils::EString;

TEST(UTF8Test, PopDecodesAndRecovers) {
    struct Case {
        std::string bytes;
        uint32_t codePoint;
        // A wrong tail byte is consumed along with its lead byte, so C3 41 leaves 0, while a stray
        // first byte goes alone, so 80 followed by z leaves 1.
        uint32_t left;        // bytes left in the slice afterwards
        const char* logLine;  // expected FLT line, or null
    };
    const Case cases[] = {
        {"\xF0\x9F\x98\x80", 0x1F600, 0, nullptr},
        {"A\xC3", 'A', 1, nullptr},
        {"\xC3\xA9x", 0xE9, 1, nullptr},
        {"\xC3\x41", '?', 0, "Bad UTF8 tail char 0x41"},
        {"\xE2", '?', 0, "Not enought data for UTF8 char (need 2, have 0)"},
        {"\x80z", '?', 1, "Bad UTF8 first char 0x80"},
        {"\xFF", '?', 0, "Bad UTF8 first char 0xff"},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", 0x7FFFFFFF, 0, nullptr},
        {"", 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // Has to exist before the decoding calls, because their log lines are looked up in it at
        // the end of the iteration.
        cvn::testing::LogCapture capture;
        EString slice(c.bytes);
        EXPECT_EQ(Utils::utf8_peekUnicodeChar(slice), c.codePoint);
        // Peeking decodes the same character as popping but must leave the slice at its full
        // length.
        EXPECT_EQ(slice.size(), c.bytes.size());
        EXPECT_EQ(Utils::utf8_popUnicodeChar(slice), c.codePoint);
        EXPECT_EQ(slice.size(), c.left);
        // Rows without a line are not checked for silence, so an unexpected log line on good input
        // would pass here.
        if (c.logLine) {
            EXPECT_TRUE(capture.contains(Log::FLT, c.logLine));
        }
    }
}

TEST(UTF8Test, AddEncodesUpToSixBytes) {
    struct Case {
        uint32_t codePoint;
        std::string bytes;
    };
    const Case cases[] = {
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {0x80000000u, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePoint);
        std::string out;
        // The return value is the number of bytes appended. It is 0 for 0x80000000, which needs a
        // 32nd bit that six bytes cannot hold, and the string then stays as it was.
        EXPECT_EQ(Utils::utf8_addUnicodeChar(out, c.codePoint), c.bytes.size());
        EXPECT_EQ(out, c.bytes);
        // The row that encodes to nothing is left out, because popping an empty slice gives 0 and
        // not the code point.
        if (!c.bytes.empty()) {
            EString slice(out);
            EXPECT_EQ(Utils::utf8_popUnicodeChar(slice), c.codePoint);
        }
    }
}

TEST(UTF8Test, VerifyString) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // A sequence fails when it is cut short (C3 alone), starts with a tail byte (80) or has a
    // wrong byte in the middle (28 after E2).
    const Case cases[] = {
        {"plain", true},
        {"\xC3\xA9", true},
        {"\xC0\x80", true},  // overlong forms are accepted
        {"\xC3", false},
        {"\x80", false},
        {"\xE2\x82", false},
        {"\xE2\x28\xA1", false},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(Utils::utf8_verifyString(c.bytes.data(), uint32_t(c.bytes.size())), c.valid);
    }
}

TEST(UTF8Test, UpperCaseMapsSingleCodePoints) {
    struct Case {
        std::string text;
        std::string upper;
    };
    const Case cases[] = {
        {"stra\xC3\x9F"
         "e",
         "STRA\xC3\x9F"
         "E"},                                     // sharp s has no single-code-point upper case
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // emoji copied unchanged
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
        {"\xCE\xBC\xC2\xB5", "\xCE\x9C\xCE\x9C"},  // mu and the micro sign
        {"\xD0\xB6", "\xD0\x96"},                  // Cyrillic
        {"ABC123", "ABC123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The marker shows that the upper-case text is appended and that what the string already
        // held is kept.
        std::string out = ">";
        Utils::utf8_appendUpperCase(out, EString(c.text));
        EXPECT_EQ(out, ">" + c.upper);
    }
}

TEST(UTF8Test, CaseClassification) {
    EXPECT_TRUE(Utils::u32_isUpperCaseChar('A'));
    EXPECT_FALSE(Utils::u32_isUpperCaseChar('a'));
    EXPECT_TRUE(Utils::u32_isLowerCaseChar('z'));
    EXPECT_TRUE(Utils::u32_isUpperCaseChar(0xB5));  // the micro sign folds to mu
    // An upper-case letter above 0xFFFF, so a lookup limited to 16 bits would fail here.
    EXPECT_TRUE(Utils::u32_isUpperCaseChar(0x16E40));
    EXPECT_FALSE(Utils::u32_isLowerCaseChar('1'));
    EXPECT_FALSE(Utils::u32_isUpperCaseChar(0x1F600));
}
