#include "ProxyTesting.h"

#include "cvn_webservices/rz/HTTPRequest.h"

#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <functional>

namespace {

using cvn::testing::Caller;
using cvn::testing::ProxyTest;
using rz::web::HandlerSet;
using rz::web::kAccessTokenKey;
using rz::web::kRefreshTokenKey;
using rz::web::CVN::ServicesProxy;

enum class Kind { Direct, AccessToken, TimeCorrection, Cache };

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Direct:
            return "direct";
        case Kind::AccessToken:
            return "UpdateAccessToken";
        case Kind::TimeCorrection:
            return "UpdateTimeCorrection";
        case Kind::Cache:
            return "UpdateCache";
    }
    return "?";
}

struct Row {
    const char* operation;
    Kind kind;
    std::function<bool(ServicesProxy&, HandlerSet)> call;
};

#define ROW(op, Params, kind)                                                                                  \
    Row {                                                                                                      \
#op, Kind::kind, [](ServicesProxy & p, HandlerSet h) { return p.op(rz::web::Params(), std::move(h)); } \
    }

const std::vector<Row>& operationTable() {
    static const std::vector<Row> rows = {
        ROW(upgrade, AccessTokenUpgradeParameters, Direct),
        ROW(authorize, AuthorizationParameters, Cache),
        ROW(signup, CreateSubscriptionParameters, Direct),
        ROW(updateSubscription, UpdateSubscriptionParameters, AccessToken),
        ROW(getSubscription, SubscriptionParameters, AccessToken),
        ROW(getConference, ConferenceParameters, AccessToken),
        Row{"getCountryCode", Kind::Direct, [](ServicesProxy& p, HandlerSet h) { return p.getCountryCode(h); }},
        ROW(getEquipment, EquipmentParameters, AccessToken),
        ROW(getSharedConfig, SharedConfigParameters, AccessToken),
        ROW(getRecording, RecordingParameters, AccessToken),
        ROW(getShortUrl, ShortUrlParameters, AccessToken),
        ROW(getWall, WallParameters, AccessToken),
        ROW(getCustomerService, CustomerServiceParameters, AccessToken),
        ROW(getUser, UserParameters, AccessToken),
        ROW(getInvitationText, InvitationParameters, AccessToken),
        ROW(getSubscriptionsAvatar, SubscriptionsAvatarParameters, Direct),
        ROW(getBroadcastResources, BroadcastParameters, AccessToken),
        ROW(sendUserVote, VotingParameters, AccessToken),
        ROW(bindPhoneNumber, PhoneNumberBindingParameters, TimeCorrection),
        ROW(sendInvitation, SendInvitationParameters, AccessToken),
        ROW(getTimeZones, TimeZoneParameters, Direct),
        ROW(sendCredentials, SendCredentialsParameters, Direct),
        ROW(searchPhoneNumber, SearchPhoneNumberParameters, TimeCorrection),
        ROW(updateWall, UpdateWallParameters, AccessToken),
        ROW(checkMeetingPassword, VerifyMeetingPassword, AccessToken),
        ROW(lookupPhoneNumber, LookupPhoneNumberParameters, TimeCorrection),
        ROW(getSoftphoneCountries, CountriesParameters, AccessToken),
        ROW(getContacts, ContactsParameters, AccessToken),
        ROW(getContactsVersion, ContactsParameters, AccessToken),
        ROW(getBlockedContacts, ContactsParameters, AccessToken),
        ROW(blockContact, BlockContactParameters, AccessToken),
        ROW(blockNumber, BlockNumberParameters, AccessToken),
        ROW(updateContactPhoneNumber, ContactPhoneNumberParameters, AccessToken),
        ROW(getAvailableRates, RatesParameters, AccessToken),
        ROW(getEnabledRates, RatesParameters, AccessToken),
        ROW(getAdHocSubscription, GetAdHocSubscriptionParameters, AccessToken),
        ROW(getAdHocReferences, GetAdHocRefParameters, AccessToken),
        ROW(generateAdHocReferences, GenerateAdHocRefParameters, AccessToken),
        ROW(sendValidationEmail, ValidationEmailParameters, AccessToken),
        ROW(uploadFile, FileResourceUploadParameters, AccessToken),
        ROW(filesList, FileResourceListParameters, AccessToken),
        ROW(deleteFile, FileResourceDeleteParameters, AccessToken),
        ROW(getFile, FileResourceGetParameters, AccessToken),
        ROW(updateFile, FileResourceUpdateParameters, AccessToken),
        Row{"createPoll", Kind::Direct,
            [](ServicesProxy& p, HandlerSet h) {
                return static_cast<rz::web::PrivateServiceMethods&>(p).createPoll({}, std::move(h));
            }},
    };
    return rows;
}

#undef ROW

