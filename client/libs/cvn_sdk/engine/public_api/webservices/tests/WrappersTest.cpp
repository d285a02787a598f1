#include "ProxyTesting.h"

#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <optional>

namespace {

using cvn::testing::Caller;
using cvn::testing::ProxyTest;
using rz::web::kAccessTokenKey;
using rz::web::kRefreshTokenKey;

constexpr char kNewPair[] = R"({"access_token":"A1","refresh_token":"R1","expires_in":3600})";

class UpdateAccessTokenTest : public ProxyTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(proxy->init(config()));
        core->getCache().set({{kAccessTokenKey, "A0"}, {kRefreshTokenKey, "R0"}});
    }
};

TEST_F(UpdateAccessTokenTest, AnswersThatNeedNoNewTokenReachTheCallerUnchanged) {
    struct Case {
        const char* name;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"200 retcode 0", 200, R"({"retcode":0,"subscription":{}})"},
        {"201 retcode 3", 201, R"({"retcode":3})"},
        {"400 retcode 3", 400, R"({"retcode":3})"},
        {"403", 403, ""},
        {"500", 500, "oops"},
        {"transport failure", 603, ""},
        {"200 not JSON", 200, "<html>"},
        {"200 retcode 3 as text", 200, R"({"retcode":"3"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = core->calls().size();
        Caller caller;
        ASSERT_TRUE(proxy->getSubscription({}, caller.handlers()));
        core->answer(before, c.status, c.body);
        ASSERT_EQ(caller.results.size(), 1u);
        EXPECT_EQ(caller.results[0]->status, c.status);
        EXPECT_EQ(caller.results[0]->text, c.body);
        EXPECT_EQ(core->calls().size(), before + 1) << "no renewal";
        EXPECT_TRUE(caller.tokens.empty());
        EXPECT_EQ(core->getCache().get(kAccessTokenKey), "A0");
    }
}

TEST_F(UpdateAccessTokenTest, RejectedTokenIsRenewedOnceAndTheCallRestartedWithTheNewPair) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* cachedRefresh;
        const char* grant;
    };
    const Case cases[] = {
        {"401 empty body, refresh token cached", 401, "", "R0", "authorize"},
        {"200 retcode 3, refresh token cached", 200, R"({"retcode":3,"error":"invalid_token"})", "R0", "authorize"},
        {"401 without refresh token", 401, "", "", "upgrade"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture log;
        core->getCache().set({{kAccessTokenKey, "A0"}, {kRefreshTokenKey, c.cachedRefresh}});
        const size_t first = core->calls().size();
        Caller caller;
        rz::web::SubscriptionParameters params;
        params.access_token = "explicit";
        ASSERT_TRUE(proxy->getSubscription(params, caller.handlers()));
        core->answer(first, c.status, c.body);
        EXPECT_TRUE(caller.results.empty()) << "the rejected answer never reaches the caller";
        ASSERT_EQ(core->calls().size(), first + 2);
        const auto renewal = core->calls()[first + 1];
        EXPECT_EQ(renewal.operation, c.grant);
        EXPECT_EQ(renewal.accessToken, "A0") << "the grant record is completed from the cache";

        core->answer(first + 1, 200, kNewPair);
        EXPECT_EQ(core->getCache().get(kAccessTokenKey), "A1");
        EXPECT_EQ(core->getCache().get(kRefreshTokenKey), "R1");
        ASSERT_EQ(caller.tokens.size(), 1u);
        EXPECT_EQ(caller.tokens[0], std::make_pair(std::string("A1"), std::string("R1")));
        ASSERT_EQ(core->calls().size(), first + 3);
        const auto restart = core->calls()[first + 2];
        EXPECT_EQ(restart.operation, "getSubscription");
        EXPECT_EQ(restart.accessToken, "A1") << "the restart carries the new bearer, not the caller's token";
        EXPECT_EQ(restart.refreshToken, "R1");

        // The restart's answer goes to the caller as it is, even a second rejection: no second renewal.
        core->answer(first + 2, 401, "again");
        ASSERT_EQ(caller.results.size(), 1u);
        EXPECT_EQ(caller.results[0]->status, 401);
        EXPECT_EQ(caller.results[0]->text, "again");
        EXPECT_EQ(core->calls().size(), first + 3);
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.text.find("A1"), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find("R0"), std::string::npos) << line.text;
        }
        EXPECT_TRUE(log.contains(Log::INF, "[SDK][api][cvn] Unauthorized: try to update the access_token"));
        EXPECT_TRUE(log.contains(Log::INF, "[SDK][api][cvn] Success: received new access_token"));
        EXPECT_TRUE(log.contains(Log::INF, "[SDK][api][cvn] Restart an original request"));
    }
}

