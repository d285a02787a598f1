#include "RestTestSupport.h"
#include "cvn_webservices/rz/web/CVN/WebServiceProxy.h"

#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>

// The front object over the REST v4 adapter, against the fake service.
namespace {

using cvn::testing::FakeRestService;
using cvn::testing::HttpResponse;
using cvn::testing::RestCall;
using cvn::testing::waitUntil;
using rz::web::kAccessTokenKey;
using rz::web::kRefreshTokenKey;

// What a caller hears, on the io thread.
class AsyncCaller {
public:
    explicit AsyncCaller(const FakeRestService& fake) : m_fake(fake) {}

    rz::web::HandlerSet handlers() {
        rz::web::HandlerSet set;
        set.result = [this](boost::shared_ptr<rz::web::string_entity> e) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_results.push_back({e->status, e->text});
        };
        set.tokensChanged = [this](const std::string& a, const std::string& r) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_tokens.push_back({a, r});
            requestsAtTokens = m_fake.calls().size();
        };
        return set;
    }
    std::vector<std::pair<int, std::string>> results() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_results;
    }
    std::vector<std::pair<std::string, std::string>> tokens() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_tokens;
    }
    bool waitForResult() const {
        return waitUntil([this] { return !results().empty(); });
    }

    size_t requestsAtTokens = 0;  // Guarded by m_lock.

private:
    const FakeRestService& m_fake;
    mutable std::mutex m_lock;
    std::vector<std::pair<int, std::string>> m_results;         // Guarded by m_lock.
    std::vector<std::pair<std::string, std::string>> m_tokens;  // Guarded by m_lock.
};

class ServicesEndToEndTest : public cvn::testing::RestFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(proxy->init(configuration(1)));
        proxy->getCache().set({{kAccessTokenKey, "A0"}, {kRefreshTokenKey, "R0"}});
    }
    void TearDown() override {
        proxy->release();
        EXPECT_TRUE(io.drain());
    }

    // Answers in turn; the last one for every later request.
    static FakeRestService::Script inTurn(std::vector<HttpResponse> answers) {
        auto count = std::make_shared<size_t>(0);
        return [answers, count](const RestCall&) {
            const size_t i = std::min((*count)++, answers.size() - 1);
            return answers[i];
        };
    }

    // Waits until the fake has seen `count` requests and the io thread has handled what came back.
    bool settled(size_t count) { return fake.waitForCalls(count) && io.drain() && io.drain(); }

    boost::shared_ptr<rz::web::CVN::ServicesProxy> proxy = boost::make_shared<rz::web::CVN::ServicesProxy>(io.io());
};

TEST_F(ServicesEndToEndTest, RejectedTokenIsRenewedByTheMatchingGrantAndTheRequestRestartedWithTheNewBearer) {
    struct Case {
        const char* name;
        HttpResponse rejection;
        const char* cachedRefresh;
        const char* grant;
        const char* grantParam;
        const char* grantValue;
    };
    const Case cases[] = {
        {"401 with a refresh token", FakeRestService::json("", 401), "R0", "refresh_token", "refresh_token", "R0"},
        {"200 retcode 3 with a refresh token", FakeRestService::retcode(3, "invalid_token"), "R0", "refresh_token",
         "refresh_token", "R0"},
        {"401 without a refresh token", FakeRestService::json("", 401), "", "upgrade_token", "ws_access_token", "A0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy->getCache().set({{kAccessTokenKey, "A0"}, {kRefreshTokenKey, c.cachedRefresh}});
        fake.on("GET", "/api/v4/subscription",
                inTurn({c.rejection, FakeRestService::json(R"({"retcode":0,"subscription":{"id":"s1"}})")}));
        fake.on("POST", "/api/v4/token",
                FakeRestService::json(R"({"access_token":"A1","refresh_token":"R1","expires_in":3600})"));
        const size_t before = fake.calls().size();
        cvn::testing::LogCapture log;
        AsyncCaller caller(fake);
        ASSERT_TRUE(proxy->getSubscription({}, caller.handlers()));
        ASSERT_TRUE(caller.waitForResult());
        ASSERT_TRUE(settled(before + 3));

        const auto calls = fake.calls();
        ASSERT_EQ(calls.size(), before + 3);
        EXPECT_EQ(calls[before].http.header("Authorization"), "Bearer A0");
        EXPECT_EQ(calls[before + 1].path, "/api/v4/token");
        EXPECT_EQ(calls[before + 1].param("grant_type"), c.grant);
        EXPECT_EQ(calls[before + 1].param(c.grantParam), c.grantValue);
        EXPECT_EQ(calls[before + 2].http.header("Authorization"), "Bearer A1");

        EXPECT_EQ(proxy->getCache().get(kAccessTokenKey), "A1");
        EXPECT_EQ(proxy->getCache().get(kRefreshTokenKey), "R1");
        ASSERT_EQ(caller.tokens().size(), 1u);
        EXPECT_EQ(caller.tokens()[0], std::make_pair(std::string("A1"), std::string("R1")));
        EXPECT_EQ(caller.requestsAtTokens, before + 2) << "tokens-changed runs before the restart is sent";
        ASSERT_EQ(caller.results().size(), 1u);
        EXPECT_EQ(caller.results()[0].first, 200);
        EXPECT_NE(caller.results()[0].second.find("s1"), std::string::npos);
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.text.find("A1"), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find("R0"), std::string::npos) << line.text;
        }
    }
}