TEST_F(ProxyTest, BeforeInitAndAfterReleaseEveryOperationRefusesWithOneWarning) {
    for (const bool released : {false, true}) {
        if (released) {
            ASSERT_TRUE(proxy->init(config()));
            proxy->release();
        }
        for (const auto& row : operationTable()) {
            SCOPED_TRACE(std::string(row.operation) + (released ? " after release" : " before init"));
            Caller caller;
            bool started = true;
            EXPECT_EQ(cvn::testing::linesOf([&] { started = row.call(*proxy, caller.handlers()); }),
                      cvn::testing::kNotInitialized);
            EXPECT_FALSE(started);
            EXPECT_TRUE(caller.results.empty());
        }
    }
}

// Tells the wrapper kind from what the operation does with two answers: a too-old refusal that also carries a
// token pair (repeated by the clock wrapper, stored by the cache wrapper), then a 401 (renewed by the token
// wrapper). Direct operations pass both on.
TEST_F(ProxyTest, EachOperationReachesItsOwnMemberThroughItsWrapperKind) {
    const std::string tooOldWithTokens =
        R"({"retcode":12,"error":"request_is_too_old","_t":1700000300,"access_token":"A9","refresh_token":"R9"})";
    for (const auto& row : operationTable()) {
        SCOPED_TRACE(row.operation);
        proxy->release();
        ASSERT_TRUE(proxy->init(config()));
        core->getCache().set({{kAccessTokenKey, "A0"}, {kRefreshTokenKey, ""}});

        Caller first;
        ASSERT_TRUE(row.call(*proxy, first.handlers()));
        ASSERT_EQ(core->names(), std::vector<std::string>{row.operation});
        core->answer(0, 200, tooOldWithTokens);
        const bool repeated = core->names().size() == 2;
        const bool stored = core->getCache().get(kAccessTokenKey) == "A9";
        EXPECT_EQ(first.results.size(), repeated ? 0u : 1u);
        if (repeated) {
            EXPECT_EQ(core->names()[1], row.operation);
        }

        const size_t next = core->calls().size();
        Caller second;
        ASSERT_TRUE(row.call(*proxy, second.handlers()));
        core->answer(next, 401, "");
        const bool renewed = core->calls().size() == next + 2 && core->calls()[next + 1].operation == "upgrade";
        EXPECT_EQ(second.results.size(), renewed ? 0u : 1u);

        Kind seen = Kind::Direct;
        if (repeated) seen = Kind::TimeCorrection;
        if (renewed) seen = Kind::AccessToken;
        if (stored) seen = Kind::Cache;
        EXPECT_EQ(int(repeated) + int(renewed) + int(stored), seen == Kind::Direct ? 0 : 1);
        EXPECT_STREQ(kindName(seen), kindName(row.kind));
    }
}

TEST_F(ProxyTest, RefusedFirstAttemptReturnsFalseAndCallsNothing) {
    ASSERT_TRUE(proxy->init(config()));
    core->accept = false;
    for (const auto& row : operationTable()) {
        SCOPED_TRACE(row.operation);
        Caller caller;
        EXPECT_FALSE(row.call(*proxy, caller.handlers()));
        EXPECT_TRUE(caller.results.empty());
    }
    EXPECT_TRUE(core->calls().empty());
}

TEST_F(ProxyTest, InitCreatesOneImplementationForAKnownGenerationOnly) {
    EXPECT_TRUE(cvn::testing::linesOf([&] {
                    EXPECT_FALSE(proxy->init(config(2)));
                    EXPECT_FALSE(proxy->init(config(-1)));
                }).empty())
        << "an unknown generation fails silently";

    ASSERT_TRUE(proxy->init(config(0)));
    auto* const firstCore = core;
    EXPECT_EQ(cvn::testing::linesOf([&] { EXPECT_FALSE(proxy->init(config(1))); }),
              std::vector<std::string>{"Services is initialized already"});
    EXPECT_EQ(core, firstCore) << "the first configuration stays in force";
}

TEST_F(ProxyTest, ReleaseAndReinitStartAFreshCacheAndClockCorrection) {
    ASSERT_TRUE(proxy->init(config()));
    proxy->getCache().set({{kAccessTokenKey, "A0"}});
    core->getTimeFactory().set(300);
    EXPECT_TRUE(cvn::testing::linesOf([&] {
                    proxy->release();
                    proxy->release();
                }).empty())
        << "release logs nothing";
    ASSERT_TRUE(proxy->init(config()));
    EXPECT_EQ(proxy->getCache().get(kAccessTokenKey), "");
    EXPECT_EQ(core->getTimeFactory().get(), 0);
}

