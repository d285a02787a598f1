/*
 * Checks the calling-code table, parsing, display formatting and validation against fixed inputs.
 * The tests walk arrays of cases, and SCOPED_TRACE names the input of a failing one. They need no
 * fixture, since the functions under test keep no state between calls.
 */
#include "cvn_phonenumber/PhoneNumberLib/PhoneNumberUtils.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

using PhoneNumberLib::PhoneNumberUtils;

// Order comes first because the binary search depends on it. The comparison allows equal
// neighbours, as code 1 has two rows.
TEST(PhoneNumberUtilsTest, TableIsSortedAndLookupsFindTheRightRow) {
    for (size_t i = 1; i < std::size(PhoneNumberLib::COUNTRY_CALLING_CODES); ++i)
        ASSERT_LE(PhoneNumberLib::COUNTRY_CALLING_CODES[i - 1].callingCode,
                  PhoneNumberLib::COUNTRY_CALLING_CODES[i].callingCode);
    struct Case {
        uint32_t code;
        const char* alpha2;
    };
    // Besides ordinary hits, these cover the first and last rows, the zero that is refused before
    // the search, gaps between codes (2, 800) and a value above the whole table.
    const Case cases[] = {{1, "US"},      {0, nullptr},    {7, "RU"},      {77, "KZ"},   {39066, "VA"},
                          {441624, "IM"}, {6189164, "CX"}, {800, nullptr}, {2, nullptr}, {99999999, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto* row = PhoneNumberUtils::findCountryCallingCode(c.code);
        if (!c.alpha2) {
            EXPECT_EQ(row, nullptr);
        } else {
            // Must be an ASSERT: going on with a null row would dereference it on the next line.
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->alpha2, c.alpha2);
        }
    }
}

TEST(PhoneNumberUtilsTest, ParsesWithTrunkGroupsAndSuffixes) {
    struct Case {
        const char* text;
        bool keepPlus;
        bool keepSuffix;
        const char* parsed;
        int suffix;
    };
    // The trunk group goes even without a plus, but "(01)" is not one and keeps its zero. The
    // suffix offset of 7 counts output characters, so the hyphen is not included.
    const Case cases[] = {
        {"+1 (555) 123-4567", true, false, "+15551234567", -1},
        {"+44 (0) 20 7123 4567", true, false, "+442071234567", -1},
        {"1 (0) 234 5678", true, false, "12345678", -1},
        {"(01) 234", true, false, "01234", -1},
        {"555-1234,,123#", true, false, "5551234", -1},
        {"555-1234,,123#", true, true, "5551234,,123#", 7},
        {"+1+2", true, false, "+12", -1},
        {"", true, true, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at a value parsing never produces here, which proves that -1 is written and not
        // merely left over.
        int suffix = 99;
        EXPECT_EQ(PhoneNumberUtils::parsePhoneNumber(c.text, c.keepPlus, c.keepSuffix, &suffix), c.parsed);
        EXPECT_EQ(suffix, c.suffix);
    }
    EXPECT_EQ(PhoneNumberUtils::parsePhoneNumber(std::string(1000, '7'), false, false).size(), 250u);
}

TEST(PhoneNumberUtilsTest, FormatsForDisplay) {
    struct Case {
        const char* text;
        bool dropSuffix;
        const char* shown;
    };
    // "+1242" and "+39066" leave seven national digits, so only a space follows the code. "+800"
    // matches no row and keeps its own spacing. Eleven digits get the North American layout only
    // when they start with 1.
    const Case cases[] = {
        {"+1 (555) 123-4567", false, "+1 (555) 123-4567"},
        {"+44 (0) 20 7123 4567", false, "+44 (207) 123-4567"},
        {"1 (0) 234 5678", false, "12345678"},
        {"555-1234,,123#", false, "5551234,,123#"},
        {"555-1234,,123#", true, "5551234"},
        {"+1 555 123 4567*99", false, "+1 (555) 123-4567*99"},
        {"+1 555 123 4567*99", true, "+1 (555) 123-4567"},
        {"+1242 323 1234", false, "+1242 3231234"},
        {"+39 06 698 12345", false, "+39066 9812345"},
        {"+800 1234 5678", false, "+800 1234 5678"},
        {"15551234567", false, "+1 (555) 123-4567"},
        {"5551234567", false, "(555) 123-4567"},
        {"25551234567", false, "25551234567"},
        {"12345", false, "12345"},
        {"123", false, "123"},
        {"1+2", false, "1+2"},
        {"12ab5678", false, "12ab5678"},
        {"+44 123", false, "+44 123"},  // three national digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PhoneNumberUtils::formatPhoneNumber(c.text, c.dropSuffix), c.shown);
    }
}

TEST(PhoneNumberUtilsTest, ExtractsCallingCodeAndValidates) {
    struct Case {
        const char* text;
        const char* alpha2;
    };
    // "+61 89162 1234" is read as 618916 and shortened until 61 matches, giving AU. Without a plus
    // no code is looked for, and a lone "+" yields the number 0, which ends the search at once.
    const Case cases[] = {{"+1 (555) 123-4567", "US"},
                          {"+61 89162 1234", "AU"},
                          {"+39 06 698 12345", "VA"},
                          {"+7 912 000", "RU"},
                          {"+800 1234 5678", nullptr},
                          {"15551234567", nullptr},
                          {"+", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto* row = PhoneNumberUtils::extractCountryCallingCode(c.text);
        if (!c.alpha2) {
            EXPECT_EQ(row, nullptr);
        } else {
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->alpha2, c.alpha2);
        }
    }
    // 14 is 2 + 4 + 8: enough digits, a hyphen and a suffix, but no plus.
    EXPECT_EQ(PhoneNumberUtils::validatePhoneNumber("555-1234,,123#"), 14u);
    EXPECT_EQ(PhoneNumberUtils::validatePhoneNumber("1+2"), 0u);
    EXPECT_EQ(PhoneNumberUtils::validatePhoneNumber("12ab5678"), 0u);
    // 7 is 1 + 2 + 4; the fourth digit is the last character.
    EXPECT_EQ(PhoneNumberUtils::validatePhoneNumber("+1 555"), 7u);
    // Long enough to be examined, yet only the separator bit is set.
    EXPECT_EQ(PhoneNumberUtils::validatePhoneNumber("----"), 4u);
}

}  // namespace