TEST_F(UpdateAccessTokenTest, FailedRenewalGivesTheCallerTheRenewalsAnswerAndKeepsTheCache) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* line;
    };
    const Case cases[] = {
        {"grant refused", 400, R"({"error":"invalid_grant"})", "[SDK][api][cvn] Error: can't renew the access_token"},
        {"transport failure", 602, "", "[SDK][api][cvn] Error: can't renew the access_token"},
        {"refresh token missing", 200, R"({"access_token":"A1"})", "[SDK][api][cvn] Error: invalid response format"},
        {"refresh token empty", 200, R"({"access_token":"A1","refresh_token":""})",
         "[SDK][api][cvn] Error: invalid response format"},
        {"access token a number", 200, R"({"access_token":7,"refresh_token":"R1"})",
         "[SDK][api][cvn] Error: invalid response format"},
        {"not an object", 200, R"(["A1","R1"])", "[SDK][api][cvn] Error: invalid response format"},
        {"not JSON", 200, "A1 R1", "[SDK][api][cvn] Error: invalid response format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture log;
        const size_t first = core->calls().size();
        Caller caller;
        ASSERT_TRUE(proxy->getWall({}, caller.handlers()));
        core->answer(first, 401, "");
        core->answer(first + 1, c.status, c.body);
        ASSERT_EQ(caller.results.size(), 1u);
        EXPECT_EQ(caller.results[0]->status, c.status);
        EXPECT_EQ(caller.results[0]->text, c.body);
        EXPECT_TRUE(caller.tokens.empty());
        EXPECT_EQ(core->calls().size(), first + 2) << "no restart";
        EXPECT_EQ(core->getCache().get(kAccessTokenKey), "A0");
        EXPECT_EQ(core->getCache().get(kRefreshTokenKey), "R0");
        EXPECT_TRUE(log.contains(Log::INF, c.line));
    }
}

TEST_F(UpdateAccessTokenTest, RefusedRenewalOrRestartStillGivesTheCallerOneAnswer) {
    {
        SCOPED_TRACE("renewal refused: the first answer");
        core->refuse = {"authorize"};
        Caller caller;
        ASSERT_TRUE(proxy->getUser({}, caller.handlers()));
        core->answer(0, 401, "first");
        ASSERT_EQ(caller.results.size(), 1u);
        EXPECT_EQ(caller.results[0]->text, "first");
    }
    {
        SCOPED_TRACE("restart refused: the renewal's answer");
        core->refuse = {};
        const size_t first = core->calls().size();
        Caller caller;
        ASSERT_TRUE(proxy->getUser({}, caller.handlers()));
        core->answer(first, 401, "first");
        core->refuse = {"getUser"};
        core->answer(first + 1, 200, kNewPair);
        ASSERT_EQ(caller.results.size(), 1u);
        EXPECT_EQ(caller.results[0]->text, kNewPair);
        EXPECT_EQ(caller.tokens.size(), 1u);
    }
}

