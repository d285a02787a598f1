/*
 * Exercises the binding between native classes and script values: `Probe` publishes its members
 * through a passport, and the `BindingTest` cases reach them through `Kit` or the raw passport
 * functions, as script would. They cover argument and result conversion, exceptions turned into
 * error values, property access and reference counts. The fixture holds a counted reference to one
 * `Probe` per test, while the destruction counter is static and shared by all of them, so tests
 * compare it with an earlier reading. The `ValueTest` cases need no asset and check text decoding
 * and the copying of maps.
 */
#include "cvn_platform_uikit/Backend.h"
#include "cvn_platform_uikit/Om.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using cvn::uikit::Kit;
using sciter::value;

// A script class with one member per conversion rule.
class Probe : public sciter::om::asset<Probe> {
public:
    ~Probe() override { ++destroyed; }

    std::string text(std::string s) { return "<" + s + ">"; }
    int number(int i) { return i * 2; }
    unsigned int unsignedNumber(unsigned int u) { return u + 1; }
    bool flag(bool b) { return !b; }
    double half(int i) { return i / 2.0; }
    value echo(value v) { return v; }
    void nothing() { ++nothingCalls; }
    // The largest unsigned 64-bit number, too big for a signed one; the binding is expected to
    // hand it over as decimal text so that no digit is lost.
    unsigned long long bigId() { return 18446744073709551615ull; }
    std::string two(std::string a, int b) { return a + ":" + std::to_string(b); }
    int fails() { throw std::runtime_error("disk is gone"); }
    int failsFs() {
        // `what()` of this type joins the message with the error code's text, so the test builds
        // an identical exception to get the expected string.
        throw std::filesystem::filesystem_error("size query failed", std::error_code(2, std::generic_category()));
    }
    int failsLogic() { throw std::logic_error("bad state"); }
    // Not derived from `std::exception`, so there is no message to pass on and the fixed text
    // "native exception" is expected instead.
    int failsOdd() { throw 42; }

    std::string get_name() const { return name; }
    bool set_name(std::string n) {
        // The name is stored before the answer is formed, so "refuse" is kept even though the
        // setter returns false.
        name = std::move(n);
        return name != "refuse";
    }
    int get_count() const { return count; }
    value get_child();

    som_passport_t* asset_get_passport() const override {
        using namespace sciter::om;
        // Static, so the passport is built once and every `Probe` returns the same pointer. The
        // list order is the order in which members are reported: adding or moving an entry breaks
        // the counts, the first and last names and the index used in
        // `PassportListsMembersInOrder`.
        static passport_def def(
            "Probe",
            {method<&Probe::text>("text"), method<&Probe::number>("number"),
             method<&Probe::unsignedNumber>("unsignedNumber"), method<&Probe::flag>("flag"),
             method<&Probe::half>("half"), method<&Probe::echo>("echo"), method<&Probe::nothing>("nothing"),
             method<&Probe::bigId>("bigId"), method<&Probe::two>("two"), method<&Probe::fails>("fails"),
             method<&Probe::failsFs>("failsFs"), method<&Probe::failsLogic>("failsLogic"),
             method<&Probe::failsOdd>("failsOdd")},
            {property<&Probe::get_name, &Probe::set_name>("name"), ro_property<&Probe::get_count>("count"),
             ro_property<&Probe::get_child>("child")});
        return def.get();
    }

    std::string name;
    int count = 7;
    int nothingCalls = 0;
    sciter::om::hasset<Probe> child;
    static inline int destroyed = 0;
};

value Probe::get_child() {
    // Created on the first read and then held by `child`, so later reads wrap the same object and
    // it outlives the script values that refer to it.
    if (!child) child = new Probe();
    return value::wrap_asset(child.ptr());
}

class BindingTest : public ::testing::Test {
protected:
    // A new asset starts with a count of 0; assigning it to the holder makes it 1, and the
    // holder's destruction frees it.
    BindingTest() { holder = new Probe(); }
    som_asset_t* asset() { return holder.ptr(); }
    value call(const char* m, std::vector<value> args = {}) { return Kit::callMethod(asset(), m, args); }

    sciter::om::hasset<Probe> holder;
};

TEST_F(BindingTest, PassportListsMembersInOrder) {
    Kit::ClassInfo info;
    ASSERT_TRUE(Kit::describe(asset(), &info));
    EXPECT_EQ("Probe", info.name);
    ASSERT_EQ(13u, info.methods.size());
    EXPECT_EQ("text", info.methods.front());
    EXPECT_EQ("failsOdd", info.methods.back());
    ASSERT_EQ(3u, info.properties.size());
    // The second half of the pair tells whether the property can be written: true for one with a
    // setter, false for a read-only one.
    EXPECT_EQ(std::make_pair(std::string("name"), true), info.properties[0]);
    EXPECT_EQ(std::make_pair(std::string("count"), false), info.properties[1]);
    const som_passport_t* p = asset()->isa->asset_get_passport(asset());
    EXPECT_EQ(2u, p->methods[9 - 1].params);  // "two"
    EXPECT_EQ(p, asset()->isa->asset_get_passport(asset()));
}

