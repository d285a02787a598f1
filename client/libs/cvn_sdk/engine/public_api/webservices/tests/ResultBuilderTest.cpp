#include "cvn_webservices/rz/web/ResultBuilder.h"

#include "TestSupport.h"

#include "cvn_common/Log/Logger.h"

#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace {

using cvn::testing::FakeRestService;
using cvn::testing::HttpResponse;
using cvn::testing::IoThread;
using cvn::testing::Millis;
using cvn::testing::waitUntil;
using rz::HTTPRequest;
using rz::web::string_entity;
using HandlerSet = rz::web::Entity<string_entity>::HandlerSet;
using Registry = rz::web::ResultBuilderGeneric<HandlerSet>;

// What one handler set received.
struct Outcome {
    std::mutex lock;
    std::vector<boost::shared_ptr<string_entity>> results;
    std::vector<std::pair<unsigned long long, unsigned long long>> progress;
    std::string order;  // 'p' for each progress report, 'r' for the result

    HandlerSet handlers(bool withProgress = false) {
        HandlerSet set;
        set.result = [this](boost::shared_ptr<string_entity> entity) {
            std::lock_guard<std::mutex> guard(lock);
            results.push_back(entity);
            order += 'r';
        };
        if (withProgress)
            set.progress = [this](unsigned long long done, unsigned long long total, RefObj::Ptr<HTTPRequest>) {
                std::lock_guard<std::mutex> guard(lock);
                progress.emplace_back(done, total);
                order += 'p';
            };
        return set;
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return results.size();
    }
    bool waitForResult() {
        return waitUntil([this] { return count() > 0; });
    }
};

class ResultBuilderTest : public ::testing::Test {
protected:
    // The answer once the test opens the gate (or the wait bound ran out): a request is not done before the test
    // has seen to what it checks, however slowly the test thread runs.
    FakeRestService::Script heldUntil(std::shared_future<void> gate, HttpResponse answer) {
        return [gate, answer](const cvn::testing::RestCall&) {
            gate.wait_for(cvn::testing::kWaitBound);
            return answer;
        };
    }
    HTTPRequest::RequestParams get(const std::string& path) {
        HTTPRequest::RequestParams p;
        p.url = fake.baseUrl() + path.substr(1);
        return p;
    }
    bool call(Registry& registry, const HTTPRequest::RequestParams& p, HandlerSet handlers) {
        RefObj::Ptr<HTTPRequest> request = registry.request(p);
        return registry.addToQuery(request.get(), std::move(handlers));
    }

    FakeRestService fake;
    IoThread io;
};

TEST_F(ResultBuilderTest, OneEntityPerOutcome) {
    struct Case {
        const char* name;
        HttpResponse answer;
        bool refused;
        int32_t failure;
        int32_t status;
        const char* text;
    };
    const Case cases[] = {
        {"json", FakeRestService::json(R"({"retcode":0})"), false, 0, 200, R"({"retcode":0})"},
        {"text", HttpResponse::ok("plain", "text/plain"), false, 0, 200, "plain"},
        {"binary", HttpResponse::ok("PNG", "image/png"), false, 1, 200, ""},
        {"401", FakeRestService::json(R"({"retcode":3})", 401), false, 1, 401, ""},
        {"404", FakeRestService::json("{}", 404), false, 1, 404, ""},
        {"refused", {}, true, 2, 601, ""},
    };
    Registry registry(io.io());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.on("GET", "/api/v4/x", c.answer);
        auto p = get("/api/v4/x");
        if (c.refused) p.url = "http://127.0.0.1:" + std::to_string(FakeRestService::refusedPort()) + "/api/v4/x";
        Outcome outcome;
        ASSERT_TRUE(call(registry, p, outcome.handlers()));
        ASSERT_TRUE(outcome.waitForResult());
        ASSERT_TRUE(io.drain());
        ASSERT_EQ(outcome.count(), 1u);
        const auto& entity = outcome.results[0];
        EXPECT_EQ(entity->failure, c.failure);
        EXPECT_EQ(entity->status, c.status);
        EXPECT_EQ(entity->text, c.text);
    }
}

TEST_F(ResultBuilderTest, Registration) {
    Registry registry(io.io());
    Outcome first, second;
    EXPECT_FALSE(registry.addToQuery(nullptr, first.handlers()));
    std::promise<void> registered;
    fake.on("GET", "/api/v4/x", heldUntil(registered.get_future().share(), FakeRestService::json("{}")));
    RefObj::Ptr<HTTPRequest> request = registry.request(get("/api/v4/x"));
    ASSERT_TRUE(request);
    EXPECT_TRUE(registry.addToQuery(request.get(), first.handlers()));
    EXPECT_FALSE(registry.addToQuery(request.get(), second.handlers()));
    registered.set_value();
    ASSERT_TRUE(first.waitForResult());
    ASSERT_TRUE(io.drain());
    EXPECT_EQ(first.count(), 1u);
    EXPECT_EQ(second.count(), 0u);
}