TEST_F(UpdateAccessTokenTest, ProgressSeesTheFirstAndRestartedAttemptsOnly) {
    Caller caller;
    ASSERT_TRUE(proxy->uploadFile({}, caller.handlers()));
    core->progress(0, 10, 100);
    core->answer(0, 401, "");
    core->progress(1, 20, 100);  // the renewal
    core->answer(1, 200, kNewPair);
    core->progress(2, 30, 100);
    EXPECT_EQ(caller.progress, (std::vector<unsigned long long>{10, 30}));
}

TEST_F(UpdateAccessTokenTest, TwoRejectedCallsRenewIndependently) {
    Caller one, two;
    ASSERT_TRUE(proxy->getContacts({}, one.handlers()));
    ASSERT_TRUE(proxy->getBlockedContacts({}, two.handlers()));
    core->answer(0, 401, "");
    core->answer(1, 401, "");
    EXPECT_EQ(core->names(), (std::vector<std::string>{"getContacts", "getBlockedContacts", "authorize", "authorize"}));
    core->answer(3, 200, R"({"access_token":"A2","refresh_token":"R2"})");
    core->answer(2, 200, kNewPair);
    EXPECT_EQ(core->getCache().get(kAccessTokenKey), "A1") << "the renewal answered last wins";
    EXPECT_EQ(core->calls()[4].operation, "getBlockedContacts");
    EXPECT_EQ(core->calls()[5].operation, "getContacts");
}

class UpdateTimeCorrectionTest : public ProxyTest {
protected:
    void SetUp() override { ASSERT_TRUE(proxy->init(config())); }

    static std::string tooOld(const std::string& t, int retcode = 12, const std::string& error = "request_is_too_old") {
        std::string body = R"({"retcode":)" + std::to_string(retcode) + R"(,"error":")" + error + R"(")";
        if (!t.empty()) body += R"(,"_t":)" + t;
        return body + "}";
    }
};

TEST_F(UpdateTimeCorrectionTest, TooOldRefusalSetsTheCorrectionAndRepeatsOnce) {
    struct Case {
        int64_t offset;
        const char* line;
    };
    const Case cases[] = {{300, "[SDK][api][cvn] Updated time correction to 300 sec"},
                          {-90, "[SDK][api][cvn] Updated time correction to -90 sec"},
                          {0, "[SDK][api][cvn] Updated time correction to 0 sec"},
                          {5, "[SDK][api][cvn] Updated time correction to 5 sec"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        cvn::testing::LogCapture log;
        core->getTimeFactory().set(1234);
        const size_t first = core->calls().size();
        Caller caller;
        rz::web::PhoneNumberBindingParameters params;
        ASSERT_TRUE(proxy->bindPhoneNumber(params, caller.handlers()));
        core->progress(first, 1, 2);
        core->answer(first, 200, tooOld(std::to_string(kNow + c.offset)));
        EXPECT_EQ(core->getTimeFactory().get(), c.offset) << "replaced, never added to";
        EXPECT_TRUE(log.contains(Log::WRN, c.line));
        EXPECT_TRUE(caller.results.empty());
        ASSERT_EQ(core->calls().size(), first + 2);
        EXPECT_EQ(core->calls()[first + 1].operation, "bindPhoneNumber");

        // The repeat carries the caller's own callbacks; a second refusal is delivered as it is.
        core->progress(first + 1, 2, 2);
        core->answer(first + 1, 200, tooOld(std::to_string(kNow + 999)));
        ASSERT_EQ(caller.results.size(), 1u);
        EXPECT_EQ(caller.results[0]->text, tooOld(std::to_string(kNow + 999)));
        EXPECT_EQ(caller.progress, (std::vector<unsigned long long>{2}));
        EXPECT_EQ(core->getTimeFactory().get(), c.offset);
        EXPECT_EQ(core->calls().size(), first + 2);
    }
}

TEST_F(UpdateTimeCorrectionTest, AnythingButAUsableTooOldRefusalIsDeliveredUnchanged) {
    const std::string now = std::to_string(kNow + 300);
    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"no _t", 200, tooOld("")},
        {"retcode 11", 200, tooOld(now, 11)},
        {"error in other case", 200, tooOld(now, 12, "Request_is_too_old")},
        {"error with a trailing blank", 200, tooOld(now, 12, "request_is_too_old ")},
        {"status 400", 400, tooOld(now)},
        {"401", 401, ""},
        {"200 retcode 3", 200, R"({"retcode":3})"},
        {"_t a string", 200, tooOld("\"" + now + "\"")},
        {"_t negative", 200, tooOld("-5")},
        {"_t fractional", 200, tooOld("1700000300.5")},
        {"_t beyond 32 bits", 200, tooOld("4294967296")},
        {"not JSON", 200, "request_is_too_old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core->getTimeFactory().set(7);
        const size_t first = core->calls().size();
        Caller caller;
        ASSERT_TRUE(proxy->lookupPhoneNumber({}, caller.handlers()));
        core->answer(first, c.status, c.body);
        ASSERT_EQ(caller.results.size(), 1u);
        EXPECT_EQ(caller.results[0]->status, c.status);
        EXPECT_EQ(caller.results[0]->text, c.body);
        EXPECT_EQ(core->getTimeFactory().get(), 7);
        EXPECT_EQ(core->calls().size(), first + 1) << "no repeat, no renewal";
    }
}