TEST_F(BindingTest, ConvertsArgumentsByParameterType) {
    struct Case {
        const char* method;
        value arg;
        value expected;
    };
    // Expected values are results after the method ran, not the converted arguments. `number(2.5)`
    // cuts to 2 and doubles to 4; `flag(0.5)` cuts to 0, reads as false and is negated to true.
    // Text is not parsed: "12" gives the integer 0, and "yes" reads as false. Undefined becomes
    // empty text, but null becomes "null".
    const Case cases[] = {
        {"text", value(5), value("<5>")},
        {"text", value(), value("<>")},
        {"text", value::null(), value("<null>")},
        {"text", value(true), value("<true>")},
        {"text", value("héllo"), value("<héllo>")},
        {"number", value("12"), value(0)},
        {"number", value(21), value(42)},
        // A number is cut toward zero; one beyond 32 bits, or not a number, has no integer reading.
        {"number", value(2.5), value(4)},
        {"number", value(-2.7), value(-4)},
        {"number", value(1e12), value(0)},
        {"number", value(std::nan("")), value(0)},
        {"flag", value(0.5), value(true)},
        {"flag", value(1.5), value(false)},
        {"unsignedNumber", value(4), value(5)},
        {"flag", value(), value(true)},  // undefined reads as false
        {"flag", value(1), value(false)},
        {"flag", value("yes"), value(true)},
        {"half", value(3), value(1.5)},
        {"echo", value::make_array({value(1), value("a")}), value::make_array({value(1), value("a")})},
    };
    for (const auto& c : cases) {
        std::string text;
        c.arg.to_string(&text);
        SCOPED_TRACE(std::string(c.method) + "(" + text + ")");
        EXPECT_EQ(c.expected, call(c.method, {c.arg}));
    }
}

TEST_F(BindingTest, ConvertsResultsByReturnType) {
    EXPECT_TRUE(call("nothing").is_undefined());
    EXPECT_EQ(1, holder->nothingCalls);
    EXPECT_EQ(value("18446744073709551615"), call("bigId"));
    EXPECT_TRUE(call("flag", {value(false)}).is_bool());
    // `half(2)` is the whole number 1.0, yet it must stay a float: the return type decides the
    // kind of value, not the number.
    EXPECT_TRUE(call("half", {value(2)}).is_float());
    // Fewer arguments than declared: the missing ones read as empty values, nothing past them is read.
    EXPECT_EQ(value(":0"), call("two"));
    EXPECT_EQ(value("a:0"), call("two", {value("a")}));
}

