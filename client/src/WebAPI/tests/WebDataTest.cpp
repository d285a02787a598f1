#include "WebAPI/Data/WebData.h"

#include "Deliver.h"

#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using cvn::testing::deliverInPlace;
using WebAPI::ApplicationError;
using WebAPI::Ok;
using WebAPI::ServerError;

TEST(SubscriptionTest, DefaultsAndLifeLines) {
    cvn::testing::LogCapture log;
    // The address as the log writes it, taken while the record lives.
    std::string address;
    {
        web::Subscription sub;
        std::ostringstream pointer;
        pointer << &sub;
        address = pointer.str();
        EXPECT_TRUE(sub.managed_settings.audio_settings.change);
        EXPECT_EQ(sub.customizations.softphone_callforwarding_schedule_start, -1);
        EXPECT_EQ(sub.customizations.softphone_callforwarding_schedule_end, -1);
        EXPECT_FALSE(sub.managed);
        EXPECT_FALSE(sub.enable_presence);
        EXPECT_TRUE(sub.id.empty() && sub.products.empty() && sub.audio_attrs.chat.empty());
        EXPECT_FALSE(sub.available_rates);
    }
    EXPECT_TRUE(log.contains(Log::EVT, "[task_ws] Created sub: " + address));
    EXPECT_TRUE(log.contains(Log::EVT, "[task_ws] Deleted sub: " + address));
}