TEST_F(UpdateTimeCorrectionTest, LargestServiceTimeIsReadExactlyAndARefusedRepeatDeliversTheFirstAnswer) {
    Caller caller;
    ASSERT_TRUE(proxy->searchPhoneNumber({}, caller.handlers()));
    core->refuse = {"searchPhoneNumber"};
    core->answer(0, 200, tooOld("4294967295"));
    EXPECT_EQ(core->getTimeFactory().get(), int64_t(4294967295) - kNow);
    ASSERT_EQ(caller.results.size(), 1u);
    EXPECT_EQ(caller.results[0]->text, tooOld("4294967295"));
}

class UpdateCacheTest : public ProxyTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(proxy->init(config()));
        core->getCache().set({{kAccessTokenKey, "A0"}, {kRefreshTokenKey, "R0"}});
    }
};

TEST_F(UpdateCacheTest, OnlyACompletePairReplacesTheCachedTokens) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* access;
        const char* refresh;
    };
    const Case cases[] = {
        {"both tokens", 200, kNewPair, "A1", "R1"},
        {"no access token", 200, R"({"refresh_token":"R1"})", "A0", "R0"},
        {"empty refresh token", 200, R"({"access_token":"A1","refresh_token":""})", "A0", "R0"},
        {"200 error body", 200, R"({"retcode":5,"error":"invalid_credentials"})", "A0", "R0"},
        {"HTTP error without body", 400, "", "A0", "R0"},
        {"transport failure", 601, "", "A0", "R0"},
        {"not JSON", 200, "access_token=A1", "A0", "R0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core->getCache().set({{kAccessTokenKey, "A0"}, {kRefreshTokenKey, "R0"}});
        const size_t first = core->calls().size();
        Caller caller;
        rz::web::AuthorizationParameters params;
        params.username = "user@example.com";
        params.password = "secret";
        ASSERT_TRUE(proxy->authorize(params, caller.handlers()));
        core->answer(first, c.status, c.body);
        ASSERT_EQ(caller.results.size(), 1u);
        EXPECT_EQ(caller.results[0]->text, c.body);
        EXPECT_TRUE(caller.tokens.empty());
        EXPECT_EQ(core->getCache().get(kAccessTokenKey), c.access);
        EXPECT_EQ(core->getCache().get(kRefreshTokenKey), c.refresh);
        EXPECT_EQ(core->calls().size(), first + 1);
    }
}

}  // namespace