TEST_F(ProxyTest, WithoutImplementationGetCacheWarnsAndHandsOutTheSameSpareCache) {
    rz::web::Cache* spare = nullptr;
    EXPECT_EQ(cvn::testing::linesOf([&] { spare = &proxy->getCache(); }), cvn::testing::kNotInitialized);
    EXPECT_EQ(cvn::testing::linesOf([&] { EXPECT_EQ(&proxy->getCache(), spare); }), cvn::testing::kNotInitialized);
    spare->set({{kAccessTokenKey, "lost"}});

    ASSERT_TRUE(proxy->init(config()));
    EXPECT_NE(&proxy->getCache(), spare);
    EXPECT_EQ(&proxy->getCache(), &core->getCache());
    EXPECT_EQ(proxy->getCache().get(kAccessTokenKey), "") << "the spare is never read";
    spare->reset();
}

TEST_F(ProxyTest, ProxyAddressIsSetInEveryState) {
    const std::string before = rz::HTTPRequest::RequestParams::globalProxy;
    proxy->setProxyAddress("10.1.2.3:3128");
    EXPECT_EQ(rz::HTTPRequest::RequestParams::globalProxy, "10.1.2.3:3128");
    ASSERT_TRUE(proxy->init(config()));
    proxy->release();
    proxy->setProxyAddress("10.1.2.4:8080");
    EXPECT_EQ(rz::HTTPRequest::RequestParams::globalProxy, "10.1.2.4:8080");
    rz::HTTPRequest::setProxy(before);
}

TEST_F(ProxyTest, ModuleNameAndDeclarationOfTheLibrary) {
    EXPECT_STREQ(proxy->moduleName(), "cvn_services");
    rz::ModuleVersion version("RZ_SDK", Utils::Version(0, 8, 4));
    proxy->onDeclare(&version);
    proxy->onDeclare(&version);
    size_t listed = 0;
    for (const auto& module : version.modules()) {
        if (module.name != "Lib WebServices") continue;
        ++listed;
        EXPECT_EQ(module.version, Utils::Version(0, 0, 1));
    }
    EXPECT_EQ(listed, 1u);
}

// An answer that is on its way while the core is released: the wrapper holding the delivery finds the core gone
// and ends without calling the caller or the core.
TEST_F(ProxyTest, ReleasingWhileACallIsPendingCallsNothing) {
    struct Case {
        const char* name;
        std::function<bool(ServicesProxy&, HandlerSet)> call;
        // Answers given before the release; the next recorded call is then the pending one.
        std::vector<std::pair<int, std::string>> before;
        int status;
        std::string body;
    };
    const std::string pair = R"({"access_token":"A1","refresh_token":"R1"})";
    const std::string tooOld = R"({"retcode":12,"error":"request_is_too_old","_t":1700000300})";
    auto getUser = [](ServicesProxy& p, HandlerSet h) { return p.getUser({}, std::move(h)); };
    const Case cases[] = {
        {"first attempt, renewal due", getUser, {}, 401, ""},
        {"first attempt, plain answer", getUser, {}, 200, "{}"},
        {"renewal", getUser, {{401, ""}}, 200, pair},
        {"clock correction",
         [](ServicesProxy& p, HandlerSet h) { return p.bindPhoneNumber({}, std::move(h)); },
         {},
         200,
         tooOld},
        {"authorize", [](ServicesProxy& p, HandlerSet h) { return p.authorize({}, std::move(h)); }, {}, 200, pair},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(proxy->init(config()));
        core->getCache().set({{kAccessTokenKey, "A0"}, {kRefreshTokenKey, "R0"}});
        Caller caller;
        ASSERT_TRUE(c.call(*proxy, caller.handlers()));
        for (size_t i = 0; i < c.before.size(); ++i) core->answer(i, c.before[i].first, c.before[i].second);
        HandlerSet inFlight = core->calls().back().handlers;
        proxy->release();
        auto entity = boost::make_shared<rz::web::data_entity>();
        entity->status = c.status;
        entity->text = c.body;
        inFlight.result(entity);
        EXPECT_TRUE(caller.results.empty());
        EXPECT_TRUE(caller.tokens.empty());
    }
}

TEST_F(ProxyTest, ReleasingDropsPendingRestartsAndTheirWrappers) {
    ASSERT_TRUE(proxy->init(config()));
    core->getCache().set({{kAccessTokenKey, "A0"}, {kRefreshTokenKey, "R0"}});
    Caller caller;
    ASSERT_TRUE(proxy->getEquipment({}, caller.handlers()));
    core->answer(0, 401, "");
    core->answer(1, 200, R"({"access_token":"A1","refresh_token":"R1"})");
    ASSERT_EQ(core->names().back(), "getEquipment");
    proxy->release();  // Destroys the core with the restart's handler set: nothing follows.
    EXPECT_TRUE(caller.results.empty());
    EXPECT_FALSE(proxy->getEquipment({}, caller.handlers()));
}

}  // namespace