TEST_F(ResultBuilderTest, CompletionBeforeRegistrationIsNotLost) {
    Registry registry(io.io());
    auto p = get("/api/v4/x");
    p.url = "http://127.0.0.1:" + std::to_string(FakeRestService::refusedPort()) + "/api/v4/x";
    RefObj::Ptr<HTTPRequest> request = registry.request(p);
    ASSERT_TRUE(request);
    // The loader's state belongs to the io thread: read it there.
    auto stateOnIo = [&] {
        auto state = std::make_shared<std::promise<unsigned>>();
        auto answer = state->get_future();
        boost::asio::post(io.io(), [state, request] { state->set_value(request->getState()); });
        return answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? answer.get() : 0u;
    };
    ASSERT_TRUE(waitUntil([&] { return stateOnIo() >= 100; }));
    ASSERT_TRUE(io.drain());
    Outcome outcome;
    EXPECT_TRUE(registry.addToQuery(request.get(), outcome.handlers()));
    ASSERT_TRUE(outcome.waitForResult());
    ASSERT_TRUE(io.drain());
    ASSERT_EQ(outcome.count(), 1u);
    EXPECT_EQ(outcome.results[0]->status, 601);
}

TEST_F(ResultBuilderTest, ProgressOnlyForHandlersThatAskForIt) {
    // The download starts once both handler sets are in.
    std::promise<void> registered;
    fake.on("GET", "/api/v4/file",
            heldUntil(registered.get_future().share(),
                      HttpResponse::ok(cvn::testing::patterned(50000), "application/octet-stream")));
    Registry registry(io.io());
    auto p = get("/api/v4/file");
    p.reportDownloadProgress = true;
    Outcome with, without;
    ASSERT_TRUE(call(registry, p, with.handlers(true)));
    ASSERT_TRUE(call(registry, p, without.handlers(false)));
    registered.set_value();
    ASSERT_TRUE(with.waitForResult());
    ASSERT_TRUE(without.waitForResult());
    ASSERT_TRUE(io.drain());
    ASSERT_FALSE(with.progress.empty());
    EXPECT_EQ(with.progress.back(), std::make_pair(50000ull, 50000ull));
    EXPECT_EQ(with.results[0]->text.size(), 50000u);
}

TEST_F(ResultBuilderTest, ProgressBeforeTheRegistrationComesFirstAndInOrder) {
    // A small upload to a near server can be sent whole, and even answered, before its caller registers it.
    const std::string content = cvn::testing::patterned(100000);
    cvn::testing::TempFile file(content);
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered before the registration" : "sent before the registration");
        std::promise<void> registered;
        const std::shared_future<void> gate = registered.get_future().share();
        std::atomic<bool> received{false};
        fake.on("POST", "/api/v4/storage/upload", [&, gate, answered](const cvn::testing::RestCall&) {
            received = true;
            if (!answered) gate.wait_for(cvn::testing::kWaitBound);
            return FakeRestService::json(R"({"retcode":0})");
        });
        Registry registry(io.io());
        HTTPRequest::RequestParams p;
        p.url = fake.baseUrl() + "api/v4/storage/upload";
        p.method = "post";
        p.upload = true;
        p.uploadFile = file.path();
        p.reportUploadProgress = true;
        p.headers = {{"Content-Type", "application/octet-stream"}};
        RefObj::Ptr<HTTPRequest> request = registry.request(p);
        ASSERT_TRUE(request);
        ASSERT_TRUE(waitUntil([&] { return received.load(); }));
        if (answered) {
            // The loader's state belongs to the io thread: read it there.
            ASSERT_TRUE(waitUntil([&] {
                auto state = std::make_shared<std::promise<unsigned>>();
                auto answer = state->get_future();
                boost::asio::post(io.io(), [state, request] { state->set_value(request->getState()); });
                return answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready && answer.get() >= 100;
            }));
        }
        ASSERT_TRUE(io.drain());
        Outcome outcome;
        ASSERT_TRUE(registry.addToQuery(request.get(), outcome.handlers(true)));
        registered.set_value();
        ASSERT_TRUE(outcome.waitForResult());
        ASSERT_TRUE(io.drain());
        std::lock_guard<std::mutex> guard(outcome.lock);
        ASSERT_FALSE(outcome.progress.empty());
        EXPECT_EQ(outcome.order, std::string(outcome.progress.size(), 'p') + "r");
        for (size_t i = 1; i < outcome.progress.size(); ++i)
            EXPECT_GT(outcome.progress[i].first, outcome.progress[i - 1].first);
        EXPECT_EQ(outcome.progress.back(), std::make_pair(100000ull, 100000ull));
        EXPECT_EQ(outcome.results[0]->status, 200);
    }
}

