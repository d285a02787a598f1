/*
 * These tests build a subscription plan by hand, feed it to PhoneNumbers::Info::update and check
 * the country groups, the default number and the lookup by id that come out. The plan's four lists
 * become groups keyed by country name, and a reference number, when one matches, pulls itself and
 * its country to the front. The second argument of update selects host or guest, which decides
 * whether country ids or country codes are compared. The last test follows the result one step
 * further, into the script value that setter makes of it.
 */
#include "Meeting/Calls/PhoneNumbers.h"

#include "Meeting/Calls/PhoneNumbersScript.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Plan = std::shared_ptr<web::Subscription>;

// The two display formats carry different prefixes, so a check on display_name shows which was
// chosen: "555" gives "in 555" or "intl 555". The default countryId 1 matches the default plan of
// hostPlan, so a number made with the defaults counts as in-country for a host.
web::Number dialIn(const std::string& id, const std::string& number, const std::string& country = "Canada",
                   const std::string& code = "ca", int countryId = 1) {
    web::Number n;
    n.id = id;
    n.country_id = countryId;
    n.country_code = code;
    n.country_name = country;
    n.dial_in_number = number;
    n.in_country_format = "in " + number;
    n.international_format = "intl " + number;
    return n;
}

// The plan holds its country id as text while a number holds it as an int, so update has to parse
// this one before comparing.
Plan hostPlan(const std::string& countryId = "1") {
    auto plan = std::make_shared<web::Subscription>();
    plan->country_id = countryId;
    return plan;
}

std::vector<std::string> numbersOf(const PhoneNumbers::NumberGroup& group) {
    std::vector<std::string> out;
    for (const auto& n : group.numbers) out.push_back(n.dial_in_number);
    return out;
}

std::vector<std::string> countriesOf(const PhoneNumbers::Info& info) {
    std::vector<std::string> out;
    for (const auto& g : info.allGroups) out.push_back(g.country_name);
    return out;
}

