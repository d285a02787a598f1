/*
 * Exercises the JSON entry tree: parsing into Object and Array, typed reads, building, copying and
 * serializing. Plain getters report a missing or mistyped member with a default or a null pointer,
 * while the safe getters return shared empty entries and log the miss. Serialized text is the main
 * means of comparing whole trees.
 */
#include "cvn_common/JSON/Entry.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

std::string serialized(const JSON::Object& object) {
    std::string out;
    object.serialize(out);
    return out;
}

TEST(JSONEntryTest, TypedGettersFollowTheValueType) {
    JSON::Object o;
    ASSERT_TRUE(o.parse(R"({"s":"text","qt":"true","t":true,"f":false,"one":1,"n":null,"w":word,
                           "big":18446744073709551615,"u":"4000000000","x":"1a","o":{"k":1},"a":[1]})"));
    // A named string, because string() returns a reference to the default itself when it has no
    // value; a check below compares the addresses.
    const std::string def = "default";
    struct Case {
        const char* key;
        std::string string;
        bool boolean;                 // read with default false
        // The row with 1a expects 59 because the digit formula is applied to the letter as well: 1
        // * 10 + (97 - 48).
        std::optional<uint64_t> u64;  // read with default 7; unset where the text is no number
    };
    const Case cases[] = {
        {"s", "text", false, {}},
        {"qt", "true", true, {}},  // a quoted "true" counts
        {"t", "true", true, {}},
        {"f", "false", false, {}},
        {"one", "1", false, 1},  // the number 1 is not true
        {"n", def, false, 7},    // null is a value but no scalar
        {"w", def, false, 7},    // other words are neither
        {"big", "18446744073709551615", false, 18446744073709551615ull},
        {"u", "4000000000", false, 4000000000ull},
        {"x", "1a", false, 59},  // converted without a check
        {"o", def, false, 7},
        {"a", def, false, 7},
        {"missing", def, false, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(o.string(c.key, def), c.string);
        EXPECT_EQ(o.boolean(c.key, false), c.boolean);
        if (c.u64) {
            EXPECT_EQ(o.u64(c.key, 7), *c.u64);
        }
    }
    EXPECT_TRUE(o.boolean("missing", true));
    // A null member counts as absent for the default, although value() below still finds it.
    EXPECT_TRUE(o.boolean("n", true));
    // Too large for a signed 32-bit number, so the conversion has to be unsigned throughout.
    EXPECT_EQ(o.u32("u", 0), 4000000000u);
    EXPECT_EQ(o.u32("missing", 9), 9u);
    EXPECT_EQ(&o.string("missing", def), &def);

    // value() accepts scalars and null, but returns a null pointer for other words and for
    // containers. The word is still stored and can be reached through entry().
    EXPECT_NE(o.value("n"), nullptr);
    EXPECT_EQ(o.value("w"), nullptr);
    EXPECT_EQ(o.value("o"), nullptr);
    EXPECT_EQ(o.object("o")->u32("k", 0), 1u);
    EXPECT_EQ(o.object("a"), nullptr);
    EXPECT_EQ(o.array("a")->size(), 1u);
    EXPECT_EQ(o.array("o"), nullptr);
    EXPECT_EQ(o.entry("w")->type(), JSON::ET_OTHER);
    EXPECT_EQ(o.entry("missing"), nullptr);
}

TEST(JSONEntryTest, LaterDuplicateKeyWins) {
    cvn::testing::LogCapture capture;
    JSON::Object o;
    // The type changes with each repeat, so the later entry has to replace the earlier one as a
    // whole and not just its text.
    ASSERT_TRUE(o.parse(R"({"dup":1,"dup":{"x":2},"dup":"last"})"));
    EXPECT_EQ(o.size(), 1u);
    EXPECT_EQ(o.string("dup", ""), "last");
    EXPECT_TRUE(capture.contains(Log::PNC, "JSON::Object key [dup] already defined"));
}

TEST(JSONEntryTest, TopLevelArrayNeedsAnArrayEntry) {
    JSON::Object o;
    try {
        // A top-level value has no key, and an Object cannot store a value without one. Text whose
        // outermost value is an array must be parsed by a JSON::Array.
        o.parse("[1]");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "NULL key for JSON::Object value");
    }

    JSON::Array a;
    ASSERT_TRUE(a.parse(R"([{"k":"v"},[2],3])"));
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a.safeObject(0).string("k", ""), "v");
    EXPECT_EQ(a.entry(1)->type(), JSON::ET_ARRAY);
    EXPECT_EQ(a.entry(3), nullptr);
}

