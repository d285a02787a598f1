#include "cvn_analytics/rz/Analytics/IProvider.h"

#include "AnalyticsTesting.h"

#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using cvn::testing::event;
using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using cvn::testing::HttpTestServer;
using rz::Analytics::EventContext;
using rz::Analytics::EventType;

class ProvidersTest : public ::testing::Test {
protected:
    template <class P>
    std::unique_ptr<P> make(const std::string& trackingId = "") {
        auto provider = std::make_unique<P>(io.io());
        EXPECT_TRUE(provider->configure({server.url(""), trackingId, ""}));
        return provider;
    }
    // The one request the back end got for the post.
    HttpRequest only() {
        EXPECT_TRUE(server.waitForRequests(1));
        EXPECT_TRUE(outcomes.waitFor(1));
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? HttpRequest{} : requests.back();
    }

    cvn::testing::Outcomes outcomes;
    HttpTestServer server{cvn::testing::okAnswer};
    cvn::testing::AnalyticsIo io;
};

TEST_F(ProvidersTest, CvnSendsOneJsonObjectToGelf) {
    struct Case {
        const char* name;
        EventContext context;
        std::map<std::string, std::string> attributes;
        std::string body;
    };
    const EventContext full = {
        {"cpu", "x86"}, {"gfx", "gpu"}, {"os_platform", "linux"}, {"session_id", "s1"}, {"access_token", "secret"},
        {"service", ""}};
    const Case cases[] = {
        {"empty context, empty values", {}, {{"category", ""}, {"action", ""}}, "{}"},
        {"session generation takes the whole allowed context",
         full,
         {{"category", "app_initiation"}, {"action", "session_gen"}},
         R"({"cpu": "x86","gfx": "gpu","os_platform": "linux","session_id": "s1","action": "session_gen",)"
         R"("category": "app_initiation"})"},
        {"an attribute merely named session_gen does not",
         full,
         {{"session_gen", "1"}, {"category", "c"}},
         R"({"session_id": "s1","category": "c"})"},
        {"renamed attribute sent beside the one it is renamed to, in event name order",
         {},
         {{"action", "a"}, {"name", "n"}, {"description", "d"}, {"unknown", "u"}},
         R"({"action": "a","short_message": "d","action": "n"})"},
        {"quotation mark, line feed and control bytes escaped",
         {},
         {{"label", "say \"hi\"\n\\ \x01"}},
         R"({"label": "say \"hi\"\n\\ \u0001"})"},
    };
    auto provider = make<rz::Analytics::CvnProvider>();
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        provider->setContext(c.context);
        provider->post(event(c.attributes), outcomes.handlers(c.name));
        ++sent;
        ASSERT_TRUE(server.waitForRequests(sent));
        ASSERT_TRUE(outcomes.waitFor(sent));
        const HttpRequest request = server.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/gelf");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.body, c.body);
        ASSERT_EQ(outcomes.of(c.name).size(), 1u);
        EXPECT_EQ(outcomes.of(c.name)[0]->status, 200);
    }
}

TEST_F(ProvidersTest, GaCollectPostsOneFormWithTheContextWinning) {
    cvn::testing::LogCapture log;
    auto provider = make<rz::Analytics::GaProvider>("UA-1 x");
    provider->setContext({{"session_id", "s1"}, {"access_token", "secret"}});
    provider->post(event({{"category", "a&b"}, {"value", ""}, {"cid", "e1"}, {"account", "acct"}, {"name", "n"}}),
                   outcomes.handlers("one"));
    const HttpRequest request = only();
    EXPECT_EQ(request.target, "/collect");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.body, "cid=s1&ea=n&ec=a%26b&el=&t=event&tid=UA-1%20x&v=1");
    EXPECT_TRUE(log.contains(Log::INF, "[analytics][ga] serialized event"));
}

TEST_F(ProvidersTest, GaBatchPostsOneLinePerEventAndEveryEventHearsTheOutcome) {
    cvn::testing::LogCapture log;
    auto provider = make<rz::Analytics::GaProvider>("UA-1");
    provider->setContext({{"session_id", "s1"}});
    rz::Analytics::Batch batch;
    batch.emplace_back(event({{"category", "a b"}, {"cid", "e1"}, {"account", "acct"}}), outcomes.handlers("first"));
    batch.emplace_back(event({{"category", "x\ny"}}), outcomes.handlers("second"));
    provider->postBatch(batch);
    const HttpRequest request = only();
    ASSERT_TRUE(outcomes.waitFor(2));
    EXPECT_EQ(request.target, "/batch");
    EXPECT_EQ(request.body,
              "ec=a%20b&cid=e1&t=event&tid=UA-1&v=1&cid=s1&\n"
              "ec=x%0Ay&t=event&tid=UA-1&v=1&cid=s1&\n");
    EXPECT_TRUE(log.contains(Log::WRN, "[analytics][ga] ignored event attribute 'account'"));
    EXPECT_TRUE(log.contains(Log::INF, "[analytics] post batch event: 2"));
    ASSERT_EQ(outcomes.of("first").size(), 1u);
    ASSERT_EQ(outcomes.of("second").size(), 1u);
    EXPECT_EQ(outcomes.of("first")[0], outcomes.of("second")[0]);
}