TEST_F(ResultBuilderTest, ResultCallbackMayStartANewCall) {
    fake.on("GET", "/api/v4/first", FakeRestService::json(R"({"n":1})"));
    fake.on("GET", "/api/v4/second", FakeRestService::json(R"({"n":2})"));
    Registry registry(io.io());
    Outcome second;
    std::atomic<int> firstResults{0};
    std::atomic<bool> restarted{false};
    HandlerSet firstHandlers;
    firstHandlers.result = [&](boost::shared_ptr<string_entity>) {
        ++firstResults;
        restarted = call(registry, get("/api/v4/second"), second.handlers());
    };
    ASSERT_TRUE(call(registry, get("/api/v4/first"), firstHandlers));
    ASSERT_TRUE(second.waitForResult());
    ASSERT_TRUE(io.drain());
    EXPECT_TRUE(restarted);
    EXPECT_EQ(firstResults, 1);
    ASSERT_EQ(second.count(), 1u);
    EXPECT_EQ(second.results[0]->text, R"({"n":2})");
}

TEST_F(ResultBuilderTest, CancelAllSilencesEveryPendingRequest) {
    // The answers are held until the registry has cancelled, then go out; none may reach a handler.
    std::promise<void> cancelled;
    const std::shared_future<void> gate = cancelled.get_future().share();
    std::atomic<int> answered{0};
    const auto heldAnswer =
        [&, held = heldUntil(gate, FakeRestService::json(R"({"retcode":0})"))](const cvn::testing::RestCall& call) {
            HttpResponse answer = held(call);
            ++answered;
            return answer;
        };
    fake.on("GET", "/api/v4/slow", heldAnswer);
    fake.on("POST", "/api/v4/storage/upload", heldAnswer);
    cvn::testing::TempFile file(cvn::testing::patterned(200000));
    Registry registry(io.io());
    std::vector<std::unique_ptr<Outcome>> outcomes;
    for (int i = 0; i < 3; ++i) {
        outcomes.push_back(std::make_unique<Outcome>());
        auto p = get("/api/v4/slow");
        p.reportDownloadProgress = true;
        ASSERT_TRUE(call(registry, p, outcomes.back()->handlers(true)));
    }
    for (bool multipart : {false, true}) {
        outcomes.push_back(std::make_unique<Outcome>());
        auto p = get("/api/v4/storage/upload");
        p.method = "post";
        p.upload = true;
        p.multipart = multipart;
        p.uploadFile = file.path();
        ASSERT_TRUE(call(registry, p, outcomes.back()->handlers(false)));
    }
    ASSERT_TRUE(fake.waitForCalls(5));
    registry.cancelAll();
    ASSERT_TRUE(io.drain());
    cancelled.set_value();
    ASSERT_TRUE(waitUntil([&] { return answered.load() == 5; }));
    // The answers are on their way: a cancelled request that still took one would report it within this time.
    EXPECT_FALSE(waitUntil(
        [&] { return std::any_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->count() > 0; }); },
        Millis(1000)));
    ASSERT_TRUE(io.drain());
    for (const auto& outcome : outcomes) {
        EXPECT_EQ(outcome->count(), 0u);
        std::lock_guard<std::mutex> guard(outcome->lock);
        EXPECT_TRUE(outcome->progress.empty());
    }
}

TEST_F(ResultBuilderTest, DestroyingTheRegistryGivesNoResult) {
    std::promise<void> destroyed;
    fake.on("GET", "/api/v4/slow", heldUntil(destroyed.get_future().share(), FakeRestService::json("{}")));
    Outcome outcome;
    {
        Registry registry(io.io());
        ASSERT_TRUE(call(registry, get("/api/v4/slow"), outcome.handlers()));
        ASSERT_TRUE(fake.waitForCalls(1));
    }
    destroyed.set_value();
    ASSERT_TRUE(io.drain());
    EXPECT_FALSE(waitUntil([&] { return outcome.count() > 0; }, Millis(600)));
}

TEST_F(ResultBuilderTest, RequestThatCannotStartIsRefused) {
    cvn::testing::LogCapture log;
    Registry registry(io.io());
    auto p = get("/api/v4/x");
    p.proxyHost = "";
    HTTPRequest::setProxy("malformed");
    RefObj::Ptr<HTTPRequest> request = registry.request(p);
    HTTPRequest::setProxy("");
    EXPECT_FALSE(request);
    Outcome outcome;
    EXPECT_FALSE(registry.addToQuery(request.get(), outcome.handlers()));
    EXPECT_TRUE(log.contains(Log::WRN, "Cannot start HTTP request: "));
    ASSERT_TRUE(io.drain());
    EXPECT_EQ(outcome.count(), 0u);
}

}  // namespace