TEST(SubscriptionTest, ReadsTheSubscriptionElement) {
    struct Case {
        const char* body;
        WebAPI::QueryResponseCode status;
        const char* check;
    };
    const Case cases[] = {
        {R"({"subscription":{"id":"s1","country_id":44,"toll_numbers":[{"country_id":44,"dial_in_number":"+1"}]}})", Ok,
         "country_id"},
        {R"({"subscription":{"products":["softphone","video"]}})", Ok, "products"},
        {R"({"subscription":{"products":"video","toll_numbers":null,"one_numbers":[]}})", Ok, "empty lists"},
        {R"({"subscription":{"id":"s"}})", Ok, "defaults kept"},
        {R"({"subscription":{"enable_presence":true,"enabled_rates":{"rates":[]}}})", Ok, "unmapped ignored"},
        {R"({"subscription":{"managed":"true"}})", ApplicationError, nullptr},
        {R"({"subscription":{"toll_numbers":[{"country_id":"44"}]}})", ApplicationError, nullptr},
        {R"({"subscription":null})", ServerError, nullptr},
        {R"({"other":{}})", ServerError, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto r = deliverInPlace<web::Subscription>(200, c.body, "subscription");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(bool(r.value), c.status == Ok);
        if (!r.value) continue;
        const web::Subscription& s = *r.value;
        const std::string check = c.check;
        if (check == "country_id") {
            EXPECT_EQ(s.country_id, "44");
            ASSERT_EQ(s.toll_numbers.size(), 1u);
            EXPECT_EQ(s.toll_numbers[0].country_id, 44);
            EXPECT_EQ(s.toll_numbers[0].dial_in_number, "+1");
        } else if (check == "products") {
            EXPECT_EQ(s.products, (std::vector<std::string>{"softphone", "video"}));
        } else if (check == "empty lists") {
            EXPECT_TRUE(s.products.empty() && s.toll_numbers.empty() && s.one_numbers.empty());
        } else if (check == "defaults kept") {
            EXPECT_TRUE(s.managed_settings.audio_settings.change);
            EXPECT_EQ(s.customizations.softphone_callforwarding_schedule_start, -1);
        } else if (check == "unmapped ignored") {
            EXPECT_FALSE(s.enable_presence);
            EXPECT_FALSE(s.enabled_rates);
        }
    }
}

TEST(SubscriptionTest, HasProductIsExact) {
    web::Subscription sub;
    EXPECT_FALSE(sub.hasProduct("video"));
    sub.products = {"Video", "video2", " video"};
    EXPECT_FALSE(sub.hasProduct("video"));
    sub.products.push_back("video");
    EXPECT_TRUE(sub.hasProduct("video"));
}

TEST(SubscriptionTest, ExternalFieldsAreSharedFromTheLoadedRecord) {
    auto loaded = std::make_shared<web::Subscription>();
    loaded->enable_presence = true;
    loaded->local_country_code = "us";
    loaded->available_rates = std::make_shared<web::Rates>();
    web::Subscription fresh;
    fresh.copyExternalFieldsFromAlreadyLoaded(nullptr);
    EXPECT_FALSE(fresh.enable_presence);
    fresh.copyExternalFieldsFromAlreadyLoaded(loaded);
    EXPECT_TRUE(fresh.enable_presence);
    EXPECT_EQ(fresh.local_country_code, "us");
    EXPECT_EQ(fresh.available_rates, loaded->available_rates);
    EXPECT_FALSE(fresh.enabled_rates);
}

TEST(SmallRecordsTest, TokensSignUpEquipmentAvatars) {
    const auto token =
        deliverInPlace<rz::web::AccessTokenCache>(200, R"({"access_token":"a","retcode":3})", nullptr, false);
    ASSERT_EQ(token.status, Ok);  // the token request ignores retcode
    EXPECT_EQ(token.value->access_token, "a");
    EXPECT_EQ(token.value->refresh_token, "");
    EXPECT_TRUE(token.value->use_cache);

    const auto signup = deliverInPlace<web::CreateSubscription>(200, R"({"access_token":"a","refresh_token":"r"})");
    ASSERT_EQ(signup.status, Ok);
    EXPECT_EQ(signup.value->refresh_token, "r");
    EXPECT_TRUE(signup.value->subscription.managed_settings.audio_settings.change);

    const auto equipment = deliverInPlace<web::Equipment>(200, R"({"equipment":{"sbc_url":5}})", "equipment");
    ASSERT_EQ(equipment.status, Ok);
    EXPECT_EQ(equipment.value->sbc_url, "5");
    EXPECT_EQ(deliverInPlace<web::Equipment>(200, R"({"equipment":{"sbc_url":null}})", "equipment").value->sbc_url, "");

    const auto avatars =
        deliverInPlace<web::SubscriptionsAvatars>(200, R"({"subscriptions":[{"id":"7","avatar":"a"}]})");
    ASSERT_EQ(avatars.status, Ok);
    ASSERT_EQ(avatars.value->subscriptions.size(), 1u);
    EXPECT_FALSE(avatars.value->subscriptions[0].show_heart_badge);
    EXPECT_EQ(
        deliverInPlace<web::SubscriptionsAvatars>(200, R"({"subscriptions":[{"show_heart_badge":"yes"}]})").status,
        ApplicationError);
    EXPECT_EQ(deliverInPlace<web::PhoneNumberBinding>(200, R"({"redirect_did":"+15551234"})").value->redirect_did,
              "+15551234");
}

TEST(SmallRecordsTest, UserSharedConfigAndInvitationRecords) {
    struct Case {
        const char* body;
        const char* root;
        WebAPI::QueryResponseCode status;
    };
    const Case users[] = {
        {R"({"user":{"id":"u","enable_presence":true}})", "user", Ok},
        {R"({"user":{"id":-1}})", "user", ApplicationError},
        {R"({"user":{"enable_presence":"true"}})", "user", ApplicationError},
        {R"({"user":null})", "user", ServerError},
    };
    for (const auto& c : users) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(deliverInPlace<web::User>(200, c.body, c.root).status, c.status);
    }
    const Case configs[] = {
        {R"({"shared_config":{"v4":{"expires_in":3600,"access_token":"a"},"no_conference":"true"}})", "shared_config",
         Ok},
        {R"({"shared_config":{"v4":{"expires_in":2147483648}}})", "shared_config", ApplicationError},
        {R"({"shared_config":{"v4":{"expires_in":3600.5}}})", "shared_config", ApplicationError},
        {R"({"shared_config":{"v4":{"expires_in":"3600"}}})", "shared_config", ApplicationError},
        {R"({"shared_config":{"no_conference":true}})", "shared_config", ApplicationError},
        {R"({"shared_config":{"v4":null}})", "shared_config", Ok},
    };
    for (const auto& c : configs) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(deliverInPlace<web::SharedConfig>(200, c.body, c.root).status, c.status);
    }
    const auto config = deliverInPlace<web::SharedConfig>(200, configs[0].body, "shared_config");
    EXPECT_EQ(config.value->v4.expires_in, 3600);
    EXPECT_EQ(config.value->v4.access_token, "a");
    EXPECT_EQ(config.value->no_conference, "true");

    EXPECT_EQ(deliverInPlace<web::CountryCode>(200, R"({"Country_Code":"de"})").value->country_code, "");
    EXPECT_EQ(deliverInPlace<web::CheckPassword>(200, "{}").value->error, "");
    EXPECT_EQ(deliverInPlace<web::SendInvitationResult>(200, R"({"rejected_list":["a"]})").status, ApplicationError);
    EXPECT_EQ(deliverInPlace<web::SendInvitationResult>(200, R"({"rejected_list":"a@b"})").value->rejected_list, "a@b");
}

