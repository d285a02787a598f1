#include "cvn_webservices/rz/web/CVN/Servicesv3Adapter.h"
#include "cvn_webservices/rz/web/CVN/Servicesv4Adapter.h"

#include "RestTestSupport.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_webservices/SHA256.h"

#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using cvn::testing::RestHandlerSet;
using rz::web::CVN::Servicesv3Adapter;
using rz::web::CVN::Servicesv4Adapter;
using H = RestHandlerSet;

using cvn::testing::tokens;

// An operation's record and the request it must choose, for one generation of the adapter.
template <class A>
struct Choice {
    std::string name;
    // The cache before the call.
    std::pair<std::string, std::string> cache;
    std::function<bool(A&, H)> call;
    // Empty: nothing is sent and the call answers false.
    std::string method;
    std::string path;
    // A parameter that tells the choice, and its value.
    std::string param;
    std::string value;
    // The Authorization header sent (empty: none); not looked at when absent.
    std::optional<std::string> authorization;
    std::pair<std::string, std::string> cacheAfter;
};

std::vector<Choice<Servicesv3Adapter>> choicesV3(const std::string& imagePath) {
    using A = Servicesv3Adapter;
    using namespace rz::web;
    std::vector<Choice<A>> out;
    auto add = [&](Choice<A> c) { out.push_back(std::move(c)); };
    {
        auto p = tokens<AuthorizationParameters>("", "R1");
        p.username = "u";
        p.password = "pw";
        add({"authorize: e-mail and password first",
             {"A", "R"},
             [p](A& a, H h) { return a.authorize(p, h); },
             "GET",
             "/api/v3/subscriptions/get_access_token",
             "email",
             "u",
             std::nullopt,
             {"A", "R"}});
        p.password = "";
        p.code = "C";
        add({"authorize: refresh before code",
             {"A", "R"},
             [p](A& a, H h) { return a.authorize(p, h); },
             "POST",
             "/api/v3/token",
             "refresh_token",
             "R1",
             std::nullopt,
             {"A", "R"}});
        auto empty = tokens<AuthorizationParameters>("", "");
        add({"authorize: the cache is not read",
             {"A", "R"},
             [empty](A& a, H h) { return a.authorize(empty, h); },
             "POST",
             "/api/v3/token",
             "grant_type",
             "authorization_code",
             std::nullopt,
             {"A", "R"}});
    }
    {
        auto p = tokens<SubscriptionParameters>("", "");
        p.subscription_id = "42";
        p.email = "e@x.io";
        p.password = "pw";
        p.meeting_url = "room";
        p.dialin_number = "+1555";
        add({"subscription: by id first, cached token",
             {"A", "R"},
             [p](A& a, H h) { return a.getSubscription(p, h); },
             "GET",
             "/api/v3/subscriptions/42",
             "access_token",
             "A",
             std::nullopt,
             {"A", "R"}});
        p.subscription_id = "";
        add({"subscription: e-mail and password",
             {"A", "R"},
             [p](A& a, H h) { return a.getSubscription(p, h); },
             "GET",
             "/api/v3/subscriptions/get_access_token",
             "email",
             "e@x.io",
             std::nullopt,
             {"A", "R"}});
        p.password = "";
        add({"subscription: meeting id",
             {"A", "R"},
             [p](A& a, H h) { return a.getSubscription(p, h); },
             "GET",
             "/api/v3/subscriptions/by_meeting_id",
             "id",
             "room",
             std::nullopt,
             {"A", "R"}});
        p.meeting_url = "";
        add({"subscription: dial-in number",
             {"A", "R"},
             [p](A& a, H h) { return a.getSubscription(p, h); },
             "GET",
             "/api/v3/subscriptions/by_dial_in_number",
             "dial_in_number",
             "+1555",
             std::nullopt,
             {"A", "R"}});
        p.dialin_number = "";
        add({"subscription: by access token",
             {"A", "R"},
             [p](A& a, H h) { return a.getSubscription(p, h); },
             "GET",
             "/api/v3/subscriptions/current",
             "access_token",
             "A",
             std::nullopt,
             {"A", "R"}});
        add({"subscription: nothing at all",
             {"", ""},
             [p](A& a, H h) { return a.getSubscription(p, h); },
             "",
             "",
             "",
             "",
             std::nullopt,
             {"", ""}});
    }
    {
        auto p = tokens<ConferenceParameters>("B", "S");
        p.subscription_id = "42";
        p.conference_id = "c1";
        add({"conference",
             {"A", "R"},
             [p](A& a, H h) { return a.getConference(p, h); },
             "GET",
             "/api/v3/subscriptions/42/conferences/c1",
             "access_token",
             "B",
             std::nullopt,
             {"B", "S"}});
        p.conference_id = "";
        add({"conference list",
             {"A", "R"},
             [p](A& a, H h) { return a.getConference(p, h); },
             "GET",
             "/api/v3/subscriptions/42/conferences/",
             "access_token",
             "B",
             std::nullopt,
             {"B", "S"}});
    }
    {
        auto p = tokens<EquipmentParameters>("B", "S");
        p.equipment_id = "E1";
        p.phone_number = "+1555";
        add({"equipment, not guarded",
             {"A", "R"},
             [p](A& a, H h) { return a.getEquipment(p, h); },
             "GET",
             "/api/v3/equipment/+1555",
             "phonenumber_id",
             "E1",
             std::nullopt,
             {"A", "R"}});
    }
    {
        auto p = tokens<WallParameters>("", "");
        p.subscription_id = "42";
        p.password = "pw";
        add({"wall, not guarded: no token",
             {"A", "R"},
             [p](A& a, H h) { return a.getWall(p, h); },
             "GET",
             "/api/v3/walls/42",
             "access_token",
             "",
             std::nullopt,
             {"A", "R"}});
    }
    {
        auto p = tokens<InvitationParameters>("", "");
        p.subscription_id = "42";
        p.meeting_url = "room";
        p.password = "pw";
        add({"invitation by meeting URL and password",
             {"A", "R"},
             [p](A& a, H h) { return a.getInvitationText(p, h); },
             "GET",
             "/api/v3/subscriptions/by_meeting_url/room/invites/email_template",
             "access_token",
             "",
             std::nullopt,
             {"A", "R"}});
        p.password = "";
        add({"invitation by meeting URL",
             {"A", "R"},
             [p](A& a, H h) { return a.getInvitationText(p, h); },
             "GET",
             "/api/v3/subscriptions/by_meeting_url/room/invites/email_template",
             "restriction_sig",
             "",
             std::nullopt,
             {"A", "R"}});
        p.meeting_url = "";
        add({"the subscription's invitation",
             {"A", "R"},
             [p](A& a, H h) { return a.getInvitationText(p, h); },
             "GET",
             "/api/v3/subscriptions/42/invites/email_template",
             "access_token",
             "A",
             std::nullopt,
             {"A", "R"}});
    }
    {
        auto p = tokens<PhoneNumberBindingParameters>("B", "");
        p.subscription_id = "42";
        p.npa = "212";
        add({"binding",
             {"A", "R"},
             [p](A& a, H h) { return a.bindPhoneNumber(p, h); },
             "POST",
             "/api/v3/phonenumbers/binding",
             "access_token",
             "B",
             std::nullopt,
             {"B", "R"}});
    }
    {
        auto p = tokens<UpdateWallParameters>("B", "");
        p.subscription_id = "42";
        p.body = R"({"t":1})";
        add({"wall update by body",
             {"A", "R"},
             [p](A& a, H h) { return a.updateWall(p, h); },
             "PATCH",
             "/api/v3/walls/42",
             "access_token",
             "B",
             std::nullopt,
             {"A", "R"}});
        p.image = "png";
        p.image_path = imagePath;
        add({"wall update by image",
             {"A", "R"},
             [p](A& a, H h) { return a.updateWall(p, h); },
             "PATCH",
             "/api/v3/walls/42/update_image",
             "access_token",
             "B",
             std::nullopt,
             {"A", "R"}});
        p.image_path = "";
        add({"wall update by an image that cannot be read",
             {"A", "R"},
             [p](A& a, H h) { return a.updateWall(p, h); },
             "",
             "",
             "",
             "",
             std::nullopt,
             {"A", "R"}});
    }
    return out;
}

