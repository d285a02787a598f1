#include "cvn_webservices/rz/web/CVN/Servicesv3Adapter.h"

#include "RestTestSupport.h"

#include "cvn_common/Log/Logger.h"

#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using cvn::testing::RestHandlerSet;
using rz::web::CVN::Servicesv3Adapter;
using A = Servicesv3Adapter;
using H = RestHandlerSet;

using Servicesv3AdapterTest = cvn::testing::AdapterFixture<Servicesv3Adapter, 0>;
using cvn::testing::tokens;

struct Choice {
    std::string name;
    std::pair<std::string, std::string> cache;
    std::function<bool(A&, H)> call;
    // Empty: nothing is sent and the call answers false.
    std::string method;
    std::string path;
    std::string param;
    std::string value;
    std::pair<std::string, std::string> cacheAfter;
};

std::vector<Choice> choices(const std::string& imagePath) {
    using namespace rz::web;
    std::vector<Choice> out;
    auto add = [&](Choice c) { out.push_back(std::move(c)); };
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
             {"A", "R"}});
        auto empty = tokens<AuthorizationParameters>("", "");
        add({"authorize: the cache is not read",
             {"A", "R"},
             [empty](A& a, H h) { return a.authorize(empty, h); },
             "POST",
             "/api/v3/token",
             "grant_type",
             "authorization_code",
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
             {"A", "R"}});
        p.subscription_id = "";
        add({"subscription: e-mail and password",
             {"A", "R"},
             [p](A& a, H h) { return a.getSubscription(p, h); },
             "GET",
             "/api/v3/subscriptions/get_access_token",
             "email",
             "e@x.io",
             {"A", "R"}});
        p.password = "";
        add({"subscription: meeting id",
             {"A", "R"},
             [p](A& a, H h) { return a.getSubscription(p, h); },
             "GET",
             "/api/v3/subscriptions/by_meeting_id",
             "id",
             "room",
             {"A", "R"}});
        p.meeting_url = "";
        add({"subscription: dial-in number",
             {"A", "R"},
             [p](A& a, H h) { return a.getSubscription(p, h); },
             "GET",
             "/api/v3/subscriptions/by_dial_in_number",
             "dial_in_number",
             "+1555",
             {"A", "R"}});
        p.dialin_number = "";
        add({"subscription: by access token",
             {"A", "R"},
             [p](A& a, H h) { return a.getSubscription(p, h); },
             "GET",
             "/api/v3/subscriptions/current",
             "access_token",
             "A",
             {"A", "R"}});
        add({"subscription: nothing at all",
             {"", ""},
             [p](A& a, H h) { return a.getSubscription(p, h); },
             "",
             "",
             "",
             "",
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
             {"B", "S"}});
        p.conference_id = "";
        add({"conference list",
             {"A", "R"},
             [p](A& a, H h) { return a.getConference(p, h); },
             "GET",
             "/api/v3/subscriptions/42/conferences/",
             "access_token",
             "B",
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
             {"A", "R"}});
        p.password = "";
        add({"invitation by meeting URL",
             {"A", "R"},
             [p](A& a, H h) { return a.getInvitationText(p, h); },
             "GET",
             "/api/v3/subscriptions/by_meeting_url/room/invites/email_template",
             "restriction_sig",
             "",
             {"A", "R"}});
        p.meeting_url = "";
        add({"the subscription's invitation",
             {"A", "R"},
             [p](A& a, H h) { return a.getInvitationText(p, h); },
             "GET",
             "/api/v3/subscriptions/42/invites/email_template",
             "access_token",
             "A",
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
             {"A", "R"}});
        p.image_path = "";
        add({"wall update by an image that cannot be read",
             {"A", "R"},
             [p](A& a, H h) { return a.updateWall(p, h); },
             "",
             "",
             "",
             "",
             {"A", "R"}});
    }
    return out;
}

TEST_F(Servicesv3AdapterTest, ChoosesTheCallAndKeepsTheCache) {
    EXPECT_EQ(adapter.version(), Utils::Version(3, 0, 0));
    cvn::testing::TempFile image("png bytes", "wall.png");
    for (const Choice& c : choices(image.path())) {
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
        }
        EXPECT_EQ(cached(), c.cacheAfter);
    }
}

TEST_F(Servicesv3AdapterTest, OperationsNotOfferedAnswerFalse) {
    using namespace rz::web;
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
