#include "Contacts/Lists/PhoneContacts.h"

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <list>
#include <string>
#include <vector>

namespace phone_contacts_test {

using phone_contacts::ContactPtr;
using phone_contacts::PhoneContacts;
using phone_contacts::SearchParameters;

// Ids 1..4; contact 3 repeats id 1, contact 4 shares an e164 text with contact 2.
constexpr char kBook[] = R"({"version_hash":"h1","version_timestamp":7,"contacts":[
  {"id":1,"display_name":"Ann Lee","contact_phone_numbers":[
     {"id":1,"phone_number":"+1 555 123 4567","international_format_phone_number":"+1 555-123-4567",
      "e164_phone_number":"+15551234567"}]},
  {"id":2,"display_name":"JoANNa","blocked":true,"contact_phone_numbers":[
     {"id":1,"phone_number":"0044 20 7946 0000","international_format_phone_number":"+44 20 7946 0000",
      "e164_phone_number":"442079460000"},
     {"id":2,"phone_number":"0049 30 7654321","international_format_phone_number":"+49 30 7654321",
      "e164_phone_number":"49307654321"}]},
  {"id":1,"display_name":"Second one","contact_phone_numbers":[
     {"id":1,"phone_number":"777 888 9999","e164_phone_number":"17778889999"}]},
  {"id":4,"display_name":"Bob","contact_phone_numbers":[
     {"id":1,"phone_number":"+44 20 7946 0000","international_format_phone_number":"+44 20 7946 0000",
      "e164_phone_number":"442079460000"}]},
  {"id":"5","display_name":"Text id"},
  7
]})";

class PhoneContactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        rapidjson::Document doc;
        doc.Parse(kBook);
        ASSERT_FALSE(doc.HasParseError());
        list.fromJSON(doc);
    }
    std::string nameOf(const ContactPtr& contact) { return contact ? contact->displayName : "(none)"; }

    cvn::mainloop::TestMainLoop loop;
    PhoneContacts list;
};

TEST_F(PhoneContactsTest, ReadsTheBookFirstIdAndFirstNumberClaimWin) {
    EXPECT_EQ(list.versionHash, "h1");
    EXPECT_EQ(list.versionTimestamp, 7);
    // The text id and the bare number are skipped; the repeated id keeps its first contact.
    ASSERT_EQ(list.contactsById.size(), 3u);
    EXPECT_EQ(nameOf(list.findById(1)), "Ann Lee");
    EXPECT_EQ(list.findById(1)->owner, &list);
    // The repeated id's numbers still enter the index: a direct hit names a contact findById does not know.
    EXPECT_EQ(nameOf(list.findByNumber("1 (777) 888-9999")), "Second one");
    EXPECT_EQ(nameOf(list.findByNumber("44 20 7946 0000")), "JoANNa");
}

TEST_F(PhoneContactsTest, FindsByNumberDirectlyOrBySuffixOfAtLeastSixDigits) {
    struct Case {
        const char* number;
        const char* name;
    };
    const Case cases[] = {
        {"+1 (555) 123-4567", "Ann Lee"},  // full match by suffix, then remembered
        {"15551234567", "Ann Lee"},        // the remembered digits: a direct hit
        {"555 123 4567", "Ann Lee"},       // the ten trailing digits of an eleven-digit number
        {"4567", "(none)"},                // four digits are below the minimum
        {"307654321", "JoANNa"},           // the second number of a contact
        {"999 000 1111", "(none)"},
        {"", "(none)"},
    };
    for (const auto& c : cases) EXPECT_EQ(nameOf(list.findByNumber(c.number)), c.name) << c.number;
    EXPECT_EQ(list.contactsByNumber.count("5551234567"), 1u);
    EXPECT_EQ(list.contactsByNumber.count("9990001111"), 0u);
}

TEST_F(PhoneContactsTest, RemovingAContactForgetsEveryKeyThatNamedIt) {
    ASSERT_EQ(nameOf(list.findByNumber("555 123 4567")), "Ann Lee");
    list.removeContact(1);
    EXPECT_FALSE(list.findById(1));
    for (const char* number : {"555 123 4567", "+1 555 123 4567", "15551234567"})
        EXPECT_EQ(nameOf(list.findByNumber(number)), "(none)") << number;
    // The unknown id changes nothing.
    list.removeContact(99);
    EXPECT_EQ(list.contactsById.size(), 2u);
}

TEST_F(PhoneContactsTest, SearchesByNameAndNumberAppendingEachMatchOnceInIdOrder) {
    struct Case {
        const char* text;
        SearchParameters params;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"ann", {true, false, false, false, false}, {"Ann Lee", "JoANNa"}},
        {"ann", {true, false, false, true, false}, {}},
        {"Ann", {true, false, false, true, false}, {"Ann Lee"}},
        {"ann", {true, false, true, false, false}, {"Ann Lee"}},
        {"", {true, false, false, false, false}, {"Ann Lee", "JoANNa", "Bob"}},
        {"555", {false, true, false, false, false}, {"Ann Lee"}},
        {"+1 (555)", {false, true, false, false, false}, {"Ann Lee"}},
        {"+49", {false, true, false, false, false}, {"JoANNa"}},
        {"+49", {false, true, false, false, true}, {}},
        {"+44", {false, true, false, false, false}, {"JoANNa", "Bob"}},
        {"b", {true, true, false, false, false}, {"Bob"}},
    };
    for (const auto& c : cases) {
        std::list<ContactPtr> out{ContactPtr()};
        list.findContacts(c.text, out, c.params);
        ASSERT_FALSE(out.empty());
        EXPECT_FALSE(out.front()) << "the output list is appended to";
        out.pop_front();
        std::vector<std::string> names;
        for (const auto& contact : out) names.push_back(contact->displayName);
        EXPECT_EQ(names, c.names) << c.text;
    }
}

TEST_F(PhoneContactsTest, LoadWithoutAccountTextsSendsNothingAndEmptiesTheList) {
    EXPECT_FALSE(list.load("sub", ""));
    EXPECT_FALSE(list.load("", "token"));
    EXPECT_TRUE(list.contactsById.empty());
    EXPECT_TRUE(list.versionHash.empty());
}

}  // namespace phone_contacts_test