TEST_F(BindingTest, ExceptionsBecomeErrorValues) {
    struct Case {
        const char* method;
        std::string message;
    };
    const Case cases[] = {
        {"fails", "disk is gone"},
        {"failsFs",
         std::filesystem::filesystem_error("size query failed", std::error_code(2, std::generic_category())).what()},
        {"failsLogic", "bad state"},
        {"failsOdd", "native exception"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        som_passport_t* p = asset()->isa->asset_get_passport(asset());
        const som_method_def_t* def = nullptr;
        for (size_t i = 0; i < p->n_methods; ++i) {
            std::string n;
            // Passport names are atoms, so each is turned back into text before it can be
            // compared.
            SciterAtomName(p->methods[i].name, &n);
            if (n == c.method) def = &p->methods[i];
        }
        ASSERT_NE(nullptr, def);
        value result;
        // Calls the passport function directly to see its return code apart from the result. The
        // code stays 1 after a throw, and the failure travels only in `result`, as an error
        // string.
        EXPECT_EQ(1, def->func(asset(), 0, nullptr, &result));  // the kit sees a successful call
        EXPECT_TRUE(result.is_error_string());
        EXPECT_EQ(c.message, result.get_chars());
    }
}

TEST_F(BindingTest, PropertiesReadWriteAndStayHeldByTheParent) {
    EXPECT_EQ(value(7), Kit::getProperty(asset(), "count"));
    EXPECT_TRUE(Kit::setProperty(asset(), "name", value("Ann")));
    EXPECT_EQ(value("Ann"), Kit::getProperty(asset(), "name"));
    EXPECT_FALSE(Kit::setProperty(asset(), "name", value("refuse")));  // the setter's own answer
    EXPECT_FALSE(Kit::setProperty(asset(), "count", value(1)));        // read-only
    EXPECT_TRUE(Kit::getProperty(asset(), "missing").is_error_string());

    // Taken as a baseline because the counter also includes probes destroyed by earlier tests.
    const int destroyedBefore = Probe::destroyed;
    {
        value first = Kit::getProperty(asset(), "child");
        value second = Kit::getProperty(asset(), "child");
        ASSERT_TRUE(first.is_asset());
        EXPECT_EQ(first.get_asset(), second.get_asset());
    }
    // Every script reference is gone; the parent's holder keeps the child.
    EXPECT_EQ(destroyedBefore, Probe::destroyed);
    // Both script values have released their references, leaving just the one in `child`.
    EXPECT_EQ(1, holder->child->ref_count());
}

TEST_F(BindingTest, ReferenceCountingAndInterfaceQuery) {
    auto* p = new Probe();
    EXPECT_EQ(0, p->ref_count());
    const int destroyedBefore = Probe::destroyed;
    {
        sciter::om::hasset<Probe> h(p);
        EXPECT_EQ(1, p->ref_count());
        void* out = nullptr;
        // A refused query must leave both the output pointer and the count untouched, since the
        // caller has nothing to release.
        EXPECT_FALSE(p->isa->asset_get_interface(p, "other.interface", &out));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(1, p->ref_count());
        EXPECT_TRUE(p->isa->asset_get_interface(p, SOM_ASSET_INTERFACE, &out));
        EXPECT_EQ(static_cast<som_asset_t*>(p), out);
        EXPECT_EQ(2, p->ref_count());
        // A successful query adds a reference for the caller, raising the count to 2. Without this
        // release the object would outlive `h` and the final destruction check would fail.
        p->asset_release();
        // Re-assigning the same object keeps it alive.
        h = p;
        // Releasing the old pointer before taking the new one would drop the count to 0 and
        // destroy the object in the middle of the assignment.
        EXPECT_EQ(1, p->ref_count());
    }
    EXPECT_EQ(destroyedBefore + 1, Probe::destroyed);
}

TEST(ValueTest, TextThatIsNotWellFormedUtf8KeepsItsValidPartsAroundReplacements) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    // Strings with a zero byte are given an explicit length, or they would end at it. The literal
    // after `\xFF` is split because "b" is a hex digit and would be read as part of the escape. A
    // cut sequence yields one replacement for each of its two bytes, while the encoded surrogate
    // yields one in all.
    const Case cases[] = {
        {"plain", "plain"},
        {"h\xC3\xA9llo \xF0\x9F\x98\x80", "h\xC3\xA9llo \xF0\x9F\x98\x80"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"cut \xE2\x82", "cut " + r + r},
        {"\xED\xA0\x80", r},        // a surrogate's encoding
        {"\xF4\x90\x80\x80x", ""},  // beyond U+10FFFF: only that it decodes
        {"\xC0\x80", ""},           // an overlong form
    };
    for (const auto& c : cases) {
        const sciter::value v(c.in);
        // An empty `out` means the exact text is left open, and only the round trip below is
        // checked.
        if (!c.out.empty()) {
            EXPECT_EQ(v.get_chars(), c.out) << c.in;
        }
        // Whatever went in, the text out decodes: nothing but U+FFFD stands in for the bad bytes.
        EXPECT_EQ(sciter::utf16_to_utf8(sciter::utf8_to_utf16(v.get_chars())), v.get_chars()) << c.in;
    }
}

TEST(ValueTest, ArraysAndMapsAreValues) {
    value m;
    m.set_item("a", value(1));
    // Copies behave as separate maps: changing "a" and adding "b" in the copy must leave the
    // original with its single item, still 1.
    value copy = m;
    copy.set_item("a", value(2));
    copy.set_item("b", value("x"));
    EXPECT_EQ(value(1), m.get_item("a"));
    EXPECT_EQ(1u, m.length());
    EXPECT_EQ(value(2), copy.get_item("a"));
    EXPECT_TRUE(m.get_item("missing").is_undefined());
    // Asking a number for an item gives undefined, the same answer as a missing key, rather than
    // an error.
    EXPECT_TRUE(value(3).get_item("a").is_undefined());

    // U+1F600 takes two UTF-16 units and four UTF-8 bytes, so this checks that a surrogate pair is
    // joined on the way out and split again on the way back.
    value s = value(u"\U0001F600 \u00e9");
    EXPECT_EQ("\xF0\x9F\x98\x80 \xC3\xA9", s.get_chars());
    EXPECT_EQ(u"\U0001F600 \u00e9", s.get_utf16());
}

}  // namespace
