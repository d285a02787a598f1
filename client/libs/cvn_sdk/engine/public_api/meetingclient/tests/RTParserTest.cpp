#include "cvn_meetingclient/rz/RTParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rz {
namespace {

using Lines = std::vector<std::vector<std::string>>;

Lines readAll(const std::string& message) {
    Lines lines;
    RTParser parser(message);
    for (int guard = 0; guard < 1000 && parser.getNextLine(); ++guard) lines.push_back(parser.getTokens());
    return lines;
}

TEST(RTParserTest, CutsLinesAtEveryCrAndLf) {
    struct Case {
        const char* name;
        std::string message;
        Lines lines;
    };
    const Case cases[] = {
        {"crlf runs make no empty lines",
         "NOTIFY-VERSION 4.0.190\r\n\r\nRESPONSE 3 0\n",
         {{"NOTIFY-VERSION", "4.0.190"}, {"RESPONSE", "3", "0"}}},
        {"lone cr", "A 1\rB 2", {{"A", "1"}, {"B", "2"}}},
        {"lf cr order", "\n\rA\n\r", {{"A"}}},
        {"cr and lf only", "\r\n\r\n\n", {}},
        {"empty", "", {}},
        // A line of blanks is still a line; it just has no tokens.
        {"blanks only", "   ", {{}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAll(c.message), c.lines);
    }
}

TEST(RTParserTest, SplitsTokensAtBlanksHonouringQuotes) {
    struct Case {
        const char* line;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"RESPONSE 5 3 \"Disk space quota is exhausted\"", {"RESPONSE", "5", "3", "Disk space quota is exhausted"}},
        {"X 'single quoted words'", {"X", "single quoted words"}},
        {"X a\"b c\"d", {"X", "a\"b c\"d"}},                  // a quote may open inside a word; it stays
        {"X \"a\\\" b\" c", {"X", "a\\\" b", "c"}},           // escaped quote keeps the stretch open
        {"X \"\" ''", {"X", "", ""}},                         // two quotes: an empty token
        {"X \"open to the end", {"X", "\"open to the end"}},  // unclosed quote runs to the line's end
        {"X 'say \"hi\" now' y", {"X", "say \"hi\" now", "y"}},
        {"X 'mixed\"", {"X", "'mixed\""}},
        {"X a\tb", {"X", "a\tb"}},  // only the blank splits
        {"   X    a  b   ", {"X", "a", "b"}},
        {"X \"", {"X", "\""}},
        {"X '\"' \"'\"", {"X", "\"", "'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Lines lines = readAll(c.line);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.tokens);
    }
}

TEST(RTParserTest, EachLineStartsWithFreshQuoteState) {
    // A quote left open on one line does not swallow the next one.
    EXPECT_EQ(readAll("A \"open\nB 'x y'"), (Lines{{"A", "\"open"}, {"B", "x y"}}));
}

TEST(StringTokenizerTest, QuickAndQuotedPathsAgreeWithoutQuotes) {
    const std::string text = "  one two\tthree   four ";
    StringTokenizer quick(text, " ");
    StringTokenizer full(text, " ");
    full.set_quote_chars("\"");
    std::vector<std::string> a;
    std::vector<std::string> b;
    for (int guard = 0; guard < 100 && quick.GetNext(); ++guard) a.push_back(quick.token());
    for (int guard = 0; guard < 100 && full.GetNext(); ++guard) b.push_back(full.token());
    EXPECT_EQ(a, (std::vector<std::string>{"one", "two\tthree", "four"}));
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace rz