TEST_F(ServicesEndToEndTest, FailedRenewalOrSecondRejectionReachesTheCallerOnce) {
    struct Case {
        const char* name;
        HttpResponse grant;
        HttpResponse restart;
        int status;
        size_t requests;
        bool renewed;
    };
    const Case cases[] = {
        {"grant refused", FakeRestService::json(R"({"error":"invalid_grant"})", 400), {}, 400, 2, false},
        {"grant without refresh token", FakeRestService::json(R"({"access_token":"A1"})"), {}, 200, 2, false},
        {"grant with numeric tokens",
         FakeRestService::json(R"({"access_token":1,"refresh_token":2})"),
         {},
         200,
         2,
         false},
        {"restart rejected again", FakeRestService::json(R"({"access_token":"A1","refresh_token":"R1"})"),
         FakeRestService::json("", 401), 401, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy->getCache().set({{kAccessTokenKey, "A0"}, {kRefreshTokenKey, "R0"}});
        fake.on("GET", "/api/v4/wall", inTurn({FakeRestService::json("", 401), c.restart}));
        fake.on("POST", "/api/v4/token", c.grant);
        const size_t before = fake.calls().size();
        AsyncCaller caller(fake);
        ASSERT_TRUE(proxy->getWall({}, caller.handlers()));
        ASSERT_TRUE(caller.waitForResult());
        ASSERT_TRUE(settled(before + c.requests));
        EXPECT_EQ(fake.calls().size(), before + c.requests) << "no second renewal";
        ASSERT_EQ(caller.results().size(), 1u);
        EXPECT_EQ(caller.results()[0].first, c.status);
        EXPECT_EQ(caller.tokens().size(), c.renewed ? 1u : 0u);
        EXPECT_EQ(proxy->getCache().get(kAccessTokenKey), c.renewed ? "A1" : "A0");
    }
}

TEST_F(ServicesEndToEndTest, TooOldBindingSetsTheCorrectionAndEveryLaterSignedRequestCarriesIt) {
    for (const int64_t offset : {300, -90}) {
        SCOPED_TRACE(offset);
        proxy->release();
        ASSERT_TRUE(proxy->init(configuration(1)));
        const int64_t serviceTime = static_cast<int64_t>(std::time(nullptr)) + offset;
        const std::string tooOld =
            R"({"retcode":12,"error":"request_is_too_old","_t":)" + std::to_string(serviceTime) + "}";
        fake.on("POST", "/api/v4/phone_numbers/binding",
                inTurn({FakeRestService::json(tooOld), FakeRestService::json(R"({"retcode":0,"bound":true})")}));
        const size_t before = fake.calls().size();
        cvn::testing::LogCapture log;
        AsyncCaller caller(fake);
        ASSERT_TRUE(proxy->bindPhoneNumber({}, caller.handlers()));
        ASSERT_TRUE(caller.waitForResult());
        ASSERT_TRUE(settled(before + 2));

        const auto calls = fake.calls();
        ASSERT_EQ(calls.size(), before + 2);
        EXPECT_TRUE(FakeRestService::v4SignatureValid(calls[before + 1]));
        const int64_t firstT = std::stoll(calls[before].param("_t"));
        const int64_t repeatT = std::stoll(calls[before + 1].param("_t"));
        EXPECT_NEAR(double(repeatT - firstT), double(offset), 2.0) << "the repeat is signed with the service's time";
        EXPECT_TRUE(log.contains(Log::WRN, "[SDK][api][cvn] Updated time correction to ")) << "the warning line";
        ASSERT_EQ(caller.results().size(), 1u);
        EXPECT_NE(caller.results()[0].second.find("bound"), std::string::npos) << "only the second answer";

        // Another signed operation now carries the corrected time too.
        fake.on("POST", "/api/v4/subscription", FakeRestService::json(R"({"retcode":0})"));
        AsyncCaller other(fake);
        rz::web::CreateSubscriptionParameters signup;
        signup.email = "user@example.com";
        ASSERT_TRUE(proxy->signup(signup, other.handlers()));
        ASSERT_TRUE(other.waitForResult());
        ASSERT_TRUE(settled(before + 3));
        const int64_t laterT = std::stoll(fake.calls()[before + 2].param("_t"));
        EXPECT_NEAR(double(laterT - static_cast<int64_t>(std::time(nullptr))), double(offset), 2.0);
    }
}

TEST_F(ServicesEndToEndTest, SecondTooOldRefusalIsDeliveredWithoutAThirdAttempt) {
    const std::string tooOld = R"({"retcode":12,"error":"request_is_too_old","_t":)" +
                               std::to_string(static_cast<int64_t>(std::time(nullptr)) + 300) + "}";
    fake.on("POST", "/api/v4/phone_numbers/binding", FakeRestService::json(tooOld));
    AsyncCaller caller(fake);
    ASSERT_TRUE(proxy->bindPhoneNumber({}, caller.handlers()));
    ASSERT_TRUE(caller.waitForResult());
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(fake.calls().size(), 2u);
    ASSERT_EQ(caller.results().size(), 1u);
    EXPECT_EQ(caller.results()[0].second, tooOld);
}

TEST_F(ServicesEndToEndTest, AuthorizeStoresTheSignInPair) {
    fake.on("POST", "/api/v4/token", FakeRestService::json(R"({"access_token":"A5","refresh_token":"R5"})"));
    AsyncCaller caller(fake);
    rz::web::AuthorizationParameters params;
    params.username = "user@example.com";
    params.password = "pw";
    ASSERT_TRUE(proxy->authorize(params, caller.handlers()));
    ASSERT_TRUE(caller.waitForResult());
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(fake.calls()[0].param("grant_type"), "password");
    EXPECT_EQ(proxy->getCache().get(kAccessTokenKey), "A5");
    EXPECT_EQ(proxy->getCache().get(kRefreshTokenKey), "R5");
    EXPECT_TRUE(caller.tokens().empty());
}

// REST v3 has no token upgrade: without a refresh token the renewal is refused, and the caller still gets the
// rejection. A second init keeps the first generation.
TEST_F(ServicesEndToEndTest, OverRestV3ARefusedRenewalDeliversTheFirstAnswer) {
    proxy->release();
    ASSERT_TRUE(proxy->init(configuration(0)));
    EXPECT_FALSE(proxy->init(configuration(1)));
    proxy->getCache().set({{kAccessTokenKey, "A0"}, {kRefreshTokenKey, ""}});
    fake.on("GET", "/api/v3/user", FakeRestService::json(R"({"error":"expired"})", 401));
    AsyncCaller caller(fake);
    ASSERT_TRUE(proxy->getUser({}, caller.handlers()));
    ASSERT_TRUE(caller.waitForResult());
    ASSERT_TRUE(settled(1));
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(fake.calls()[0].param("access_token"), "A0");
    ASSERT_EQ(caller.results().size(), 1u);
    EXPECT_EQ(caller.results()[0].first, 401);
    EXPECT_TRUE(caller.tokens().empty());
}

// The service holds its answer until the test lets it go; meanwhile the front object is released.
TEST_F(ServicesEndToEndTest, ReleasingWhileAnAttemptIsPendingCallsNothing) {
    struct Case {
        const char* name;
        const char* heldPath;  // The request whose answer is held.
        size_t heldAt;         // Its place among the requests of the call.
    };
    const Case cases[] = {
        {"first attempt", "/api/v4/wall", 0}, {"renewal", "/api/v4/token", 1}, {"restart", "/api/v4/wall", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy->release();
        ASSERT_TRUE(proxy->init(configuration(1)));
        proxy->getCache().set({{kAccessTokenKey, "A0"}, {kRefreshTokenKey, "R0"}});
        auto gate = std::make_shared<std::promise<void>>();
        auto released = gate->get_future().share();
        auto count = std::make_shared<std::atomic<size_t>>(0);
        auto answer = [released, count, c](const RestCall& call) {
            const size_t place = (*count)++;
            if (place == c.heldAt) released.wait_for(std::chrono::seconds(10));
            if (call.path == "/api/v4/token")
                return FakeRestService::json(R"({"access_token":"A1","refresh_token":"R1"})");
            return place == 0 ? FakeRestService::json("", 401) : FakeRestService::json(R"({"retcode":0})");
        };
        fake.on("GET", "/api/v4/wall", answer);
        fake.on("POST", "/api/v4/token", answer);
        const size_t before = fake.calls().size();
        AsyncCaller caller(fake);
        ASSERT_TRUE(proxy->getWall({}, caller.handlers()));
        ASSERT_TRUE(waitUntil([&] { return *count > c.heldAt; }));
        ASSERT_TRUE(io.drain());
        proxy->release();
        gate->set_value();
        EXPECT_TRUE(fake.waitForCalls(before + c.heldAt + 1));
        EXPECT_TRUE(io.drain());
        EXPECT_TRUE(io.drain());
        EXPECT_TRUE(caller.results().empty());
        EXPECT_EQ(fake.calls().size(), before + c.heldAt + 1) << "nothing is sent after the release";
    }
}

}  // namespace
