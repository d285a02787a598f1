/*
 * Checks the plan queries against records built by hand, mostly as tables of cases run in a loop,
 * with the row named in the trace when it fails. The fixture installs a test account before each
 * test, so a test that changes the account's subscription, ad hoc controller or personal number
 * changes what the queries find through getAccount. Records start out default-constructed and each
 * test fills in the fields its rule reads. The number parsing table needs no account and runs
 * outside the fixture.
 */
#include "Account/Plan/SubscriptionQuery.h"

#include "Account/Calls/AdhocController.h"
#include "PlanAccount.h"

#include "Composition/Composition.h"

#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Sub = std::shared_ptr<web::Subscription>;

// Builds a number that can be recognized by its id: number("gb", 44, "gb") reads "local gb" and
// "intl gb", and its dial_in_number is "gb". Passing an empty format is the same as leaving it
// out, so a number with an empty format has to be changed afterwards.
web::Number number(const std::string& id, int countryId, const std::string& countryCode,
                   const std::string& inCountry = "", const std::string& international = "") {
    web::Number n;
    n.id = id;
    n.country_id = countryId;
    n.country_code = countryCode;
    n.in_country_format = inCountry.empty() ? "local " + id : inCountry;
    n.international_format = international.empty() ? "intl " + id : international;
    n.dial_in_number = id;
    return n;
}

class SubscriptionQueryTest : public ::testing::Test {
protected:
    // The account has to be in place before the test body runs, because the queries look it up
    // themselves instead of taking it as a parameter.
    void SetUp() override { Application::setAccount(account); }
    void TearDown() override { Application::resetForTesting(); }

    static Sub plan() { return std::make_shared<web::Subscription>(); }

    // GoogleTest creates a new fixture object for each test, so changes made to the account do not
    // carry over. The concrete type lets a test alter its members after the account has been
    // installed.
    std::shared_ptr<cvn::testing::PlanAccount> account = std::make_shared<cvn::testing::PlanAccount>();
};

