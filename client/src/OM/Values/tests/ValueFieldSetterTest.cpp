// A record's converters must be declared before the mappers are included (or live in the record's namespace).
#include "cvn_platform_uikit/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace Rec {

enum class Color { red = 0, green = 1, blue = 2 };

struct Inner {
    std::string first_name;
    int age = 0;
};

// Has a field for each kind the mappers treat differently: plain values, an enumeration, a nested
// record, lists of text and of records, and an optional. The initial values matter, because
// reading leaves them in place for keys the source lacks.
struct Outer {
    std::string title;
    bool active = false;
    unsigned int count = 0;
    Color color = Color::red;
    Inner owner;
    std::vector<std::string> tags;
    std::vector<Inner> people;
    std::optional<std::string> note;
};

}  // namespace Rec

namespace sciter {
// The enumeration's script names; a value outside the table is undefined.
value setter(Rec::Color c);
void getter(const value& v, Rec::Color* c);
}  // namespace sciter

#include "OM/Values/ValueFieldSetter.h"

#include <gtest/gtest.h>

namespace sciter {
// Blue has no name here and falls to the default branch, which gives the writing test a valid
// enumerator whose value is undefined.
value setter(Rec::Color c) {
    switch (c) {
        case Rec::Color::red:
            return value("red");
        case Rec::Color::green:
            return value("green");
        default:
            return value();
    }
}
// Knows blue although the setter does not. The number 1 would arrive here as the text "1" and read
// as red, so the green expected in the "by number" case depends on the mapper taking numbers
// without this function.
void getter(const value& v, Rec::Color* c) {
    std::string s;
    getter(v, &s);
    *c = s == "green" ? Rec::Color::green : s == "blue" ? Rec::Color::blue : Rec::Color::red;
}
}  // namespace sciter

BOOST_FUSION_ADAPT_STRUCT(Rec::Inner, first_name, age)
// The adaptation's order, not the declaration order, fixes the key order.
BOOST_FUSION_ADAPT_STRUCT(Rec::Outer, active, title, count, color, owner, tags, people, note)

namespace {

using sciter::value;
using sciter::serialization::fromValue;
using sciter::serialization::toValue;

// Writes the record twice: first with the list of records and the optional empty, then with both
// filled.
TEST(ValueFieldSetterTest, WritesFieldsByKindInAdaptationOrder) {
    Rec::Outer r;
    r.title = "Team";
    r.active = true;
    r.count = 3;
    r.color = Rec::Color::green;
    r.owner = {"Ann", 40};
    r.tags = {"x"};
    const value v = toValue(r);

    ASSERT_TRUE(v.is_map());
    // The keys are collected in the map's own order, so the comparison checks both which fields
    // are present and their sequence.
    std::vector<std::string> keys;
    for (const auto& [k, _] : *v.map_items()) keys.push_back(k);
    // The empty list of records is present (undefined); the empty optional is left out.
    EXPECT_EQ((std::vector<std::string>{"active", "title", "count", "color", "owner", "tags", "people"}), keys);
    EXPECT_EQ(value(true), v.get_item("active"));
    EXPECT_EQ(value("Team"), v.get_item("title"));
    EXPECT_EQ(value(3), v.get_item("count"));
    EXPECT_EQ(value("green"), v.get_item("color"));
    EXPECT_EQ(value("Ann"), v.get_item("owner").get_item("first_name"));
    EXPECT_EQ(value(40), v.get_item("owner").get_item("age"));
    // A list of text becomes an array of its elements, even with a single one.
    EXPECT_EQ(value::make_array({value("x")}), v.get_item("tags"));
    EXPECT_TRUE(v.get_item("people").is_undefined());

    r.color = Rec::Color::blue;  // outside the converter's table
    r.people = {{"Bo", 2}};
    r.note = "n";
    const value w = toValue(r);
    EXPECT_TRUE(w.get_item("color").is_undefined());
    // Checked before the element is read, so a missing list ends the test here.
    ASSERT_EQ(1u, w.get_item("people").length());
    EXPECT_EQ(value("Bo"), w.get_item("people").get_item(size_t(0)).get_item("first_name"));
    EXPECT_EQ(value("n"), w.get_item("note"));
}

// Reads three sources and compares each with a record built by hand. Fields the expected record
// does not set must keep their initial values.
TEST(ValueFieldParserTest, ReadsLenientlyKeepingDefaults) {
    struct Case {
        const char* name;
        value source;
        Rec::Outer expected;
    };
    // Starts undefined and becomes a map with its first set_item.
    value full;
    // A text field takes the text of a number, so 5 becomes "5"; in the same way the 2 in the tags
    // below becomes "2".
    full.set_item("title", value(5));
    // A number is accepted for a boolean field: 1 reads as true.
    full.set_item("active", value(1));
    full.set_item("count", value("7"));  // wrong type: 0
    full.set_item("color", value("blue"));
    value owner;
    owner.set_item("first_name", value("Cy"));
    owner.set_item("age", value(9));
    full.set_item("owner", owner);
    full.set_item("tags", value::make_array({value("a"), value(2)}));
    // Null leaves the optional empty. It must not become the word "null", which is what the text
    // reader alone would give.
    full.set_item("note", value::null());
    Rec::Outer fullExpected;
    fullExpected.title = "5";
    fullExpected.active = true;
    fullExpected.color = Rec::Color::blue;
    fullExpected.owner = {"Cy", 9};
    fullExpected.tags = {"a", "2"};

    value byNumber;
    // An enumeration may also come as its number: 1 is green.
    byNumber.set_item("color", value(1));
    // Text in place of an array gives an empty list; it is neither split nor wrapped as one
    // element.
    byNumber.set_item("tags", value("not an array"));
    byNumber.set_item("note", value("kept"));
    Rec::Outer byNumberExpected;
    byNumberExpected.color = Rec::Color::green;
    byNumberExpected.note = "kept";

    // A source that is not a map gives a record with all its initial values.
    const Case cases[] = {
        {"full", full, fullExpected}, {"not a map", value(3), Rec::Outer{}}, {"by number", byNumber, byNumberExpected}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = fromValue<Rec::Outer>(c.source);
        EXPECT_EQ(c.expected.title, r.title);
        EXPECT_EQ(c.expected.active, r.active);
        EXPECT_EQ(c.expected.count, r.count);
        EXPECT_EQ(c.expected.color, r.color);
        EXPECT_EQ(c.expected.owner.first_name, r.owner.first_name);
        EXPECT_EQ(c.expected.owner.age, r.owner.age);
        EXPECT_EQ(c.expected.tags, r.tags);
        EXPECT_EQ(c.expected.note, r.note);
    }
}

}  // namespace
