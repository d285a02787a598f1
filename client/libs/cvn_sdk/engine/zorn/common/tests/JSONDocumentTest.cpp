/*
 * Checks that JSON::parseDocument fills a rapidjson document up to a fixed nesting depth and
 * refuses deeper text with a result of its own kind. The helpers build text of an exact depth, so
 * the limit is tested on the last allowed level and the first refused one. After a failure the
 * document must be null and the result must tell where and why parsing stopped.
 */
#include "cvn_common/JSON/Document.h"

#include "cvn_testing/NestedJson.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

namespace {

std::string repeated(const std::string& unit, uint32_t count) {
    std::string out;
    for (uint32_t i = 0; i < count; ++i) out += unit;
    return out;
}

// depth levels of arrays around inner.
std::string arrays(uint32_t depth, const std::string& inner = "") {
    // arrays(2, "x") gives [[x]].
    return repeated("[", depth) + inner + repeated("]", depth);
}

// depth levels of objects, the innermost empty.
std::string objects(uint32_t depth) { return repeated("{\"k\":", depth - 1) + "{}" + repeated("}", depth - 1); }

TEST(JSONDocumentTest, ReadsWithinTheDepthAndRefusesBeyond) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        // Separates the depth limit from ordinary syntax errors. A number that overflows before
        // the excess bracket is reported as its own error, so this stays false there.
        bool tooDeep;
        // Position of the character that stopped the parser, compared for failing rows. With a
        // limit of 512, the 513th bracket is at 512. Each object level takes five characters, so
        // the 513th brace is at 2560. After 511 brackets the second brace is at 511 + 5 = 516.
        size_t offset;
    };
    const uint32_t max = JSON::kMaxDocumentDepth;
    // Twice the limit, so counting brackets inside strings would be noticed. The row using it also
    // has an escaped quote, which must not end the string early.
    const std::string brackets(2 * max, '[');
    const Case cases[] = {
        {"plain", R"({"a":[1,{"b":"x"}],"c":null})", true, false, 0},
        {"arrays at the limit", arrays(max), true, false, 0},
        {"arrays one beyond", arrays(max + 1), false, true, max},
        {"objects at the limit", objects(max), true, false, 0},
        {"objects one beyond", objects(max + 1), false, true, 5 * max},
        {"objects inside arrays beyond", arrays(max - 1, R"({"k":{}})"), false, true, max - 1 + 5},
        {"brackets in strings do not count", "[\"" + brackets + "\",\"\\\"" + brackets + "\"]", true, false, 0},
        {"malformed", R"({"a":)", false, false, 5},
        {"an error of its own before the cut", arrays(max, "1e400[1]"), false, false, max},
        {"empty", "", false, false, 0},
        {"text ends at a zero byte", std::string("{\"a\":1}\0[[[", 11), true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document document;
        const JSON::DocumentResult result = JSON::parseDocument(c.text, document);
        EXPECT_EQ(c.ok, bool(result)) << result.message();
        EXPECT_EQ(c.tooDeep, result.tooDeep());
        EXPECT_EQ(!c.ok, document.HasParseError());
        if (c.ok) continue;
        EXPECT_EQ(c.offset, result.offset());
        EXPECT_TRUE(document.IsNull());
        EXPECT_FALSE(result.message().empty());
        if (c.tooDeep) {
            EXPECT_EQ("nesting deeper than 512 levels", result.message());
        }
    }
}

TEST(JSONDocumentTest, HostileNestingFailsWithoutTouchingTheStack) {
    for (const auto& c : cvn::testing::nestedJsonCases()) {
        SCOPED_TRACE(c.name);
        rapidjson::Document document;
        const JSON::DocumentResult result = JSON::parseDocument(c.text, document);
        EXPECT_FALSE(result);
        EXPECT_TRUE(result.tooDeep());
        EXPECT_EQ("nesting deeper than 512 levels", result.message());
        EXPECT_TRUE(document.HasParseError());
    }
}

TEST(JSONDocumentTest, AFailureLeavesNoEarlierValue) {
    rapidjson::Document document;
    // Must succeed, or the null check below would hold without proving that the old value was
    // removed.
    ASSERT_TRUE(JSON::parseDocument(R"({"kept":true})", document));
    EXPECT_FALSE(JSON::parseDocument("[1,", document));
    EXPECT_TRUE(document.IsNull());
}

}  // namespace
