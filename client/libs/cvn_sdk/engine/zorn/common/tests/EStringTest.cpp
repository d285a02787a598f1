#include "cvn_common/Utils/EString.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Utils/CommandLine.h"
#include "cvn_common/Utils/Vector.h"

#include <gtest/gtest.h>

using Utils::EString;

namespace {

std::vector<std::string> strings(const std::vector<EString>& pieces) {
    std::vector<std::string> out;
    for (const auto& p : pieces) out.push_back(p.toString());
    return out;
}

}  // namespace

TEST(EStringTest, Split) {
    struct Case {
        const char* text;
        bool skipEmpty;
        uint32_t maxParts;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a,,b,", false, 0, {"a", "", "b"}},
        {"a,,b,", true, 0, {"a", "b"}},
        {"a,b,c,d", false, 2, {"a", "b,c,d"}},
        {"a,b,c,d", false, 1, {"a", "b", "c", "d"}},
        {",a", false, 0, {"", "a"}},
        {",a", true, 0, {"a"}},
        {",,a,b,c", true, 2, {"a", "b,c"}},  // skipped pieces do not count
        {"a,", false, 2, {"a"}},             // nothing after the last separator
        {"", false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<EString> out;
        EString(c.text).split(',', out, c.skipEmpty, c.maxParts);
        EXPECT_EQ(strings(out), c.pieces);
    }
}

TEST(EStringTest, NumberParsing) {
    EXPECT_EQ(EString("1fZ").parseHex(), 0x1fu);
    EXPECT_EQ(EString("DEADbeef12").parseHex64(), 0xDEADbeef12ull);
    EXPECT_EQ(EString("12ab").parseUnsigned(), 12u);
    EXPECT_EQ(EString("1a").toUnsigned(), 59u);  // unchecked: 'a' counts as 49
    EXPECT_EQ(EString("18446744073709551615").parseU64(), UINT64_MAX);
    EXPECT_EQ(EString("-42x").parseInt(), -42);
    EXPECT_EQ(EString("-").parseInt(), 0);
    EXPECT_EQ(EString("").parseInt(), 0);
    EXPECT_EQ(EString("+1 (555) 010-99").phoneNumber2U64(), 155501099ull);
}

TEST(EStringTest, SearchesAndCuts) {
    EXPECT_EQ(EString("abc").findChar('c'), 2u);
    EXPECT_EQ(EString("abc").findChar('z'), EString::npos);
    EXPECT_EQ(EString("").findChar('a'), EString::npos);
    EXPECT_EQ(EString("hello world").findChars(" o"), 4u);
    EXPECT_EQ(EString("hello").findChars("xyz"), EString::npos);

    EXPECT_FALSE(EString("").startWith(""));
    EXPECT_TRUE(EString("a").startWith(""));
    EXPECT_TRUE(EString("abc").startWith("ab"));
    EXPECT_FALSE(EString("ab").startWith("abc"));

    EString s("prefix-rest");
    EXPECT_FALSE(s.lcut("prefix-rest-longer"));
    EXPECT_TRUE(s.lcut("prefix-"));
    EXPECT_EQ(s.toString(), "rest");
    EString empty("");
    EXPECT_FALSE(empty.lcut(""));

    EString path("name.tar.gz");
    EXPECT_TRUE(path.rcut(".gz", 3));
    EXPECT_FALSE(path.rcut(".zip", 4));
    EXPECT_TRUE(path.rcutFromChar('.'));
    EXPECT_EQ(path.toString(), "name");

    EXPECT_TRUE(EString("key=value").have("=va"));
    EXPECT_FALSE(EString("key").have("keys"));
    EXPECT_TRUE(EString("a\0b", 3).have("\0b", 2));
}

TEST(EStringTest, SubStrings) {
    EXPECT_TRUE(EString("key=").subStrAfterLR("key=").isNull());
    EXPECT_EQ(EString("key=v").subStrAfterLR("key=").toString(), "v");
    EXPECT_EQ(EString("a=b=c").subStrAfterLR('=').toString(), "b=c");
    EString afterLast = EString("ab=").subStrAfterLR('=');
    EXPECT_FALSE(afterLast.isNull());
    EXPECT_TRUE(afterLast.empty());
    EXPECT_TRUE(EString("ab").subStrAfterLR('=').isNull());
    EXPECT_TRUE(EString(":x").subStrBeforeLR(':').isNull());
    EXPECT_EQ(EString("host:80").subStrBeforeLR(':').toString(), "host");

    EString padded(" \t\r\nmid \n");
    EXPECT_EQ(padded.ltrim().rtrim().toString(), "mid");

    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"dir/file.ext", "file.ext"}, {"dir/", "dir/"}, {"c:\\x\\y.txt", "y.txt"}, {"plain", "plain"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(EString(c.path).fileNameFromPath().toString(), c.name);
    }
}