TEST_F(ProvidersTest, FailedBatchAnswersEachEventOnceWithTheSameEntity) {
    HttpTestServer failing([](const HttpRequest&) {
        HttpResponse answer;
        answer.status = 503;
        return answer;
    });
    rz::Analytics::GaProvider provider(io.io());
    ASSERT_TRUE(provider.configure({failing.url(""), "UA-1", ""}));
    rz::Analytics::Batch batch;
    for (const char* label : {"a", "b", "c"})
        batch.emplace_back(event({{"category", label}}), outcomes.handlers(label));
    provider.postBatch(batch);
    ASSERT_TRUE(outcomes.waitFor(3));
    ASSERT_TRUE(io.drain());
    EXPECT_EQ(outcomes.total(), 3u);
    const auto entity = outcomes.of("a").at(0);
    EXPECT_NE(entity->failure, 0);
    EXPECT_EQ(entity->status, 503);
    for (const char* label : {"b", "c"}) {
        SCOPED_TRACE(label);
        ASSERT_EQ(outcomes.of(label).size(), 1u);
        EXPECT_EQ(outcomes.of(label)[0], entity);
    }
}

TEST_F(ProvidersTest, TrakkonPostsEventListsWithTheContextTokenAsBearer) {
    struct Case {
        const char* name;
        EventContext context;
        std::string authorization;
        std::string events;
    };
    const Case cases[] = {
        {"token from the context, never in the body",
         {{"access_token", "tok-123"}, {"session_id", "s1"}, {"cpu", "x86"}, {"os_platform", "linux"}},
         "Bearer tok-123",
         R"([{"session_id": "s1","action": "a","category": "c"}])"},
        {"no token, no credential", {{"client", "desk"}}, "", R"([{"client": "desk","action": "a","category": "c"}])"},
    };
    cvn::testing::LogCapture log;
    auto provider = make<rz::Analytics::TrakkonProvider>();
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        provider->setContext(c.context);
        provider->post(event({{"category", "c"}, {"action", "a"}, {"label", "dropped"}, {"rating", ""}}),
                       outcomes.handlers(c.name));
        ++sent;
        ASSERT_TRUE(server.waitForRequests(sent));
        ASSERT_TRUE(outcomes.waitFor(sent));
        const HttpRequest request = server.requests().back();
        EXPECT_EQ(request.target, "/");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Authorization"), c.authorization);
        EXPECT_LE(request.headerCount("Authorization"), 1u);
        const std::string prefix = "{\"_t\":";
        ASSERT_EQ(request.body.compare(0, prefix.size(), prefix), 0) << request.body;
        const size_t comma = request.body.find(',');
        ASSERT_NE(comma, std::string::npos);
        const long long stamp = std::stoll(request.body.substr(prefix.size(), comma - prefix.size()));
        EXPECT_GT(stamp, 1600000000);
        EXPECT_EQ(request.body.substr(comma), ",\"events\":" + c.events + "}");
    }
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("tok-123"), std::string::npos) << line.text;
}

TEST_F(ProvidersTest, TrakkonBatchJoinsTheEventsOfOneRequest) {
    auto provider = make<rz::Analytics::TrakkonProvider>();
    rz::Analytics::Batch batch;
    batch.emplace_back(event({{"action", "1"}}), outcomes.handlers("first"));
    batch.emplace_back(event({{"action", "2"}}), outcomes.handlers("second"));
    provider->postBatch(batch);
    const HttpRequest request = only();
    ASSERT_TRUE(outcomes.waitFor(2));
    EXPECT_NE(request.body.find(R"(,"events":[{"action": "1"},{"action": "2"}]})"), std::string::npos);
}

TEST_F(ProvidersTest, ConfigurationIsValidatedAndKeptWhenRejected) {
    cvn::testing::LogCapture log;
    rz::Analytics::GaProvider ga(io.io());
    EXPECT_FALSE(ga.configure({server.url(""), "", ""}));
    EXPECT_TRUE(log.contains(Log::FLT, "[analytics][ga] incorrect configuration parameters were provided"));
    rz::Analytics::CvnProvider cvn(io.io());
    EXPECT_FALSE(cvn.configure({"", "", ""}));
    EXPECT_TRUE(cvn.configure({server.url(""), "", ""}));
    EXPECT_FALSE(cvn.configure({"", "", ""}));
    // The rejected configuration left the endpoint of the last valid one.
    cvn.post(event({{"category", "c"}}), outcomes.handlers("kept"));
    EXPECT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.requests().at(0).target, "/gelf");
}

TEST_F(ProvidersTest, AttributeNamesPerProvider) {
    rz::Analytics::CvnProvider cvn(io.io());
    rz::Analytics::GaProvider ga(io.io());
    rz::Analytics::TrakkonProvider trakkon(io.io());
    struct Case {
        int type;
        const char* cvn;
        const char* ga;
        const char* trakkon;
    };
    const Case cases[] = {
        {0, "category", "ec", "category"},
        {2, "label", "", ""},
        {3, "value", "el", ""},
        {7, "session_id", "cid", "session_id"},
        {13, "short_message", "", "message"},
        {17, "", "", "access_token"},
        {22, "device_id", "", "device_id"},
        {24, "", "", ""},
        {-1, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto type = static_cast<EventType>(c.type);
        EXPECT_EQ(cvn.getAttribute(type), c.cvn);
        EXPECT_EQ(ga.getAttribute(type), c.ga);
        EXPECT_EQ(trakkon.getAttribute(type), c.trakkon);
    }
}

TEST(AnalyticsEventTest, PrintsAttributesInNameOrder) {
    std::ostringstream text;
    event({{"category", "a"}, {"action", "b"}}).printOn(text);
    EXPECT_EQ(text.str(), "action:'b', category:'a', ");
}

}  // namespace
