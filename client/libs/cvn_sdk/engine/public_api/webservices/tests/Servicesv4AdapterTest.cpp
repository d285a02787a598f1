#include "cvn_webservices/rz/web/CVN/Servicesv4Adapter.h"

#include "RestTestSupport.h"

#include "cvn_webservices/SHA256.h"

#include <gtest/gtest.h>

namespace {

using cvn::testing::RestHandlerSet;
using rz::web::CVN::Servicesv4Adapter;
using A = Servicesv4Adapter;
using H = RestHandlerSet;

using Servicesv4AdapterTest = cvn::testing::AdapterFixture<Servicesv4Adapter, 1>;
using cvn::testing::tokens;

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
    std::string authorization;
    std::pair<std::string, std::string> cacheAfter;
};

std::vector<Choice> choices() {
    using namespace rz::web;
    std::vector<Choice> out;
    auto add = [&](Choice c) { out.push_back(std::move(c)); };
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

TEST_F(Servicesv4AdapterTest, ChoosesTheCallAndKeepsTheCache) {
    EXPECT_EQ(adapter.version(), Utils::Version(4, 0, 0));
    for (const Choice& c : choices()) {
        SCOPED_TRACE(c.name);
        seed(c.cache.first, c.cache.second);
        if (c.method.empty()) {
            refused([&](H h) { return c.call(adapter, h); });
        } else {
            const auto call = sent([&](H h) { return c.call(adapter, h); });
            ASSERT_TRUE(call);
            EXPECT_EQ(call->method, c.method);
            EXPECT_EQ(call->path, c.path);
            if (!c.param.empty()) {
                EXPECT_EQ(call->param(c.param), c.value);
            }
            if (c.authorization.empty()) {
                EXPECT_EQ(call->http.headerCount("Authorization"), 0u);
            } else {
                EXPECT_EQ(call->http.header("Authorization"), c.authorization);
            }
        }
        EXPECT_EQ(cached(), c.cacheAfter);
    }
}

}  // namespace