TEST(EStringTest, CommandLineTokenizer) {
    struct Case {
        const char* line;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"  a \"b c\" 'd'e", {"a", "b c", "d", "e"}},
        {"x\t\ty", {"x", "y"}},
        {"\"a\\\"b\" c", {"a\\\"b", "c"}},  // an escaped quote does not end the token
        {"\"unterminated", {"unterminated"}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Utils::CommandLineTokens tokens;
        Utils::parseCommandLine(EString(c.line), tokens);
        std::vector<std::string> got;
        for (const auto& t : tokens) got.push_back(t.toString());
        EXPECT_EQ(got, c.tokens);

        std::string writable = c.line;
        Utils::parseCommandLine(writable.data(), tokens);
        std::vector<std::string> inPlace;
        for (const auto& t : tokens) inPlace.push_back(t.toString());
        EXPECT_EQ(inPlace, c.tokens);
    }
}

TEST(EStringTest, InPlaceTokenizerTerminatesTokens) {
    char line[] = "ab \"c d\"e";
    Utils::CommandLineTokens tokens;
    Utils::parseCommandLine(line, tokens);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_STREQ(tokens[0].data(), "ab");
    EXPECT_STREQ(tokens[1].data(), "c d");
    EXPECT_STREQ(tokens[2].data(), "e");
}

TEST(EStringTest, LineSplitter) {
    struct Collect : Utils::LbLParser {
        void addLine(const EString& line) override { lines.push_back(line.toString()); }
        std::vector<std::string> lines;
    };
    struct Case {
        std::string data;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"x\r\ny\n\nz", {"x", "y", "", "z"}},
        {"a\n\rb\r\r", {"a", "b", ""}},
        {"", {}},
        {"tail", {"tail"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        Collect collect;
        collect.loadData(c.data.data(), uint32_t(c.data.size()));
        EXPECT_EQ(collect.lines, c.lines);
    }
}

TEST(EStringTest, NumberTextAndIterators) {
    Utils::UInt2Str max(UINT64_MAX);
    EXPECT_EQ(max.str().toString(), "18446744073709551615");
    Utils::UInt2Str zero(0);
    EXPECT_EQ(zero.str().toString(), "0");

    const char text[] = "123abcZ";
    Utils::ChrIterator it(text, text + 7);
    EXPECT_EQ(it.lcutU32(), 123u);
    EXPECT_EQ(it.lcutHex32(), 0xabcu);
    EXPECT_EQ(*it.current(), 'Z');
    EXPECT_EQ(it.lcutU32(), 0u);

    EXPECT_TRUE(Utils::ZeroString.str().empty());
}

TEST(EStringTest, VectorAccessIsBoundsTested) {
    Utils::Vector<EString> v;
    v.push_back(EString("a"));
    v.push_back(EString("b"));
    EXPECT_EQ(v.capacity(), 2u);
    const Utils::EVector<EString>& view = v;
    EXPECT_EQ(view[1].toString(), "b");
    try {
        (void)view[2];
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Requested vector element 2 but size is 2");
    }
}
