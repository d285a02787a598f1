#include "cvn_common/XML/Encode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XMLEncodeTest, EncodeEscapesTheFiveMarkupCharacters) {
    const std::string text = "a\"b&c'd<e>f\xC3\xA9";
    const std::string expected = "x=a&quot;b&amp;c&apos;d&lt;e&gt;f\xC3\xA9";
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
    const std::string text("a<\0b", 4);
    std::string out;
    XML::appendEncode(out, text);
    EXPECT_EQ(out, "a&lt;");
    out.clear();
    XML::appendEncode(out, Utils::EString(text.data(), 4));
    EXPECT_EQ(out, std::string("a&lt;\0b", 7));
}

TEST(XMLEncodeTest, EncodeTextEscapesOnlyAmpersandAndAngleBrackets) {
    std::string out = ">";
    XML::appendEncodeText(out, "\"a'<&>");
    EXPECT_EQ(out, ">\"a'&lt;&amp;&gt;");
}

TEST(XMLEncodeTest, DecodeReplacesOnlyTheFiveReferences) {
    struct Case {
        const char* text;
        const char* decoded;
    };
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
    const std::string text = "&amp; \"q\" 'a' <t> &lt; &";
    std::string encoded;
    XML::appendEncode(encoded, text);
    EXPECT_EQ(XML::strDecode(encoded), text);
    encoded.clear();
    XML::appendEncodeText(encoded, text);
    EXPECT_EQ(XML::strDecode(encoded), text);
}

}  // namespace
