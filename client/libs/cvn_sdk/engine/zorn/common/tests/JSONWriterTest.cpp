#include "cvn_common/JSON/Writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(JSONWriterTest, EscapesControlCharactersQuotesAndBackslashes) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {std::string("\x00\x01\x1f", 3), "\\u0000\\u0001\\u001f"},
        {"\x0b\x1a", "\\u000b\\u001a"},
        // The slash, DEL and bytes from 128 up are copied.
        {"/\x7f\xC3\xA9\xFF", "/\x7f\xC3\xA9\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        std::string out = "<";
        JSON::appendEscapeString(out, c.text);
        EXPECT_EQ(out, "<" + c.escaped);
    }
}

TEST(JSONWriterTest, WritesCompactNestedContainers) {
    std::string out;
    {
        JSON::ObjectWriter root(out);
        root.addValue("s", "q\"\n");
        root.addU64("u", std::numeric_limits<uint64_t>::max());
        root.addI64("i", std::numeric_limits<int64_t>::min());
        root.addBool("t", true);
        root.addBool("f", false);
        root.addNull("n");
        root.addRaw("r", "1.50");
        {
            JSON::ArrayWriter list(root, "list");
            list.addValue("x");
            list.addI64(-1);
            {
                JSON::ObjectWriter element(list);
                element.addU64("k", 0);
            }
            { JSON::ObjectWriter empty(list); }
            {
                JSON::ArrayWriter inner(list);
                inner.addBool(false);
                inner.addNull();
                inner.addRaw("w");
                JSON::ArrayWriter innermost(inner);
            }
        }
        JSON::ObjectWriter child(root, "k\"ey");
        child.close();
        child.close();
    }
    EXPECT_EQ(out, R"({"s":"q\"\n","u":18446744073709551615,"i":-9223372036854775808,"t":true,"f":false,"n":null,)"
                   R"("r":1.50,"list":["x",-1,{"k":0},{},[false,null,w,[]]],"k\"ey":{}})");
}

TEST(JSONWriterTest, TopLevelArrayAndEmptyContainers) {
    std::string out;
    { JSON::ArrayWriter a(out); }
    { JSON::ObjectWriter o(out); }
    {
        JSON::ArrayWriter a(out);
        JSON::ArrayWriter first(a);
        first.close();
        JSON::ArrayWriter second(a);
        second.addU64(1);
    }
    EXPECT_EQ(out, "[]{}[[],[1]]");
}

}  // namespace
