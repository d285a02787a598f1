/*
 * Checks how contacts and numbers are read from JSON, how they score against a searched text and
 * how text is normalized for search. Most tests run a table of cases through one loop and put the
 * case's input in a scoped trace, so a failure names the row it came from. No service or main loop
 * is needed, as the records are filled directly.
 */
#include "Contacts/Records/PhoneContact.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

namespace phone_contact_test {

using phone_contacts::PhoneContact;
using phone_contacts::PhoneNumber;

PhoneContact readContact(const char* json) {
    rapidjson::Document doc;
    doc.Parse(json);
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void.
    EXPECT_FALSE(doc.HasParseError()) << json;
    PhoneContact contact;
    contact.fromJSON(doc);
    return contact;
}

TEST(PhoneContactTest, ReadsContactFieldsWithTheirDefaults) {
    struct Case {
        const char* json;
        uint64_t id;
        const char* name;
        bool blocked;
        size_t numbers;
    };
    // The two ids 18446744073709551615 and -1 end as the same 64 bits, while 4.5 is no integer and
    // gives 0. In the row with [3,"x"] both elements become numbers with id 0, so one entry
    // remains. An array as root changes nothing and leaves a fresh contact's defaults.
    const Case cases[] = {
        {R"({"id":42,"display_name":"Ada","blocked":true,"contact_phone_numbers":[{"id":1}]})", 42, "Ada", true, 1},
        {R"({"id":42})", 42, "", false, 0},
        {R"({"id":42,"display_name":null})", 42, "", false, 0},
        {R"({"display_name":7,"blocked":"true"})", 0, "", false, 0},
        {R"({"blocked":1,"contact_phone_numbers":{}})", 0, "", false, 0},
        {R"({"id":18446744073709551615,"contact_phone_numbers":[]})", 18446744073709551615ull, "", false, 0},
        {R"({"id":-1})", 18446744073709551615ull, "", false, 0},
        {R"({"id":4.5,"contact_phone_numbers":[3,"x"]})", 0, "", false, 1},
        {R"([{"id":42}])", 0, "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const PhoneContact contact = readContact(c.json);
        EXPECT_EQ(contact.id, c.id);
        EXPECT_EQ(contact.displayName, c.name);
        EXPECT_EQ(contact.blocked, c.blocked);
        EXPECT_EQ(contact.numbers.size(), c.numbers);
    }
}

TEST(PhoneContactTest, ReadsNumberFieldsOnlyOfTheirType) {
    struct Case {
        const char* json;
        int32_t id;
        const char* plain;
        const char* e164;
        const char* international;
        bool primary;
    };
    // The ids 2147483648 and -2147483648 sit on either side of the int32_t range: the first is one
    // too large and is passed over, the second is the smallest that fits.
    const Case cases[] = {
        {R"({"id":7,"phone_number":"(555) 123-4567","primary":true,"international_format_phone_number":"+1 555 123 4567",
            "e164_phone_number":"+15551234567"})",
         7, "(555) 123-4567", "+15551234567", "+1 555 123 4567", true},
        {R"({"id":2147483648,"phone_number":5551234567,"primary":"yes"})", 0, "", "", "", false},
        {R"({"id":"12","e164_phone_number":null})", 0, "", "", "", false},
        {R"({"id":-2147483648,"other":1})", -2147483648, "", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        rapidjson::Document doc;
        doc.Parse(c.json);
        PhoneNumber number;
        number.fromJSON(doc);
        EXPECT_EQ(number.id, c.id);
        EXPECT_EQ(number.phoneNumber, c.plain);
        EXPECT_EQ(number.e164PhoneNumber, c.e164);
        EXPECT_EQ(number.internationalFormatPhoneNumber, c.international);
        EXPECT_EQ(number.primary, c.primary);
    }
}

TEST(PhoneContactTest, FirstNumberOfAnIdStaysAndTheLastPrimaryWins) {
    // The second number loses its place in the map to the first one with id 7, yet it still
    // becomes the primary because it carries the mark.
    const PhoneContact taken = readContact(
        R"({"contact_phone_numbers":[{"id":7,"phone_number":"1"},{"id":7,"phone_number":"2","primary":true}]})");
    ASSERT_EQ(taken.numbers.size(), 1u);
    EXPECT_EQ(taken.numbers.at(7)->phoneNumber, "1");
    ASSERT_TRUE(taken.primaryNumber);
    EXPECT_EQ(taken.primaryNumber->phoneNumber, "2");

    // Each marked number replaces the one before, and the unmarked id 3 leaves id 2 in place.
    const PhoneContact twice =
        readContact(R"({"contact_phone_numbers":[{"id":1,"primary":true},{"id":2,"primary":true},{"id":3}]})");
    ASSERT_TRUE(twice.primaryNumber);
    EXPECT_EQ(twice.primaryNumber->id, 2);
}

TEST(PhoneContactTest, ScoresTrailingDigits) {
    PhoneNumber number;
    number.phoneNumber = "+1 (555) 123-4567";
    struct Case {
        const char* text;
        uint32_t minMatch;
        uint32_t score;
    };
    // "4567" agrees in four characters, below the minimum of 6. "15551234568" differs in its last
    // digit, so the walk from the end stops at once with 0. With a minimum of 12 even the equal
    // text scores 0, since the threshold is tested before the full match.
    const Case cases[] = {
        {"15551234567", 6, PhoneNumber::kFullMatch},
        {"5551234567", 6, 10},
        {"4415551234567", 6, 11},
        {"4567", 6, 0},
        {"15551234568", 6, 0},
        {"15551234567", 12, 0},
        {"", 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(number.matchNumber(c.text, c.minMatch), c.score);
    }

    PhoneNumber seven;
    seven.phoneNumber = "123-4567";
    EXPECT_EQ(seven.matchNumber("1234567", 6), PhoneNumber::kFullMatch);
    PhoneNumber empty;
    EXPECT_EQ(empty.matchNumber("1234567", 1), 0u);
}

TEST(PhoneContactTest, ContactScoresItsBestNumber) {
    // Against "9995551234567" number 1 agrees only in 4567 and falls below 6, while number 2
    // agrees in ten digits. Number 3 has a JSON number as its text, so phoneNumber stays empty and
    // scores 0.
    const PhoneContact contact = readContact(
        R"({"contact_phone_numbers":[{"id":1,"phone_number":"555 000 4567"},{"id":2,"phone_number":"555 123 4567"},
            {"id":3,"phone_number":5551234567}]})");
    EXPECT_EQ(contact.matchNumber("9995551234567", 6), 10u);
    EXPECT_EQ(contact.matchNumber("5551234567", 6), PhoneNumber::kFullMatch);
    EXPECT_EQ(PhoneContact().matchNumber("5551234567", 6), 0u);
}

TEST(PhoneContactTest, NormalizesForSearch) {
    struct Case {
        const char* text;
        bool keepPlus;
        const char* out;
    };
    // Only the separators go; letters and "#" stay, so the result is not sure to be digits.
    const Case cases[] = {
        {"+1 (555) 123-4567", true, "+15551234567"},
        {"+1 (555) 123-4567", false, "15551234567"},
        {"555.123", true, "555123"},
        {"++44 20", true, "+4420"},
        {" +44 20", true, "4420"},
        {"ext#12a", true, "ext#12a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PhoneNumber::normalizeInternationalNumber(c.text, c.keepPlus), c.out);
    }
}

}  // namespace phone_contact_test