// Each row aims at one step of the choice: local match, Canadian extension, preference, toll
// fallback and finally the fixed fallback number.
TEST_F(SubscriptionQueryTest, DisplayDialInNumberChoosesByPreferenceCountryAndCanada) {
    struct Case {
        const char* name;
        bool isHost;
        std::string countryId;    // the plan's, for a host
        std::string countryCode;  // the plan's, for a host
        std::string location;     // where a non-host is
        std::string preferred;
        std::vector<web::Number> one, toll, tollFree;
        NumberType type;
        std::string id;
    };
    // us1 and us2 differ by id and the texts made from it, so a row can tell which list, or which
    // position in a list, the result came from.
    const auto us1 = number("us1", 1, "us");
    const auto us2 = number("us2", 1, "us");
    const auto gb = number("gb", 44, "gb");
    // Has the same country_id as the US numbers but its own country_code. A participant's match
    // goes by the code, so a participant in "ca" gets this number and not us1, although us1 comes
    // first in the list.
    const auto ca = number("ca", 1, "ca");
    // In the first row the toll-free number is local too, yet the missing one number leads to the
    // toll. For the Canadian host, country 124 matches no number, and us2 comes in through the
    // country code "ca". For the host with country "x", the text reads as 0, so the number "zero"
    // is local and is chosen over us1, which would have been the US toll.
    const std::vector<Case> cases{
        {"one preferred, none local, toll fallback", false, "", "", "gb", "one_number", {us1}, {gb}, {gb}, Toll, "gb"},
        {"non-host in Canada takes a US one number", false, "", "", "ca", "", {us1, us2}, {}, {}, OneNumber, "us1"},
        {"Canadian host takes a US toll-free", true, "124", "ca", "", "toll_free", {}, {}, {us2}, TollFree, "us2"},
        {"nothing at all", true, "1", "", "", "", {}, {}, {}, Toll, ""},
        {"host 44 prefers its own toll", true, "44", "gb", "", "toll", {}, {us1, gb}, {}, Toll, "gb"},
        {"host country not a number: only 0 is local",
         true,
         "x",
         "",
         "",
         "",
         {},
         {us1, number("zero", 0, "")},
         {},
         Toll,
         "zero"},
        {"empty preference: one first", false, "", "", "us", "", {us1}, {us2}, {us2}, OneNumber, "us1"},
        {"empty preference: toll-free before toll", false, "", "", "us", "", {gb}, {us1}, {us2}, TollFree, "us2"},
        {"no local toll: US toll", false, "", "", "gb", "toll", {}, {us1}, {}, Toll, "us1"},
        {"toll-free preferred and missing: not the one number",
         false,
         "",
         "",
         "us",
         "toll_free",
         {us1},
         {us2},
         {},
         Toll,
         "us2"},
        {"unknown preference: toll", false, "", "", "us", "premium", {us1}, {us2}, {us1}, Toll, "us2"},
        {"Canadian non-host keeps a local toll", false, "", "", "ca", "toll", {}, {us1, ca}, {}, Toll, "ca"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = plan();
        s->country_id = c.countryId;
        s->country_code = c.countryCode;
        s->local_country_code = c.location;
        s->default_number = c.preferred;
        s->one_numbers = c.one;
        s->toll_numbers = c.toll;
        s->toll_free_numbers = c.tollFree;
        const auto [type, chosen] = SubscriptionQuery::getDisplayDialInNumber(s, c.isHost);
        // Type and id are checked separately because a row may put the same number in several
        // lists: with the preference "premium", us1 is both a one number and a toll-free number.
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(chosen.id, c.id);
        // The fallback number has no id. Its text sets it apart from a default-constructed number,
        // whose id would be empty as well.
        if (c.id.empty()) {
            EXPECT_EQ(chosen.in_country_format, "(N/A)");
        }
    }
}

// No number list is filled here, so each row ends at the fallback number and the rows differ just
// in which of its two formats is shown.
TEST_F(SubscriptionQueryTest, AccessInfoShowsTheFallbackOnlyToUsersInItsCountry) {
    struct Case {
        const char* name;
        bool isHost;
        std::string countryId;
        std::string location;
        std::string text;
    };
    // The fallback lies in country 1 with code "us". A host with "abc" reads as country 0 and a
    // participant in "US" differs by case, so both count as abroad and get the empty international
    // format.
    const std::vector<Case> cases{
        {"host in country 1", true, "1", "", "(N/A)"},           {"host in country 44", true, "44", "", ""},
        {"host with no number as country", true, "abc", "", ""}, {"participant in us", false, "", "us", "(N/A)"},
        {"participant in US (capitals)", false, "", "US", ""},   {"participant in gb", false, "", "gb", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = plan();
        s->country_id = c.countryId;
        s->local_country_code = c.location;
        s->meeting_url = "room42";
        const MeetingAccessInfo info = SubscriptionQuery::getMeetingAccessInfo(s, c.isHost);
        EXPECT_EQ(info.number_type, Toll);
        // The number object is the fallback in each row, even where the text shown is empty.
        EXPECT_EQ(info.dial_in_number_obj.country_name, "United States");
        EXPECT_EQ(info.dial_in_number, c.text);
        EXPECT_EQ(info.online_meeting_id, "room42");
    }
}

// Covers the host's path and the participant's path without a source; the next test installs one.
TEST_F(SubscriptionQueryTest, AccessInfoFormatsCodesAndTellsTheSecurityCodeOnlyWhenProtected) {
    struct Case {
        const char* name;
        std::string accessCode;
        std::vector<std::string> scope;
        bool isHost;
        std::string accessText;
        std::string securityCode;
        // Expected for a participant of a protected meeting who gets no code. A host's empty or
        // withheld code is not logged.
        bool warned;
    };
    // Codes longer than six characters are split into groups of three, with the rest at the end:
    // "1234567" becomes "123-456-7". The second row also puts "meeting" behind another scope, so
    // the whole list has to be searched.
    const std::vector<Case> cases{
        {"six characters stay", "123456", {"meeting"}, true, "123456", "s3cr", false},
        {"seven are grouped", "1234567", {"recording", "meeting"}, true, "123-456-7", "s3cr", false},
        {"empty stays", "", {}, true, "", "", false},
        {"not protected", "123456789", {"recording"}, true, "123-456-789", "", false},
        {"participant without a conference", "1", {"meeting"}, false, "1", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each row, so that a row is judged by its own messages.
        cvn::testing::LogCapture log;
        auto s = plan();
        s->access_code = c.accessCode;
        s->resource_password_scope = c.scope;
        // Set in each row, so an empty security code for a host shows that the scope withheld the
        // password and not that the plan had none.
        s->resource_password = "s3cr";
        const MeetingAccessInfo info = SubscriptionQuery::getMeetingAccessInfo(s, c.isHost);
        EXPECT_EQ(info.access_code, c.accessText);
        EXPECT_EQ(info.security_code, c.securityCode);
        EXPECT_EQ(log.contains(Log::WRN, "Failed to obtain security code."), c.warned);
    }
}

TEST_F(SubscriptionQueryTest, ParticipantSecurityCodeComesFromTheConferenceInProgress) {
    auto s = plan();
    // Differs from the conference's code, so a participant who was given the plan's password would
    // be noticed.
    s->resource_password = "host-only";
    s->resource_password_scope = {"meeting"};
    SubscriptionQuery::setConferenceSecurityCode([]() -> std::optional<std::string> { return "c0de"; });
    cvn::testing::LogCapture log;
    EXPECT_EQ(SubscriptionQuery::getMeetingAccessInfo(s, false).security_code, "c0de");
    EXPECT_EQ(SubscriptionQuery::getMeetingAccessInfo(s, true).security_code, "host-only");
    // Without the scope the source is not asked at all, which is why no warning may appear
    // although a participant's code stays empty.
    s->resource_password_scope.clear();
    EXPECT_EQ(SubscriptionQuery::getMeetingAccessInfo(s, false).security_code, "") << "not protected";
    // Has to come before the next source is installed: the same capture must contain the warning
    // at the end of the test.
    EXPECT_FALSE(log.contains(Log::WRN, "Failed to obtain security code."));
    // An installed source that returns nothing behaves like a missing one.
    SubscriptionQuery::setConferenceSecurityCode([]() -> std::optional<std::string> { return std::nullopt; });
    s->resource_password_scope = {"meeting"};
    EXPECT_EQ(SubscriptionQuery::getMeetingAccessInfo(s, false).security_code, "");
    EXPECT_TRUE(log.contains(Log::WRN, "Failed to obtain security code."));
    // The source is held in a static and not in the fixture's account, so the test empties it
    // itself for the tests that follow.
    SubscriptionQuery::setConferenceSecurityCode({});
}

TEST_F(SubscriptionQueryTest, DialInNumberOfAHostIsTheFirstTollNumberAndAParticipantGetsALocalOne) {
    auto s = plan();
    s->local_country_code = "gb";
    s->toll_numbers = {number("us1", 1, "us"), number("gb", 44, "gb")};
    // The location is "gb" already, but a host's choice ignores it and takes the first entry.
    EXPECT_EQ(SubscriptionQuery::getDialInNumber(s, true).id, "us1");
    EXPECT_EQ(SubscriptionQuery::getDialInNumber(s, false).id, "gb");
    // No toll number lies in "fr", so the participant keeps the first entry instead of getting
    // none.
    s->local_country_code = "fr";
    EXPECT_EQ(SubscriptionQuery::getDialInNumber(s, false).id, "us1");
    // With no toll numbers, getDialInNumber still returns a number, with its fields at their
    // defaults, while getDefaultTollNumber returns none. A caller that must detect the absence
    // needs the second.
    s->toll_numbers.clear();
    EXPECT_EQ(SubscriptionQuery::getDialInNumber(s, false).id, "");
    EXPECT_FALSE(SubscriptionQuery::getDefaultTollNumber(s));
}

TEST_F(SubscriptionQueryTest, ConferenceDialInNumberIsThePersonalNumberWhileItIsActive) {
    auto s = plan();
    // Each list holds one number named after its source, so the id tells which list the query
    // used.
    s->toll_numbers = {number("toll", 1, "us")};
    s->screen_sharing_numbers = {number("screen", 1, "us")};
    s->origination_numbers = {number("origin", 1, "us")};
    struct Case {
        const char* name;
        bool active;
        std::vector<std::string> products;
        bool withOrigination;
        std::string id;
    };
    // The last two rows test the limits of an active personal number: the screen sharing number is
    // used once there is no origination number, and without the softphone product neither list is
    // read, so the toll number returns.
    const std::vector<Case> cases{
        {"inactive", false, {"softphone"}, true, "toll"},
        {"active, softphone", true, {"softphone"}, true, "origin"},
        {"active, screen-sharing number second", true, {"softphone"}, false, "screen"},
        {"active, no softphone product", true, {"video"}, true, "toll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Changing the installed account is enough, since the query asks for the personal number
        // state on each call.
        account->personalNumber.active = c.active;
        s->products = c.products;
        // The plan is shared by the rows, so this clearing lasts for the rows after it. A new row
        // that needs the origination number has to stand before the first one without it, or fill
        // the list again.
        if (!c.withOrigination) s->origination_numbers.clear();
        EXPECT_EQ(SubscriptionQuery::getConferenceDialInNumber(s, true).id, c.id);
    }
    EXPECT_FALSE(SubscriptionQuery::getSubscriptionPersonalNumber(nullptr));
}

TEST_F(SubscriptionQueryTest, DialOutNeedsThePolicyAndALocationOfExactlyUs) {
    struct Case {
        std::string policy;
        bool isHost;
        std::string location;
        bool allowed;
    };
    // The refused rows each break one condition: the case of the location, the role under the
    // policy "host", a policy that allows nobody, and an empty location.
    const std::vector<Case> cases{
        {"all", false, "us", true},   {"all", true, "US", false},  {"host", true, "us", true},
        {"host", false, "us", false}, {"none", true, "us", false}, {"all", true, "", false},
    };
    for (const auto& c : cases) {
        // The rows have no name, so the trace is put together from the inputs, such as
        // "host/1/us".
        SCOPED_TRACE(c.policy + "/" + std::to_string(c.isHost) + "/" + c.location);
        auto s = plan();
        s->audio_attrs.conference_dialout_policy = c.policy;
        s->local_country_code = c.location;
        EXPECT_EQ(SubscriptionQuery::isDialoutAllowed(c.isHost, s), c.allowed);
    }
}

TEST_F(SubscriptionQueryTest, WaitingListAndTeamMembershipCompareUserIdsWithTheAccount) {
    // The account's plan is one side of the comparison with user "u1"; the plan built in the loop
    // is the other.
    account->subscription = plan();
    account->subscription->user_id = "u1";
    struct Case {
        const char* name;
        std::string lobby;
        std::string userId;
        bool host;
        bool participant;
        bool member;
    };
    // Host and participant differ just in the first row: the lobby is on, but a member of the team
    // passes it. Under "wait" membership is still reported and does not help. "Wait" in capitals
    // matches no mode and so behaves like a lobby that is off.
    const std::vector<Case> cases{
        {"team, same user", "team", "u1", true, false, true},
        {"team, no user", "team", "", true, true, false},
        {"team, other user", "team", "u2", true, true, false},
        {"wait", "wait", "u1", true, true, true},
        {"off", "off", "u1", false, false, true},
        {"Wait in capitals", "Wait", "", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = plan();
        s->audio_attrs.conference_lobby = c.lobby;
        s->user_id = c.userId;
        EXPECT_EQ(SubscriptionQuery::isWaitingListHost(s), c.host);
        EXPECT_EQ(SubscriptionQuery::isWaitingListParticipant(s), c.participant);
        EXPECT_EQ(SubscriptionQuery::isTeamMember(s), c.member);
    }
    // With both ids empty a plain comparison would find them equal, so this checks the test for
    // filled ids.
    account->subscription->user_id.clear();
    auto same = plan();
    EXPECT_FALSE(SubscriptionQuery::isTeamMember(same)) << "two empty user ids are no team";
}

TEST_F(SubscriptionQueryTest, TypedMeetingIdMatchesTheMeetingAddressOrAOneNumber) {
    auto s = plan();
    s->meeting_url = "room.42";
    s->one_numbers = {number("18005551234", 1, "us", "(800) 555-1234", "+1 800-555-1234")};
    // The helper has set the dial-in number to the id "18005551234". Replacing it makes the rows
    // with formatted texts succeed through the two formats and not through this field.
    s->one_numbers[0].dial_in_number = "99999";
    struct Case {
        std::string typed;
        bool matches;
    };
    // "room.42" matches before any phone parsing. "Room.42" fails that exact comparison and is
    // then tried as a phone number, which it is not.
    const std::vector<Case> cases{
        {"room.42", true},
        {"Room.42", false},
        {"+1 (800) 555-1234", true},    // the international form, with its plus
        {"(800) 555-1234", true},       // the in-country form, digits only
        {"8005551234", true},           // digits only
        {"99999", true},                // the dial-in number
        {"+44 (800) 555-1234", false},  // another country
        {"555", false},                 // too short to be a number
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(SubscriptionQuery::isSubscriptionMeetingIdOrOneNumber(s, c.typed), c.matches);
    }
    EXPECT_FALSE(SubscriptionQuery::isSubscriptionMeetingIdOrOneNumber(nullptr, "room.42"));
}

TEST_F(SubscriptionQueryTest, ProductAndCustomizationFlags) {
    struct Case {
        const char* name;
        std::vector<std::string> products;
        std::string softphone;
        std::string heartBadge;
        std::string sms;
        int level;
        bool freePlus;
        bool badge;
        const char* rate;
        bool smsEnabled;
    };
    // Text messages depend on the customization alone: the row without the softphone product still
    // has them enabled. "ON" and "on " with a trailing blank do not count as "on", and for the
    // same reason "ON" does not suppress the badge.
    const std::vector<Case> cases{
        {"no softphone", {"video"}, "domestic", "", "on", 1, false, false, "", true},
        {"domestic", {"softphone"}, "domestic", "", "", 3, false, false, "domestic", false},
        {"international", {"softphone"}, "international", "", "ON", 3, false, false, "international", false},
        {"free plus", {"softphone"}, "free+", "", "on ", 2, true, false, "free+", false},
        {"empty rate", {"softphone"}, "", "", "on", 2, false, false, "", true},
        {"pay what you can", {"pay_what_you_can"}, "", "", "", 1, false, true, "", false},
        {"badge suppressed", {"pay_what_you_can"}, "", "on", "", 1, false, false, "", false},
        {"badge suppressed in capitals", {"pay_what_you_can"}, "", "ON", "", 1, false, true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = plan();
        s->products = c.products;
        s->customizations.softphone = c.softphone;
        s->customizations.suppress_heart_badge = c.heartBadge;
        s->customizations.softphone_sms_enabled = c.sms;
        EXPECT_EQ(SubscriptionQuery::getSoftPhoneLevel(s), c.level);
        EXPECT_EQ(SubscriptionQuery::isSoftPhoneFreePlusEnabled(s), c.freePlus);
        EXPECT_EQ(SubscriptionQuery::isSupportBadgeVisible(s), c.badge);
        // The rate is the customization's only with the product; text messages need exactly "on".
        EXPECT_EQ(SubscriptionQuery::getSoftPhoneRate(s), c.rate);
        EXPECT_EQ(SubscriptionQuery::isSMSEnabled(s), c.smsEnabled);
    }
    // These queries accept a null plan. Others used in the loop, such as isSMSEnabled, read
    // through the pointer at once and must not be given null.
    EXPECT_EQ(SubscriptionQuery::getSoftPhoneLevel(nullptr), 1);
    EXPECT_FALSE(SubscriptionQuery::isSupportBadgeVisible(nullptr));
    EXPECT_FALSE(SubscriptionQuery::hasPWYC(nullptr));
    EXPECT_FALSE(SubscriptionQuery::hasSoftPhoneProduct(nullptr));
    EXPECT_EQ(SubscriptionQuery::getSoftPhoneRate(nullptr), "");
}

// Sets each flag to its matching value first, then changes little more than the case of the texts,
// which has to turn each answer to false.
TEST_F(SubscriptionQueryTest, AttributeFlagsCompareExactly) {
    auto s = plan();
    s->audio_attrs.chat = "text";
    s->audio_attrs.entry_and_exit_tone = "on";
    s->status = "suspended";
    s->resource_password_scope = {"meeting"};
    s->managed = true;
    s->user_id = "u";
    EXPECT_TRUE(SubscriptionQuery::hasChatProduct(s));
    EXPECT_TRUE(SubscriptionQuery::isEntryAndExitToneEnabled(s));
    EXPECT_TRUE(SubscriptionQuery::isSuspended(s));
    EXPECT_TRUE(SubscriptionQuery::hasMeetingPassword(s));
    EXPECT_TRUE(SubscriptionQuery::hasUser(s));
    s->audio_attrs.chat = "Off";
    s->audio_attrs.entry_and_exit_tone = "On";
    s->status = "Suspended";
    s->resource_password_scope = {"Meeting"};
    // The user id stays filled, so the false answer of hasUser below comes from this flag alone.
    s->managed = false;
    EXPECT_FALSE(SubscriptionQuery::hasChatProduct(s));
    EXPECT_FALSE(SubscriptionQuery::isEntryAndExitToneEnabled(s));
    EXPECT_FALSE(SubscriptionQuery::isSuspended(s));
    EXPECT_FALSE(SubscriptionQuery::hasMeetingPassword(s));
    EXPECT_FALSE(SubscriptionQuery::hasUser(s));
    EXPECT_EQ(SubscriptionQuery::getFullName(s), " ") << "both names empty";
    // The blank between the names is added even when one is missing, so the result ends in a
    // blank.
    s->first_name = "Ada";
    EXPECT_EQ(SubscriptionQuery::getFullName(s), "Ada ");
}

TEST_F(SubscriptionQueryTest, MyAccountSubscriptionIsTheAdhocOneWhileItIsLoaded) {
    auto mine = plan();
    mine->id = "acc";
    auto adhocPlan = plan();
    adhocPlan->id = "adhoc";
    auto adhoc = std::make_shared<Controllers::AdhocController>();
    // The controller exists from here on but has no plan yet, so the query goes on to the
    // account's plan.
    account->adhoc = adhoc;

    auto asked = plan();
    asked->id = "acc";
    // The account has no plan at this point either, and without anything to compare with the
    // answer is false.
    EXPECT_FALSE(SubscriptionQuery::isMyAccountSubscription(asked)) << "no reference";
    account->subscription = mine;
    EXPECT_TRUE(SubscriptionQuery::isMyAccountSubscription(asked));
    // From now on the loaded ad hoc plan is the one compared with, so "acc" stops matching
    // although it is still the id of the account's plan.
    adhoc->setSubscription(adhocPlan);
    EXPECT_FALSE(SubscriptionQuery::isMyAccountSubscription(asked));
    asked->id = "adhoc";
    EXPECT_TRUE(SubscriptionQuery::isMyAccountSubscription(asked));
}

TEST_F(SubscriptionQueryTest, MeetingSettingsChangeUnlessManagedAndLocked) {
    EXPECT_TRUE(SubscriptionQuery::isAbleToChangeMeetingSettings()) << "no subscription";
    account->subscription = plan();
    EXPECT_TRUE(SubscriptionQuery::isAbleToChangeMeetingSettings()) << "not managed";
    account->subscription->managed = true;
    EXPECT_TRUE(SubscriptionQuery::isAbleToChangeMeetingSettings()) << "change left out reads as true";
    // Managed together with a locked setting is the one combination that refuses the change; the
    // steps above each lack a part of it.
    account->subscription->managed_settings.audio_settings.change = false;
    EXPECT_FALSE(SubscriptionQuery::isAbleToChangeMeetingSettings());
}

// The fallback -9 is not the value of any text in the table, so a result of -9 shows that the text
// was rejected.
TEST(SubscriptionQueryNumbersTest, ValueFromStringTakesTheWholeTextWithinSigned32Bits) {
    struct Case {
        std::string text;
        int value;
    };
    // The limits are tested on both sides: 2147483647 is accepted and 2147483648 is not. The
    // lowest value is written as a subtraction because 2147483648 does not fit in a 32-bit int, so
    // the literal would take a wider type. The row of twenty nines exceeds even a 64-bit number
    // and is rejected through errno.
    const std::vector<Case> cases{
        {"44", 44},
        {"+7", 7},
        {"-12", -12},
        {"", -9},
        {"+", -9},
        {"1a", -9},
        {" 1", -9},
        {"2147483647", 2147483647},
        {"2147483648", -9},
        {"-2147483648", -2147483647 - 1},
        {"99999999999999999999", -9},
        {"0x10", -9},
        {"1.0", -9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SubscriptionQuery::valueFromString<int>(c.text, -9), c.value);
    }
}

}  // namespace
