#include "cvn_libucc/UCC/URLParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pieces as text, links marked with angle brackets.
std::vector<std::string> piecesOf(const std::string& text) {
    std::vector<std::string> out;
    UCC::URLParser parser(text.data(), uint32_t(text.size()));
    for (size_t guard = 0; !parser.atEnd() && guard <= text.size(); ++guard) {
        const auto piece = parser.next();
        EXPECT_GT(piece.length, 0u);
        const std::string s(piece.data, piece.length);
        out.push_back(piece.isURL ? "<" + s + ">" : s);
    }
    EXPECT_TRUE(parser.atEnd());
    return out;
}

TEST(URLParserTest, SplitsTextIntoPlainPiecesAndLinks) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"see (http://example.com/x) and more", {"see (", "<http://example.com/x>", ") and more"}},
        {"Read it at www.example.com.", {"Read it at ", "<www.example.com>", "."}},
        {"xhttp://example.com glued", {"xhttp://example.com glued"}},
        {"HTTPS://EXAMPLE.COM/A b", {"<HTTPS://EXAMPLE.COM/A>", " b"}},
        {"http://a", {"http://a"}},
        {"http://ab", {"<http://ab>"}},
        {"go to https://example.com", {"go to ", "<https://example.com>"}},
        {"www.example.com.. next", {"<www.example.com.>", ". next"}},
        {"say \"http://example.com/q a\" ok", {"say \"", "<http://example.com/q>", " a\" ok"}},
        {"say \"http://example.com/q\" ok", {"say \"", "<http://example.com/q>", "\" ok"}},
        {"a,www.example.com;b?Http://x.y", {"a,", "<www.example.com;b?Http://x.y>"}},
        {"ftp://example.com and http:/example.com", {"ftp://example.com and http:/example.com"}},
        {"short", {"short"}},
        {"line\nhttp://example.com\tend", {"line\n", "<http://example.com>", "\tend"}},
        {"\xD0\x9F\xD1\x80\xD0\xB8 http://\xD0\xBF.\xD1\x80\xD1\x84 x",
         {"\xD0\x9F\xD1\x80\xD0\xB8 ", "<http://\xD0\xBF.\xD1\x80\xD1\x84>", " x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(piecesOf(c.text), c.pieces);
    }
}

// The scan rules out eight bytes at a time: a link is found at every offset from the piece's start, behind decoys
// (a link's letters inside a word) in the same eight bytes, and up to the last place a link still fits.
TEST(URLParserTest, FindsALinkAtEveryOffsetOfALongPlainText) {
    const std::string links[] = {"http://ab", "Www.example.com", "HTTPS://x.y/z"};
    const std::string leads[] = {"", "hw", "xWwhHx."};
    for (const std::string& link : links) {
        for (const std::string& lead : leads) {
            for (size_t offset = 0; offset < 20; ++offset) {
                std::string plain = lead + std::string(offset, 'm') + " ";
                for (const std::string& tail : {std::string(), std::string(" and more text after it")}) {
                    SCOPED_TRACE(plain + link + tail);
                    std::vector<std::string> expected{plain, "<" + link + ">"};
                    if (!tail.empty()) expected.push_back(tail);
                    EXPECT_EQ(piecesOf(plain + link + tail), expected);
                }
            }
        }
    }
    // One byte short of a link at the end of a long text stays plain.
    const std::string text = std::string(37, 'h') + " http://a";
    EXPECT_EQ(piecesOf(text), std::vector<std::string>{text});
}

TEST(URLParserTest, ZeroByteEndsALinkWithoutAnOpeningBracket) {
    const std::string text("http://example.com\0tail of text", 31);
    EXPECT_EQ(piecesOf(text), (std::vector<std::string>{"<http://example.com>", std::string("\0tail of text", 13)}));
}

}  // namespace