TEST(JSONEntryTest, SafeGettersReturnEmptyEntriesThatStayEmpty) {
    cvn::testing::LogCapture capture;
    JSON::Object o;
    ASSERT_TRUE(o.parse(R"({"obj":{"k":1},"arr":[1,{"in":2}],"s":"x"})"));

    EXPECT_EQ(o.safeObject("obj").u32("k", 0), 1u);
    // The member exists but is a string; a wrong type is treated like a missing key.
    JSON::Object& dummy = o.safeObject("s");
    EXPECT_EQ(dummy.size(), 0u);
    EXPECT_TRUE(capture.contains(Log::PNC, "JSON object with key [s] not found, return dummy"));

    // The second argument switches the log line off, for members that may be absent.
    EXPECT_EQ(o.safeArray("nolog", false).size(), 0u);
    EXPECT_FALSE(capture.contains(Log::PNC, "[nolog]"));
    EXPECT_EQ(o.safeArray("obj", true).size(), 0u);
    EXPECT_TRUE(capture.contains(Log::PNC, "JSON array with key [obj] not found, return dummy"));

    const JSON::Array& arr = *o.array("arr");
    EXPECT_EQ(arr.safeObject(1).u32("in", 0), 2u);
    // Objects and arrays hand out the same empty object, so anything stored in it would show up in
    // unrelated lookups.
    EXPECT_EQ(&arr.safeObject(5), &dummy);
    EXPECT_TRUE(capture.contains(Log::PNC, "JSON::Array::safeObjectTry(5) return dummy object, array size is 2"));
    EXPECT_EQ(&arr.safeObject(0), &dummy);
    EXPECT_TRUE(capture.contains(Log::PNC, "JSON::Array::safeObjectTry(0) return dummy object, element type 2"));

    // Whatever is added to the shared empty entries is dropped.
    dummy.setString("added", "v");
    EXPECT_TRUE(capture.contains(Log::PNC, "Try add entry [added] to dummy object"));
    // Null here, so a caller that builds a tree has to check the result before using it.
    EXPECT_EQ(dummy.addObject("child"), nullptr);
    // Parsing into an empty entry reports success although the members are dropped, so the return
    // value does not prove that anything was stored.
    EXPECT_TRUE(dummy.parse(R"({"p":1,"q":{"r":[2]}})"));
    EXPECT_TRUE(o.safeArray("none", false).parse(R"([1,{"a":2},[3]])"));
    EXPECT_EQ(serialized(o.safeObject("none")), "{}");
    EXPECT_EQ(o.safeArray("none", false).size(), 0u);
}

TEST(JSONEntryTest, SerializesCompactlyInKeyOrder) {
    struct Case {
        std::string text;
        std::string json;
    };
    // Keys are ordered by byte value: B (0x42), _ (0x5F), a (0x61), then é (0xC3...). Escapes are
    // decoded on reading and written again only where needed, so \/ becomes a plain slash and a
    // surrogate pair becomes four UTF-8 bytes.
    const Case cases[] = {
        {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
        {R"({ "B" : 1 , "a" : 2 , "_" : 3 , "é" : 4 })", "{\"B\":1,\"_\":3,\"a\":2,\"\xC3\xA9\":4}"},
        // Numbers, booleans, null and other words keep their text.
        {R"({"n":-,"z":01,"f":1.2.3,"t":true,"u":null,"w":word})",
         R"({"f":1.2.3,"n":-,"t":true,"u":null,"w":word,"z":01})"},
        {R"({"a":[[1,2],[],[[3]],{}]})", R"({"a":[[1,2],[],[[3]],{}]})"},
        {R"({"o":{"y":[{"b":1,"a":"x"}],"x":{}}})", R"({"o":{"x":{},"y":[{"a":"x","b":1}]}})"},
        {"{\"s\":\"q\\\"b\\\\s\\/ \\u001f\\u0000\x7f\"}", "{\"s\":\"q\\\"b\\\\s/ \\u001f\\u0000\x7f\"}"},
        {R"({"k\n":"\ud83d\ude00"})", "{\"k\\n\":\"\xF0\x9F\x98\x80\"}"},
        {"{}", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JSON::Object o;
        ASSERT_TRUE(o.parse(c.text));
        const std::string out = serialized(o);
        EXPECT_EQ(out, c.json);
        // Output must be stable: reading it back and writing it again gives the same bytes.
        JSON::Object again;
        ASSERT_TRUE(again.parse(out));
        EXPECT_EQ(serialized(again), out);
    }

    // Array elements keep their order, while the keys of an object inside are still sorted.
    JSON::Array a;
    ASSERT_TRUE(a.parse(R"([[1,[2]],"x",{"b":[],"a":null}])"));
    std::string out;
    a.serialize(out);
    EXPECT_EQ(out, R"([[1,[2]],"x",{"a":null,"b":[]}])");
}

TEST(JSONEntryTest, BuildsCopiesAndDeletesMembers) {
    JSON::Object o;
    // The largest 64-bit value must come out as exact digits, without passing through a
    // floating-point number.
    o.setU64("max", 18446744073709551615ull);
    o.setU64("zero", 0);
    o.setString("s", "a\"b");
    // Points into o, which owns the child; it is valid until that member is deleted.
    JSON::Object* child = o.addObject("child");
    ASSERT_NE(child, nullptr);
    child->setString("k", "v");
    JSON::Array source;
    ASSERT_TRUE(source.parse(R"([1,{"x":[]}])"));
    o.setArray("arr", source);
    EXPECT_EQ(serialized(o),
              R"({"arr":[1,{"x":[]}],"child":{"k":"v"},"max":18446744073709551615,"s":"a\"b","zero":0})");
    EXPECT_EQ(o.entry("max")->type(), JSON::ET_NUMBER);

    // A deep copy: the deletion below must leave the child in the copy, and the arrays must be
    // separate objects.
    std::unique_ptr<JSON::Entry> copy = o.clone();
    o.delEntry("child");
    // Deleting a key that does not exist does nothing.
    o.delEntry("absent");
    child = nullptr;
    // clone() returns the base type; the cast holds because o is an Object.
    auto& copied = static_cast<JSON::Object&>(*copy);
    EXPECT_EQ(serialized(o), R"({"arr":[1,{"x":[]}],"max":18446744073709551615,"s":"a\"b","zero":0})");
    EXPECT_EQ(copied.safeObject("child").string("k", ""), "v");
    EXPECT_NE(copied.array("arr"), o.array("arr"));

    // The array was copied, not shared.
    source.parse("[9]");
    EXPECT_EQ(o.array("arr")->size(), 2u);

    // Unlike a duplicate key, which is logged and replaced, a null key raises an exception.
    EXPECT_THROW(o.addEntry(nullptr, std::make_unique<JSON::Object>()), Exception);
}

}  // namespace