std::vector<Choice<Servicesv4Adapter>> choicesV4() {
    using A = Servicesv4Adapter;
    using namespace rz::web;
    std::vector<Choice<A>> out;
    auto add = [&](Choice<A> c) { out.push_back(std::move(c)); };
    {
        auto p = tokens<AuthorizationParameters>("", "");
        p.username = "u";
        p.password = "pw";
        p.code = "C";
        p.redirect_uri = "r";
        add({"authorize: password first",
             {"A", "R"},
             [p](A& a, H h) { return a.authorize(p, h); },
             "POST",
             "/api/v4/token",
             "grant_type",
             "password",
             "",
             {"A", "R"}});
        p.password = "";
        add({"authorize: code next",
             {"", ""},
             [p](A& a, H h) { return a.authorize(p, h); },
             "POST",
             "/api/v4/token",
             "grant_type",
             "authorization_code",
             "",
             {"", ""}});
        p.code = "";
        add({"authorize: cached refresh token",
             {"A", "R"},
             [p](A& a, H h) { return a.authorize(p, h); },
             "POST",
             "/api/v4/token",
             "refresh_token",
             "R",
             "",
             {"A", "R"}});
        add({"authorize: nothing usable",
             {"", ""},
             [p](A& a, H h) { return a.authorize(p, h); },
             "",
             "",
             "",
             "",
             "",
             {"", ""}});
        auto given = tokens<AuthorizationParameters>("", "R2");
        add({"authorize: given refresh token",
             {"", ""},
             [given](A& a, H h) { return a.authorize(given, h); },
             "POST",
             "/api/v4/token",
             "refresh_token",
             "R2",
             "",
             {"", "R2"}});
    }
    {
        auto p = tokens<SubscriptionParameters>("", "");
        p.meeting_url = "room";
        p.dialin_number = "+1555";
        add({"subscription: meeting URL first",
             {"A", "R"},
             [p](A& a, H h) { return a.getSubscription(p, h); },
             "GET",
             "/api/v4/meeting_url/room/subscription",
             "",
             "",
             "",
             {"A", "R"}});
        p.meeting_url = "";
        add({"subscription: dial-in number",
             {"", ""},
             [p](A& a, H h) { return a.getSubscription(p, h); },
             "GET",
             "/api/v4/dial_in_number/+1555/subscription",
             "access_code",
             "",
             "",
             {"", ""}});
        p.dialin_number = "";
        add({"subscription: the user's, cached token",
             {"A", "R"},
             [p](A& a, H h) { return a.getSubscription(p, h); },
             "GET",
             "/api/v4/subscription",
             "",
             "",
             "Bearer A",
             {"A", "R"}});
        auto mine = tokens<SubscriptionParameters>("B", "");
        add({"subscription: given token without refresh token",
             {"A", "R"},
             [mine](A& a, H h) { return a.getSubscription(mine, h); },
             "GET",
             "/api/v4/subscription",
             "",
             "",
             "Bearer B",
             {"B", "R"}});
        auto uncached = tokens<SubscriptionParameters>("", "");
        uncached.use_cache = false;
        add({"subscription: cache not used",
             {"A", "R"},
             [uncached](A& a, H h) { return a.getSubscription(uncached, h); },
             "GET",
             "/api/v4/subscription",
             "",
             "",
             "",  // no token: no Authorization line
             {"A", "R"}});
    }
    {
        auto p = tokens<ConferenceParameters>("B", "S");
        p.conference_id = "c1";
        add({"conference by id",
             {"", ""},
             [p](A& a, H h) { return a.getConference(p, h); },
             "GET",
             "/api/v4/conferences/c1",
             "",
             "",
             "Bearer B",
             {"B", "S"}});
        p.conference_id = "";
        add({"conference list",
             {"", ""},
             [p](A& a, H h) { return a.getConference(p, h); },
             "GET",
             "/api/v4/conferences/",
             "limit",
             "10",
             "",
             {"B", "S"}});
    }
    {
        auto p = tokens<EquipmentParameters>("", "");
        p.equipment_id = "E1";
        p.phone_number = "+1555";
        add({"equipment by id first",
             {"A", "R"},
             [p](A& a, H h) { return a.getEquipment(p, h); },
             "GET",
             "/api/v4/phone_numbers/E1/equipment",
             "",
             "",
             "",
             {"A", "R"}});
        p.equipment_id = "";
        add({"equipment by number",
             {"A", "R"},
             [p](A& a, H h) { return a.getEquipment(p, h); },
             "GET",
             "/api/v4/equipment/+1555",
             "",
             "",
             "",
             {"A", "R"}});
        p.phone_number = "";
        add({"all equipment",
             {"A", "R"},
             [p](A& a, H h) { return a.getEquipment(p, h); },
             "GET",
             "/api/v4/equipment/",
             "",
             "",
             "",
             {"A", "R"}});
    }
    {
        auto p = tokens<WallParameters>("", "");
        p.subscription_id = "42";
        p.meeting_url = "room";
        p.password = "pw";
        add({"wall by subscription first",
             {"A", "R"},
             [p](A& a, H h) { return a.getWall(p, h); },
             "GET",
             "/api/v4/subscriptions/42/wall/",
             "resource_signature",
             sha256("pw"),
             "",
             {"A", "R"}});
        p.subscription_id = "";
        add({"wall by meeting URL",
             {"A", "R"},
             [p](A& a, H h) { return a.getWall(p, h); },
             "GET",
             "/api/v4/meeting_url/room/wall/",
             "resource_signature",
             sha256("pw"),
             "",
             {"A", "R"}});
        p.meeting_url = "";
        add({"the user's wall",
             {"A", "R"},
             [p](A& a, H h) { return a.getWall(p, h); },
             "GET",
             "/api/v4/wall",
             "resource_signature",
             sha256("pw"),
             "Bearer A",
             {"A", "R"}});
    }
    {
        auto p = tokens<InvitationParameters>("", "");
        p.meeting_url = "room";
        p.locale = "fr";
        add({"invitation by meeting URL, not guarded",
             {"A", "R"},
             [p](A& a, H h) { return a.getInvitationText(p, h); },
             "GET",
             "/api/v4/meeting_url/room/invites/email_template",
             "locale",
             "fr",
             "",
             {"A", "R"}});
        p.meeting_url = "";
        add({"the user's invitation, empty token kept",
             {"A", "R"},
             [p](A& a, H h) { return a.getInvitationText(p, h); },
             "GET",
             "/api/v4/invites/email_template",
             "locale",
             "fr",
             "",  // no token: no Authorization line
             {"A", "R"}});
    }
    {
        auto p = tokens<PhoneNumberBindingParameters>("B", "");
        p.subscription_id = "42";
        p.npa = "212";
        p.guid = "g";
        add({"binding for a subscription",
             {"A", "R"},
             [p](A& a, H h) { return a.bindPhoneNumber(p, h); },
             "POST",
             "/api/v4/subscriptions/42/phone_numbers/binding",
             "",
             "",
             "Bearer B",
             {"B", "R"}});
        p.subscription_id = "";
        add({"binding without subscription",
             {"A", "R"},
             [p](A& a, H h) { return a.bindPhoneNumber(p, h); },
             "POST",
             "/api/v4/phone_numbers/binding",
             "",
             "",
             "",
             {"B", "R"}});
    }
    {
        auto p = tokens<UpdateWallParameters>("", "");
        p.body = R"({"t":1})";
        p.image = "img";
        add({"wall update sends the body",
             {"A", "R"},
             [p](A& a, H h) { return a.updateWall(p, h); },
             "PATCH",
             "/api/v4/wall",
             "",
             "",
             "Bearer A",
             {"A", "R"}});
    }
    {
        auto p = tokens<SendInvitationParameters>("X", "");
        p.bearer_token = "BT";
        p.emails = "e@x.io";
        add({"invitation goes with its bearer token",
             {"A", "R"},
             [p](A& a, H h) { return a.sendInvitation(p, h); },
             "POST",
             "/api/v4/invites",
             "emails",
             "e@x.io",
             "Bearer BT",
             {"X", "R"}});
    }
    {
        auto p = tokens<VotingParameters>("", "");
        add({"vote of 0 sends no parameters",
             {"A", "R"},
             [p](A& a, H h) { return a.sendUserVote(p, h); },
             "GET",
             "/api/v4/votes",
             "",
             "",
             "",
             {"A", "R"}});
    }
    {
        auto p = tokens<FileResourceDeleteParameters>("", "");
        add({"empty file id",
             {"A", "R"},
             [p](A& a, H h) { return a.deleteFile(p, h); },
             "",
             "",
             "",
             "",
             "",
             {"A", "R"}});
    }
    return out;
}