TEST(SmallRecordsTest, SoftphoneCountriesAndRecordings) {
    const auto both = deliverInPlace<web::SoftphoneCountries>(
        200, R"({"domestic":[{"country":{"id":1,"name":"US","code":"us"},"type":"t"},null],"international":"x"})");
    ASSERT_EQ(both.status, Ok);
    ASSERT_EQ(both.value->domestic.size(), 2u);
    EXPECT_EQ(both.value->domestic[0].country.id, 1);
    EXPECT_EQ(both.value->domestic[0].country.code, "us");
    EXPECT_EQ(both.value->domestic[1].country.id, 0);
    EXPECT_TRUE(both.value->international.empty());
    for (const char* id : {"\"1\"", "1.5", "4294967296"}) {
        SCOPED_TRACE(id);
        const std::string body = std::string(R"({"international":[{"country":{"id":)") + id + "}}]}";
        EXPECT_EQ(deliverInPlace<web::SoftphoneCountries>(200, body).status, ApplicationError);
    }
    const auto recording = deliverInPlace<web::Recording>(
        200, R"({"recording":{"id":123,"resource_password_required":null}})", "recording");
    ASSERT_EQ(recording.status, Ok);
    EXPECT_EQ(recording.value->id, "123");
    EXPECT_EQ(
        deliverInPlace<web::Recording>(200, R"({"recording":{"resource_password_required":"false"}})", "recording")
            .status,
        ApplicationError);
}