TEST(PhoneNumbersTest, ReferenceNumberFirstThenKindThenText) {
    // The plan shows its toll number 250 by default.
    auto plan = hostPlan();
    plan->default_number = "toll";
    // 250 is the first toll number in the host's country. Neither its kind nor its text would
    // lead, as toll comes last and "200" sorts before "250", so its place at the front shows the
    // reference rule at work.
    plan->toll_numbers = {dialIn("1", "250"), dialIn("2", "200")};
    plan->toll_free_numbers = {dialIn("3", "300")};
    plan->premium_toll_numbers = {dialIn("4", "100")};
    // Without a reference among them: toll free, premium, one number, toll, each kind by its text.
    auto plain = hostPlan();
    plain->default_number = "toll";
    // Country id 9 differs from the plan's 1, so no number qualifies as the reference and plain
    // sorting remains. The longer text is listed first within a kind, "20" before "2", so keeping
    // the list order would fail the test.
    plain->toll_numbers = {dialIn("1", "20", "Canada", "ca", 9), dialIn("2", "2", "Canada", "ca", 9)};
    plain->one_numbers = {dialIn("3", "9", "Canada", "ca", 9)};
    plain->toll_free_numbers = {dialIn("4", "31", "Canada", "ca", 9), dialIn("5", "3", "Canada", "ca", 9)};
    plain->premium_toll_numbers = {dialIn("6", "1", "Canada", "ca", 9)};

    struct Case {
        const char* name;
        Plan plan;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"reference first", plan, {"250", "300", "100", "200"}},
        {"no reference", plain, {"3", "31", "1", "9", "2", "20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneNumbers::Info info;
        info.update(c.plan, true);
        ASSERT_EQ(info.allGroups.size(), 1u);
        EXPECT_EQ(numbersOf(info.allGroups[0]), c.order);
        ASSERT_TRUE(info.getDefault());
        // The default is the first number of the first group, so it follows the ordering even when
        // there is no reference number.
        EXPECT_EQ(info.getDefault()->dial_in_number, c.order.front());
        // Having some one_numbers is not enough to set the flag: the second plan has one beside
        // numbers of other kinds.
        EXPECT_FALSE(info.isOneNumber);
    }
}

// The lists that share a country end up in one group, and that group keeps the code of whichever
// number opened it. Dropping one list per case moves the flag on to the next list in reading
// order.
TEST(PhoneNumbersTest, GroupFlagComesFromTheFirstNumberAdded) {
    // One country, a different code per list; lists are read premium, toll, toll free, one number.
    struct Case {
        bool premium, toll, tollFree, one;
        const char* flag;
    };
    const Case cases[] = {
        {true, true, true, true, "pr"},
        {false, true, true, true, "tl"},
        {false, false, true, true, "tf"},
        {false, false, false, true, "on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        auto plan = hostPlan();
        // The codes mix upper and lower case while the expected flags are lower case, so the test
        // also pins the lowering: "PR" becomes "pr".
        if (c.premium) plan->premium_toll_numbers = {dialIn("1", "11", "Utopia", "PR")};
        if (c.toll) plan->toll_numbers = {dialIn("2", "22", "Utopia", "Tl")};
        if (c.tollFree) plan->toll_free_numbers = {dialIn("3", "33", "Utopia", "tf")};
        if (c.one) plan->one_numbers = {dialIn("4", "44", "Utopia", "ON")};
        PhoneNumbers::Info info;
        info.update(plan, true);
        ASSERT_EQ(info.allGroups.size(), 1u);
        EXPECT_EQ(info.allGroups[0].flag, c.flag);
        // The bools add up to the number of lists filled, 4 in the first case and 1 in the last,
        // so no number is lost when groups merge.
        EXPECT_EQ(info.allGroups[0].numbers.size(), size_t(c.premium + c.toll + c.tollFree + c.one));
    }
}

TEST(PhoneNumbersTest, InCountryTestForHostAndGuest) {
    struct Case {
        const char* name;
        bool isHost;
        std::string planCountryId;  // read for a host
        std::string location;       // read for a guest
        int numberCountryId;
        std::string numberCode;
        bool inCountry;
    };
    // Ids and codes are set against each other to show which one is read. The host with id 44 gets
    // the international format for number id 1 although location and code are both "gb"; the guest
    // with "gb" gets it for code "us" although both ids are 44. A host id that does not parse as a
    // whole counts as 0, so "4x" matches number id 0 and is not cut down to 4.
    const Case cases[] = {
        {"host same id", true, "44", "us", 44, "us", true},
        {"host other id", true, "44", "gb", 1, "gb", false},
        {"host signed id", true, "+44", "", 44, "gb", true},
        {"host empty id counts as 0", true, "", "", 0, "gb", true},
        {"host empty id, number 44", true, "", "", 44, "gb", false},
        {"host bad id counts as 0", true, "4x", "", 0, "gb", true},
        {"guest same code", false, "1", "gb", 1, "gb", true},
        {"guest code is case-sensitive", false, "44", "gb", 44, "GB", false},
        {"guest other code", false, "44", "gb", 44, "us", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = hostPlan(c.planCountryId);
        plan->local_country_code = c.location;
        plan->toll_numbers = {dialIn("7", "555", "Somewhere", c.numberCode, c.numberCountryId)};
        PhoneNumbers::Info info;
        info.update(plan, c.isHost);
        ASSERT_TRUE(info.getDefault());
        EXPECT_EQ(info.getDefault()->display_name, c.inCountry ? "in 555" : "intl 555");
        // The id arrives as the text "7" and is kept as an unsigned number, the form in which find
        // takes it.
        EXPECT_EQ(info.getDefault()->id, 7u);
        EXPECT_EQ(info.getDefault()->type, Toll);
    }
}

// A group is keyed by the exact country name. The matching country moves to the front and the
// others keep their byte order behind it.
TEST(PhoneNumbersTest, GroupsByNameWithTheReferenceCountryFirst) {
    struct Case {
        const char* name;
        std::string location;  // a guest's; decides the reference number
        std::vector<std::string> countries;
        const char* defaultNumber;
    };
    // Byte order: upper case before lower case.
    const Case cases[] = {
        {"reference in Chile", "cl", {"Chile", "Austria", "Brazil", "brazil"}, "56"},
        {"no reference listed", "zz", {"Austria", "Brazil", "Chile", "brazil"}, "43"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = hostPlan();
        plan->default_number = "toll";
        plan->local_country_code = c.location;
        // "Brazil" and "brazil" share code and country id but still make two groups, since only
        // the name counts.
        plan->toll_numbers = {dialIn("1", "55", "Brazil", "br", 55), dialIn("2", "56", "Chile", "cl", 56),
                              dialIn("3", "43", "Austria", "at", 43), dialIn("4", "551", "brazil", "br", 55)};
        PhoneNumbers::Info info;
        info.update(plan, false);
        EXPECT_EQ(countriesOf(info), c.countries);
        ASSERT_TRUE(info.getDefault());
        // With no reference the default falls to the first country by name, here Austria's 43,
        // rather than to the first number in the plan.
        EXPECT_EQ(info.getDefault()->dial_in_number, c.defaultNumber);
    }
}

TEST(PhoneNumbersTest, EmptyPlanAndAbsentPlanGiveNothing) {
    PhoneNumbers::Info info;
    info.update(hostPlan(), true);
    EXPECT_TRUE(info.allGroups.empty());
    EXPECT_FALSE(info.getDefault());
    EXPECT_FALSE(info.find(0));

    auto plan = hostPlan();
    plan->one_numbers = {dialIn("1", "800")};
    // The same Info is filled again on purpose: it now holds a group and a set flag, which the
    // update with a null plan must clear instead of leaving stale.
    info.update(plan, true);
    EXPECT_TRUE(info.isOneNumber);
    info.update(nullptr, true);
    EXPECT_TRUE(info.allGroups.empty());
    EXPECT_FALSE(info.isOneNumber);
}

// Ids may repeat across countries, and find returns the first match in sorted group order. Id 5 is
// listed for Zambia first, but Albania sorts ahead, so the lookup yields "2" and not "1".
TEST(PhoneNumbersTest, FindSearchesGroupsInOrder) {
    auto plan = hostPlan();
    plan->default_number = "toll";
    plan->toll_numbers = {dialIn("5", "1", "Zambia", "zm", 260), dialIn("5", "2", "Albania", "al", 355),
                          dialIn("6", "3", "Albania", "al", 355)};
    PhoneNumbers::Info info;
    info.update(plan, true);
    // No number has the plan's country id 1, so no reference lifts Zambia and the order is by name
    // alone. The lookups below depend on this order.
    ASSERT_EQ(countriesOf(info), (std::vector<std::string>{"Albania", "Zambia"}));

    struct Case {
        unsigned id;
        const char* number;  // empty: not found
    };
    const Case cases[] = {{5, "2"}, {6, "3"}, {7, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto found = info.find(c.id);
        ASSERT_EQ(bool(found), *c.number != 0);
        if (found) {
            EXPECT_EQ(found->dial_in_number, c.number);
        }
    }
}

TEST(PhoneNumbersTest, NumberWithABadIdIsLeftOut) {
    // An id must be plain decimal digits that fit 32 bits: signs, spaces, letters and fractions
    // are refused, and 4294967296 is one past the largest value.
    const std::vector<std::string> bad = {"", "abc", "-1", "+5", " 12", "12 ", "4294967296", "99999999999", "1.5"};
    auto plan = hostPlan();
    plan->default_number = "toll";
    for (const auto& id : bad) plan->toll_numbers.push_back(dialIn(id, "bad" + id));
    // The largest 32-bit value is still accepted, and leading zeros are allowed, so "007" is found
    // as 7.
    plan->toll_numbers.push_back(dialIn("4294967295", "max"));
    plan->toll_numbers.push_back(dialIn("007", "seven"));

    // The capture has to exist before update runs, because the warnings are logged during that
    // call.
    cvn::testing::LogCapture log;
    PhoneNumbers::Info info;
    info.update(plan, true);

    ASSERT_EQ(info.allGroups.size(), 1u);
    EXPECT_EQ(numbersOf(info.allGroups[0]), (std::vector<std::string>{"max", "seven"}));
    EXPECT_TRUE(info.find(4294967295u));
    EXPECT_EQ(info.find(7)->dial_in_number, "seven");
    size_t warnings = 0;
    for (const auto& line : log.lines()) {
        if (line.level == Log::WRN && line.text.find("[meeting] Dial-in number left out") != std::string::npos)
            ++warnings;
    }
    // One warning is expected for each number left out, and none for the two that were kept.
    EXPECT_EQ(warnings, bad.size());
}

// Covers what the script side reads: the text for a number's kind, and the key names at each level
// of the value built from an Info.
TEST(PhoneNumbersTest, ScriptTextsAndKeys) {
    struct Case {
        int type;
        const char* text;
    };
    // Values outside the four kinds, such as 7 and -1, fall back to "toll".
    const Case cases[] = {{0, "toll"}, {1, "one_number"}, {2, "premium"}, {3, "toll_free"}, {7, "toll"}, {-1, "toll"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(sciter::setter(static_cast<NumberType>(c.type)), sciter::value(c.text));
    }

    auto plan = hostPlan();
    plan->toll_free_numbers = {dialIn("12", "800", "Canada", "CA")};
    PhoneNumbers::Info info;
    info.update(plan, true);
    const sciter::value v = setter(info);
    std::vector<std::string> keys;
    // The keys are collected into a vector and compared in sequence, so their order is pinned
    // along with their names.
    for (const auto& [k, _] : *v.map_items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"isOneNumber", "allGroups"}));
    const sciter::value group = v.get_item("allGroups").get_item(size_t(0));
    keys.clear();
    for (const auto& [k, _] : *group.map_items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"country_name", "flag", "numbers"}));
    EXPECT_EQ(group.get_item("flag"), sciter::value("ca"));
    const sciter::value number = group.get_item("numbers").get_item(size_t(0));
    keys.clear();
    for (const auto& [k, _] : *number.map_items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "id", "dial_in_number", "display_name"}));
    EXPECT_EQ(number.get_item("type"), sciter::value("toll_free"));
    EXPECT_EQ(number.get_item("id"), sciter::value(12));
    // The script gets the format already chosen for the caller: country id 1 equals the plan's, so
    // the in-country text is passed on.
    EXPECT_EQ(number.get_item("display_name"), sciter::value("in 800"));
}

}  // namespace