// What a generation is tested with: the fake service's API version, the adapter's version and its choices.
template <class Adapter>
struct Generation;

template <>
struct Generation<Servicesv3Adapter> {
    static constexpr int kApi = 0;
    static constexpr int kMajor = 3;
    static std::vector<Choice<Servicesv3Adapter>> choices(const std::string& imagePath) { return choicesV3(imagePath); }
};

template <>
struct Generation<Servicesv4Adapter> {
    static constexpr int kApi = 1;
    static constexpr int kMajor = 4;
    static std::vector<Choice<Servicesv4Adapter>> choices(const std::string&) { return choicesV4(); }
};

template <class Adapter>
class ServicesAdapterTest : public cvn::testing::AdapterFixture<Adapter, Generation<Adapter>::kApi> {};

using Generations = ::testing::Types<Servicesv3Adapter, Servicesv4Adapter>;
TYPED_TEST_SUITE(ServicesAdapterTest, Generations);

TYPED_TEST(ServicesAdapterTest, ChoosesTheCallAndKeepsTheCache) {
    EXPECT_EQ(this->adapter.version(), Utils::Version(Generation<TypeParam>::kMajor, 0, 0));
    cvn::testing::TempFile image("png bytes", "wall.png");
    for (const auto& c : Generation<TypeParam>::choices(image.path())) {
        SCOPED_TRACE(c.name);
        this->seed(c.cache.first, c.cache.second);
        if (c.method.empty()) {
            this->refused([&](H h) { return c.call(this->adapter, h); });
        } else {
            const auto call = this->sent([&](H h) { return c.call(this->adapter, h); });
            ASSERT_TRUE(call);
            EXPECT_EQ(call->method, c.method);
            EXPECT_EQ(call->path, c.path);
            if (!c.param.empty()) {
                EXPECT_EQ(call->param(c.param), c.value);
            }
            if (c.authorization && c.authorization->empty()) {
                EXPECT_EQ(call->http.headerCount("Authorization"), 0u);
            } else if (c.authorization) {
                EXPECT_EQ(call->http.header("Authorization"), *c.authorization);
            }
        }
        EXPECT_EQ(this->cached(), c.cacheAfter);
    }
}