TEST(RatesTest, NumbersListsAndAttributes) {
    struct Case {
        const char* body;
        WebAPI::QueryResponseCode status;
    };
    const Case cases[] = {
        {R"({"rates":[{"id":7,"recurrent_fee":9.99}]})", Ok},
        {R"({"rates":[{"recurrent_fee":10}]})", ApplicationError},
        {R"({"rates":[{"recurrent_fee":5.0}]})", Ok},
        {R"({"rates":[{"recurrent_fee":1e39}]})", ApplicationError},
        {R"({"rates":[{"id":"7"}]})", ApplicationError},
        {R"({"rates":[{"description":12}]})", Ok},
        {R"({"rates":[{"rates":[1,null,3]}]})", Ok},
        {R"({"rates":[{"attributes":null}]})", Ok},
        {R"({"rates":"none"})", Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(deliverInPlace<web::Rates>(200, c.body).status, c.status);
    }
    const auto rates = deliverInPlace<web::Rates>(
        200, R"({"rates":[{"id":7,"recurrent_fee":9.99,"rates":[1,null,3],"attributes":{"bundle":"free_larpu"}},{}]})");
    ASSERT_EQ(rates.value->rates.size(), 2u);
    const web::Rate& first = rates.value->rates[0];
    EXPECT_EQ(first.id, 7);
    EXPECT_FLOAT_EQ(first.recurrent_fee, 9.99f);
    EXPECT_EQ(first.rates, (std::vector<int>{1, 0, 3}));
    EXPECT_EQ(first.attributes.bundle, "free_larpu");
    EXPECT_EQ(rates.value->rates[1].id, 0);

    const auto refs = deliverInPlace<web::AdhocReferenceList>(
        200, R"({"ad_hoc_references":[{"created_date":5,"meeting_url":"m"},{"meeting_url":"n"}]})");
    ASSERT_EQ(refs.value->ad_hoc_references.size(), 2u);
    EXPECT_EQ(refs.value->ad_hoc_references[1].created_date, 0);
    EXPECT_EQ(deliverInPlace<web::AdhocReference>(200, R"({"meeting_url":"m"})", "ad_hoc_reference").status,
              ServerError);
}

TEST(FileResourceTest, ReadsFilesAndLists) {
    const auto file = deliverInPlace<web::FileResource>(
        200, R"({"file":{"id":12345,"size":100,"pages":[{"idx":1},{"name":"two"}],"media":{"video":true}}})", "file");
    ASSERT_EQ(file.status, Ok);
    EXPECT_EQ(file.value->id, "12345");
    EXPECT_EQ(file.value->size, 100);
    ASSERT_EQ(file.value->pages.size(), 2u);
    EXPECT_EQ(file.value->pages[1].idx, 0);
    EXPECT_TRUE(file.value->media.video);
    for (const char* body : {R"({"file":{"size":3000000000}})", R"({"file":{"conversion_progress":50.5}})",
                             R"({"file":{"media":{"video":1}}})"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(deliverInPlace<web::FileResource>(200, body, "file").status, ApplicationError);
    }
    for (const char* body : {R"({"files":[],"meta":{"total":0}})", R"({"files":null})", R"({"files":{"id":"a"}})"}) {
        SCOPED_TRACE(body);
        const auto list = deliverInPlace<web::FileResourceList>(200, body);
        ASSERT_EQ(list.status, Ok);
        EXPECT_TRUE(list.value->files.empty());
        EXPECT_EQ(list.value->meta.total, 0);
    }
    EXPECT_EQ(deliverInPlace<web::FileResourceDelete>(200, "{}").value->retcode, 0);
    EXPECT_EQ(deliverInPlace<web::FileResourceDelete>(200, R"({"retcode":1})").status, WebAPI::NotFound);
}

TEST(FileResourceTest, CopyMoveAndSelfAssignment) {
    web::FileResource a;
    a.id = "f";
    a.size = 3;
    a.owner = "me";
    a.resource_password_required = true;
    a.pages.push_back({1, "p", "i", "t", "x"});
    a.media.audio = true;

    web::FileResource copy(a);
    EXPECT_EQ(copy.owner, "me");
    EXPECT_TRUE(copy.resource_password_required);
    ASSERT_EQ(copy.pages.size(), 1u);
    EXPECT_EQ(copy.pages[0].image_url_internal, "x");

    web::FileResource& self = copy;
    copy = self;
    EXPECT_EQ(copy.id, "f");
    EXPECT_EQ(copy.pages.size(), 1u);

    web::FileResource moved;
    moved = std::move(copy);
    EXPECT_EQ(moved.id, "f");
    EXPECT_EQ(moved.owner, "me");
    EXPECT_TRUE(copy.id.empty());  // NOLINT(bugprone-use-after-move): the source's state is the point
    EXPECT_TRUE(copy.owner.empty());
    EXPECT_TRUE(copy.pages.empty());
    EXPECT_EQ(copy.size, 3);
    EXPECT_TRUE(copy.media.audio);
    EXPECT_TRUE(copy.resource_password_required);

    web::FileResource constructed(std::move(moved));
    EXPECT_EQ(constructed.pages.size(), 1u);
    EXPECT_TRUE(moved.pages.empty());  // NOLINT(bugprone-use-after-move)
}

}  // namespace
