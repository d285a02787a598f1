#include "cvn_common/XML/AttributesStorage.h"

#include "cvn_common/XML/XMLException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Runs a getter and returns its result as text, or the message it threw.
std::string attempt(const std::function<std::string()>& getter) {
    // Only XMLException becomes text; an exception of another type leaves the function and fails
    // the test.
    try {
        return getter();
    } catch (const XML::XMLException& e) {
        return std::string("throws ") + e.what();
    }
}

TEST(XMLAttributesStorageTest, NumbersAreWholeAndInRange) {
    struct Case {
        const char* value;
        const char* asInt;
        const char* asUnsigned;
    };
    // The rows sit on the edges of the 32-bit ranges: 2147483647 is the last value an int takes
    // and 4294967295 the last for unsigned, and one more is a format error rather than a wrapped
    // number. An empty value reads as 0, and a minus sign is refused for unsigned.
    const Case cases[] = {
        {"12", "12", "12"},
        {"", "0", "0"},
        {"-7", "-7", "throws [S] Bad unsigned number format:-7, for attribute:n at line:3"},
        {"12a", "throws [S] Bad number format:12a, for attribute:n at line:3",
         "throws [S] Bad unsigned number format:12a, for attribute:n at line:3"},
        {"2147483647", "2147483647", "2147483647"},
        {"2147483648", "throws [S] Bad number format:2147483648, for attribute:n at line:3", "2147483648"},
        {"-2147483648", "-2147483648", "throws [S] Bad unsigned number format:-2147483648, for attribute:n at line:3"},
        {"4294967295", "throws [S] Bad number format:4294967295, for attribute:n at line:3", "4294967295"},
        {"4294967296", "throws [S] Bad number format:4294967296, for attribute:n at line:3",
         "throws [S] Bad unsigned number format:4294967296, for attribute:n at line:3"},
        {"99999999999999999999", "throws [S] Bad number format:99999999999999999999, for attribute:n at line:3",
         "throws [S] Bad unsigned number format:99999999999999999999, for attribute:n at line:3"},
        {"0x10", "throws [S] Bad number format:0x10, for attribute:n at line:3",
         "throws [S] Bad unsigned number format:0x10, for attribute:n at line:3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        XML::AttributesStorage attributes("S", 3);
        attributes.setValue("n", c.value);
        EXPECT_EQ(attempt([&] { return std::to_string(attributes.getInt("n")); }), c.asInt);
        // The default 5 is no row's expected result, so falling back on it for an empty or
        // malformed value would show.
        EXPECT_EQ(attempt([&] { return std::to_string(attributes.getInt("n", 5)); }), c.asInt);
        EXPECT_EQ(attempt([&] { return std::to_string(attributes.getUnsigned("n")); }), c.asUnsigned);
        EXPECT_EQ(attempt([&] { return std::to_string(attributes.getUnsigned("n", 5u)); }), c.asUnsigned);
    }
}

TEST(XMLAttributesStorageTest, EmbeddedNulIsAFormatError) {
    XML::AttributesStorage attributes("S", 3);
    // The length 4 keeps the NUL and the 3 behind it. The literal is split because \03 would be
    // read as one octal escape. A conversion that stopped at the NUL would see a valid 12.
    attributes.setValue("n", std::string("12\0"
                                         "3",
                                         4));
    EXPECT_THROW(attributes.getInt("n"), XML::XMLException);
    EXPECT_THROW(attributes.getUnsigned("n"), XML::XMLException);
}

TEST(XMLAttributesStorageTest, MissingAttributeThrowsOrGivesDefault) {
    XML::AttributesStorage attributes("S", 3);
    attributes.setValue("present", "v");
    // Every getter has to give this same message, whatever type it converts to.
    const std::string missing = "throws [S] Not find attribute:gone at line:3";
    EXPECT_EQ(attempt([&] { return attributes.getString("gone"); }), missing);
    EXPECT_EQ(attempt([&] { return std::to_string(attributes.getInt("gone")); }), missing);
    EXPECT_EQ(attempt([&] { return std::to_string(attributes.getUnsigned("gone")); }), missing);
    EXPECT_EQ(attempt([&] { return std::to_string(attributes.getU64("gone")); }), missing);
    EXPECT_EQ(attempt([&] { return std::to_string(attributes.getBool("gone", "yes", "no")); }), missing);

    EXPECT_EQ(attributes.getString("gone", "d"), "d");
    EXPECT_EQ(attributes.getInt("gone", -4), -4);
    EXPECT_EQ(attributes.getUnsigned("gone", 9u), 9u);
    EXPECT_EQ(attributes.getU64("gone", 77), 77u);
    EXPECT_TRUE(attributes.getBool("gone", "yes", "no", true));
    EXPECT_FALSE(attributes.isPresent("gone"));
    EXPECT_TRUE(attributes.isPresent("present"));
    EXPECT_EQ(attributes.getString("present", "d"), "v");

    // Setting a name a second time replaces its value.
    attributes.setValue("present", "w");
    EXPECT_EQ(attributes.getString("present"), "w");
}

TEST(XMLAttributesStorageTest, BoolTakesOnlyTheTwoWords) {
    struct Case {
        const char* value;
        const char* result;
    };
    // The word must match in full and in case, so "Yes" and "yess" both fail. An empty value is an
    // error here, although getInt and getUnsigned read it as 0.
    const Case cases[] = {
        {"yes", "1"},
        {"no", "0"},
        {"Yes", "throws [S] Bad value: `Yes', for attribute:`f'. Must be `yes' or `no'. at line:3"},
        {"", "throws [S] Bad value: `', for attribute:`f'. Must be `yes' or `no'. at line:3"},
        {"yess", "throws [S] Bad value: `yess', for attribute:`f'. Must be `yes' or `no'. at line:3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        XML::AttributesStorage attributes("S", 3);
        attributes.setValue("f", c.value);
        EXPECT_EQ(attempt([&] { return std::to_string(attributes.getBool("f", "yes", "no")); }), c.result);
        // The default true must not rescue a bad word or override "no".
        EXPECT_EQ(attempt([&] { return std::to_string(attributes.getBool("f", "yes", "no", true)); }), c.result);
    }
}

TEST(XMLAttributesStorageTest, U64TakesDigitsUnchecked) {
    XML::AttributesStorage attributes("S", 3);
    attributes.setValue("big", "18446744073709551615");
    attributes.setValue("empty", "");
    // The largest 64-bit value, so an intermediate signed or narrower conversion would show.
    EXPECT_EQ(attributes.getU64("big"), 18446744073709551615u);
    // The attribute is present though empty, so the result is 0 and not the default 5.
    EXPECT_EQ(attributes.getU64("empty", 5), 0u);
}

}  // namespace