using Servicesv3AdapterTest = cvn::testing::AdapterFixture<Servicesv3Adapter, 0>;

TEST_F(Servicesv3AdapterTest, OperationsNotOfferedAnswerFalse) {
    using namespace rz::web;
    using A = Servicesv3Adapter;
    struct Case {
        const char* name;
        std::function<bool(A&, H)> call;
        // The operation ends in the client's error (logged), its record's pair still written back.
        bool unimplemented;
    };
    const auto withPair = [](auto record) {
        record.access_token = "B";
        record.refresh_token = "S";
        return record;
    };
    const Case cases[] = {
        {"upgrade", [&](A& a, H h) { return a.upgrade(withPair(AccessTokenUpgradeParameters{}), h); }, false},
        {"signup", [](A& a, H h) { return a.signup({}, h); }, false},
        {"sendUserVote", [&](A& a, H h) { return a.sendUserVote(withPair(VotingParameters{}), h); }, false},
        {"sendValidationEmail",
         [&](A& a, H h) { return a.sendValidationEmail(withPair(ValidationEmailParameters{}), h); }, false},
        {"uploadFile", [&](A& a, H h) { return a.uploadFile(withPair(FileResourceUploadParameters{}), h); }, false},
        {"filesList", [&](A& a, H h) { return a.filesList(withPair(FileResourceListParameters{}), h); }, false},
        {"deleteFile", [&](A& a, H h) { return a.deleteFile(withPair(FileResourceDeleteParameters{}), h); }, false},
        {"getFile", [&](A& a, H h) { return a.getFile(withPair(FileResourceGetParameters{}), h); }, false},
        {"updateFile", [&](A& a, H h) { return a.updateFile(withPair(FileResourceUpdateParameters{}), h); }, false},
        {"getContacts", [&](A& a, H h) { return a.getContacts(withPair(ContactsParameters{}), h); }, true},
        {"getContactsVersion", [&](A& a, H h) { return a.getContactsVersion(withPair(ContactsParameters{}), h); },
         true},
        {"getBlockedContacts", [&](A& a, H h) { return a.getBlockedContacts(withPair(ContactsParameters{}), h); },
         true},
        {"blockContact", [&](A& a, H h) { return a.blockContact(withPair(BlockContactParameters{}), h); }, true},
        {"blockNumber", [&](A& a, H h) { return a.blockNumber(withPair(BlockNumberParameters{}), h); }, true},
        {"updateContactPhoneNumber",
         [&](A& a, H h) { return a.updateContactPhoneNumber(withPair(ContactPhoneNumberParameters{}), h); }, true},
        {"getAvailableRates", [&](A& a, H h) { return a.getAvailableRates(withPair(RatesParameters{}), h); }, true},
        {"getEnabledRates", [&](A& a, H h) { return a.getEnabledRates(withPair(RatesParameters{}), h); }, true},
        {"getAdHocSubscription",
         [&](A& a, H h) { return a.getAdHocSubscription(withPair(GetAdHocSubscriptionParameters{}), h); }, true},
        {"getAdHocReferences", [&](A& a, H h) { return a.getAdHocReferences(withPair(GetAdHocRefParameters{}), h); },
         true},
        {"generateAdHocReferences",
         [&](A& a, H h) { return a.generateAdHocReferences(withPair(GenerateAdHocRefParameters{}), h); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seed("A", "R");
        cvn::testing::LogCapture log;
        refused([&](H h) { return c.call(adapter, h); });
        EXPECT_EQ(log.contains(Log::WRN, std::string("[api][cvn] ") + c.name + ": not implemented"), c.unimplemented);
        EXPECT_EQ(cached(), c.unimplemented ? std::make_pair(std::string("B"), std::string("S"))
                                            : std::make_pair(std::string("A"), std::string("R")));
    }
}

}  // namespace
