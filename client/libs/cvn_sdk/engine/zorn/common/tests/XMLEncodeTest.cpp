/*
 * Checks the escaping of text for XML output and its reverse. appendEncode escapes all five markup
 * characters, appendEncodeText leaves quotes alone, and both replace or drop what XML 1.0 cannot
 * carry; appendEncode logs how many characters that was. Decoding knows the five named references
 * and nothing else, which is enough to undo either encoder on text that needed no filtering.
 */
#include "cvn_common/XML/Encode.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XMLEncodeTest, EncodeEscapesTheFiveMarkupCharacters) {
    const std::string text = "a\"b&c'd<e>f\xC3\xA9";
    const std::string expected = "x=a&quot;b&amp;c&apos;d&lt;e&gt;f\xC3\xA9";
    // The prefix shows that output is appended. The std::string, C string and EString forms must
    // then all give the same result.
    std::string out = "x=";
    XML::appendEncode(out, text);
    EXPECT_EQ(out, expected);
    out = "x=";
    XML::appendEncode(out, text.c_str());
    EXPECT_EQ(out, expected);
    out = "x=";
    XML::appendEncode(out, Utils::EString(text));
    EXPECT_EQ(out, expected);
}

TEST(XMLEncodeTest, StringFormStopsAtNulSliceFormDoesNot) {
    // The explicit length keeps the NUL and the b after it; from the bare literal the string would
    // end at "a<" and the two forms could not differ.
    const std::string text("a<\0b", 4);
    std::string out;
    XML::appendEncode(out, text);
    EXPECT_EQ(out, "a&lt;");
    out.clear();
    XML::appendEncode(out, Utils::EString(text.data(), 4));
    // The slice goes on past the NUL, which XML cannot carry.
    EXPECT_EQ(out, "a&lt;b");
}

TEST(XMLEncodeTest, EncodeTextEscapesOnlyAmpersandAndAngleBrackets) {
    std::string out = ">";
    XML::appendEncodeText(out, "\"a'<&>");
    // Both kinds of quote stay as written, so this form suits element content but not a quoted
    // attribute value.
    EXPECT_EQ(out, ">\"a'&lt;&amp;&gt;");
}

// What XML 1.0 cannot carry never reaches the document; everything else is kept byte for byte.
TEST(XMLEncodeTest, WhatXmlCannotCarryIsReplacedOrDropped) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    // U+FFFD, the replacement character, as UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    // Control characters other than tab, LF and CR are dropped, as are U+FFFE and U+FFFF, while
    // 0x7F stays. In the last row an overlong form, a surrogate and a value above 0x10FFFF are
    // replaced byte by byte: 2 + 3 + 4 bytes give nine replacements.
    const Case cases[] = {
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {std::string("a\x01\x08\x0B\x0C\x0E\x1F\x7F") + "b",
         "a\x7F"
         "b"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},
        {"a\xFF"
         "b\x80"
         "c",
         "a" + fffd + "b" + fffd + "c"},
        // A truncated sequence is one replacement; the byte that broke it is read anew.
        {"a\xE2\x82"
         "b\xF0\x9F\x98",
         "a" + fffd + "b" + fffd},
        {"\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80", fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out = "=";
        XML::appendEncode(out, Utils::EString(c.text.data(), c.text.size()));
        EXPECT_EQ(out, "=" + c.encoded);
        out = "=";
        // No row contains markup or quotes, so both encoders must produce the same bytes.
        XML::appendEncodeText(out, c.text);
        EXPECT_EQ(out, "=" + c.encoded);
    }
}

TEST(XMLEncodeTest, HowManyCharactersWereLeftOutIsLogged) {
    cvn::testing::LogCapture log;
    std::string out;
    // Dropped and replaced characters count alike: 01, 02 and U+FFFE are dropped and FF is
    // replaced, which makes 4.
    XML::appendEncode(out, Utils::EString("\x01\x02\xFF ok \xEF\xBF\xBE"));
    EXPECT_TRUE(log.contains(Log::DBG, "XML::appendEncode - 4 characters that XML cannot carry replaced or dropped"));
    // Counted from here: the logger may first have told how often an earlier test's last line repeated.
    const size_t before = log.lines().size();
    XML::appendEncodeText(out, "clean");
    EXPECT_EQ(log.lines().size(), before);
}

TEST(XMLEncodeTest, DecodeReplacesOnlyTheFiveReferences) {
    struct Case {
        const char* text;
        const char* decoded;
    };
    // Decoding makes a single pass, so "&amp;lt;" becomes "&lt;" and is not decoded again. Names
    // are case-sensitive and need their semicolon; anything else, numeric references included,
    // stays as written.
    const Case cases[] = {
        {"&lt;", "<"},
        {"&quot;&amp;&apos;&lt;&gt;", "\"&'<>"},
        {"&amp;lt;", "&lt;"},
        {"&&amp;", "&&"},
        {"&lt", "&lt"},
        {"a&", "a&"},
        {"&#65;&#x41;&nbsp;", "&#65;&#x41;&nbsp;"},
        {"&LT;", "&LT;"},
        {"&ap os;", "&ap os;"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(XML::strDecode(c.text), c.decoded);
        std::string out = "p";
        XML::appendDecode(out, c.text);
        EXPECT_EQ(out, std::string("p") + c.decoded);
    }
}

TEST(XMLEncodeTest, DecodeUndoesEncode) {
    // The text already contains "&amp;" and "&lt;", so an encoder that left existing references
    // alone or a decoder that ran twice would not give it back.
    const std::string text = "&amp; \"q\" 'a' <t> &lt; &";
    std::string encoded;
    XML::appendEncode(encoded, text);
    EXPECT_EQ(XML::strDecode(encoded), text);
    encoded.clear();
    XML::appendEncodeText(encoded, text);
    EXPECT_EQ(XML::strDecode(encoded), text);
}

}  // namespace
