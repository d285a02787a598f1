#include "cvn_analytics/rz/Analytics/Analytics.h"

#include "AnalyticsTesting.h"

#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"

#include "cvn_common/Log/Levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using cvn::testing::event;
using cvn::testing::HttpRequest;
using rz::Analytics::ProviderType;

constexpr uint32_t kPass = 30000;

class DispatcherTest : public ::testing::Test {
protected:
    rz::Analytics::Dispatcher::ConfigParameters config(bool withGa) const {
        rz::Analytics::Dispatcher::ConfigParameters c;
        c[ProviderType::Cvn] = {server.url(""), "", ""};
        if (withGa) c[ProviderType::Ga] = {server.url(""), "UA-1", ""};
        return c;
    }
    // Moves the test clock on and waits until the pass it may run has started its requests.
    void advance(uint32_t ms) {
        clock.advance(ms);
        ASSERT_TRUE(io.drain());
    }
    size_t requestsTo(const std::string& target) const {
        size_t n = 0;
        for (const auto& r : server.requests())
            if (r.target == target) ++n;
        return n;
    }

    cvn::testing::Outcomes outcomes;
    cvn::testing::HttpTestServer server{cvn::testing::okAnswer};
    cvn::testing::AnalyticsIo io;
    cvn::testing::ManualTimerQueue clock{io.io()};
    std::unique_ptr<rz::Analytics::Dispatcher> dispatcher = std::make_unique<rz::Analytics::Dispatcher>();

    void TearDown() override {
        // The owner stops the io thread before the dispatcher goes.
        io.stop();
        dispatcher.reset();
    }
};

TEST_F(DispatcherTest, BacklogLeavesInPassesOfTenThirtySecondsApart) {
    ASSERT_TRUE(dispatcher->initialize(io.io(), config(false)));
    advance(kPass);  // the pass that initialisation schedules finds nothing
    EXPECT_EQ(clock.pendingWaits(), 0u);
    for (int i = 0; i < 25; ++i)
        dispatcher->post(ProviderType::Cvn, event({{"label", std::to_string(i)}}),
                         outcomes.handlers(std::to_string(i)));
    const size_t expected[] = {10, 20, 25};
    size_t previous = 0;
    for (const size_t total : expected) {
        SCOPED_TRACE(total);
        advance(kPass - 1);
        EXPECT_EQ(clock.pendingWaits(), 1u);
        EXPECT_EQ(outcomes.total(), previous);
        advance(1);
        ASSERT_TRUE(outcomes.waitFor(total));
        EXPECT_EQ(server.requests().size(), total);
        previous = total;
    }
    EXPECT_EQ(clock.pendingWaits(), 0u);
    // Queue order is kept within a type: the first pass carries the first ten events. Its requests run on
    // parallel connections, so they may reach the server in any order.
    const auto requests = server.requests();
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const std::string label = "\"label\": \"" + std::to_string(i) + "\"";
        EXPECT_TRUE(std::any_of(requests.begin(), requests.begin() + 10,
                                [&](const auto& r) { return r.body.find(label) != std::string::npos; }));
    }
}

TEST_F(DispatcherTest, EventsForAllReachEveryProviderAndBatchApartFromTheProvidersOwn) {
    ASSERT_TRUE(dispatcher->initialize(io.io(), config(true)));
    dispatcher->post(ProviderType::All, event({{"category", "all1"}}), outcomes.handlers("all1"));
    dispatcher->post(ProviderType::Ga, event({{"category", "ga1"}}), outcomes.handlers("ga1"));
    dispatcher->post(ProviderType::All, event({{"category", "all2"}}), outcomes.handlers("all2"));
    dispatcher->post(ProviderType::Ga, event({{"category", "ga2"}}), outcomes.handlers("ga2"));
    advance(kPass);
    ASSERT_TRUE(outcomes.waitFor(6));
    ASSERT_TRUE(io.drain());
    EXPECT_EQ(requestsTo("/gelf"), 2u);
    EXPECT_EQ(requestsTo("/batch"), 2u);
    EXPECT_EQ(requestsTo("/collect"), 0u);
    for (const char* label : {"all1", "all2"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(outcomes.of(label).size(), 2u);
    }
    EXPECT_EQ(outcomes.of("ga1").size(), 1u);
    // Ga's own events first, then those for everybody.
    std::vector<std::string> batches;
    for (const auto& r : server.requests())
        if (r.target == "/batch") batches.push_back(r.body);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_TRUE(batches[0].find("ec=ga1") != std::string::npos || batches[1].find("ec=ga1") != std::string::npos);
    for (const auto& body : batches) {
        SCOPED_TRACE(body);
        const bool own = body.find("ec=ga1") != std::string::npos;
        EXPECT_NE(body.find(own ? "ec=ga2" : "ec=all2"), std::string::npos);
    }
}

TEST_F(DispatcherTest, SingleEventForAllGoesOnceToEachProviderAtOnce) {
    ASSERT_TRUE(dispatcher->initialize(io.io(), config(true)));
    dispatcher->send(ProviderType::All, event({{"category", "now"}}), outcomes.handlers("now"));
    ASSERT_TRUE(outcomes.waitFor(2));
    EXPECT_EQ(requestsTo("/gelf"), 1u);
    EXPECT_EQ(requestsTo("/collect"), 1u);
    // Nothing was queued: the scheduled pass sends nothing more.
    advance(kPass);
    ASSERT_TRUE(io.drain());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(DispatcherTest, CloseCancelsTheScheduledPassAndRefusesNoLaterCall) {
    struct Case {
        const char* name;
        bool scheduledAtClose;
        size_t sentAfterwards;
    };
    const Case cases[] = {
        // The engaged flag stays set, so nothing arms the timer again: the later post waits for ever.
        {"a pass scheduled at close", true, 0},
        // The timer was idle: the later post arms it, and its pass runs.
        {"the timer idle at close", false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::LogCapture log;
        const size_t before = server.requests().size();
        const size_t heard = outcomes.total();
        rz::Analytics::Dispatcher d;
        ASSERT_TRUE(d.initialize(io.io(), config(false)));
        if (!c.scheduledAtClose) advance(kPass);  // the pass of the initialisation finds nothing and idles
        d.post(ProviderType::Cvn, event({{"category", "before"}}), outcomes.handlers("before"));
        if (!c.scheduledAtClose) advance(kPass);  // sent; idle again
        const size_t sentBefore = c.scheduledAtClose ? 0 : 1;
        // Answered and done, so no wait of the request itself is left on the clock.
        ASSERT_TRUE(outcomes.waitFor(heard + sentBefore));
        ASSERT_TRUE(io.drain());
        d.close();
        EXPECT_TRUE(log.contains(Log::DBG, "[analytics][dispatch] cancel all requests and close"));
        EXPECT_EQ(clock.pendingWaits(), 0u);
        d.post(ProviderType::Cvn, event({{"category", "after"}}), outcomes.handlers("after"));
        EXPECT_EQ(clock.pendingWaits(), c.sentAfterwards);
        advance(3 * kPass);
        ASSERT_TRUE(outcomes.waitFor(heard + sentBefore + c.sentAfterwards));
        ASSERT_TRUE(io.drain());
        EXPECT_EQ(server.requests().size(), before + sentBefore + c.sentAfterwards);
        d.close();
        ASSERT_TRUE(io.drain());
    }
}

TEST_F(DispatcherTest, PostBeforeInitializeWaitsForTheFirstPass) {
    dispatcher->post(ProviderType::Cvn, event({{"category", "early"}}), outcomes.handlers("early"));
    EXPECT_EQ(clock.pendingWaits(), 0u);
    ASSERT_TRUE(dispatcher->initialize(io.io(), config(false)));
    advance(kPass - 1);
    EXPECT_EQ(server.requests().size(), 0u);
    advance(1);
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(server.requests().at(0).target, "/gelf");
}

TEST_F(DispatcherTest, RejectedConfigurationKeepsEarlierProvidersAndSchedulesNothing) {
    struct Case {
        const char* name;
        bool gaValid;
        bool extraType;
        bool initialized;
    };
    const Case cases[] = {
        {"a provider rejects its configuration", false, false, false},
        {"an entry of no provider type is skipped", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rz::Analytics::Dispatcher d;
        auto configuration = config(true);
        if (!c.gaValid) configuration[ProviderType::Ga].trackingId.clear();
        if (c.extraType) configuration[static_cast<ProviderType>(7)] = {server.url(""), "", ""};
        const size_t before = server.requests().size();
        const size_t heard = outcomes.total();
        EXPECT_EQ(d.initialize(io.io(), configuration), c.initialized);
        EXPECT_EQ(clock.pendingWaits(), c.initialized ? 1u : 0u);
        EXPECT_EQ(d.getAttribute(ProviderType::Cvn, rz::Analytics::EventType::Category), "category");
        EXPECT_EQ(d.getAttribute(ProviderType::Ga, rz::Analytics::EventType::Category), c.gaValid ? "ec" : "");
        EXPECT_EQ(d.getAttribute(ProviderType::All, rz::Analytics::EventType::Category), "");
        d.send(ProviderType::All, event({{"category", "x"}}), outcomes.handlers(c.name));
        const size_t reached = c.gaValid ? 2 : 1;
        ASSERT_TRUE(outcomes.waitFor(heard + reached));
        EXPECT_EQ(server.requests().size(), before + reached);
        d.close();
        ASSERT_TRUE(io.drain());
    }
}

TEST_F(DispatcherTest, ContextReachesTheProviders) {
    ASSERT_TRUE(dispatcher->initialize(io.io(), config(false)));
    dispatcher->setContext({{"session_id", "s-42"}});
    dispatcher->send(ProviderType::Cvn, event({{"category", "c"}}), outcomes.handlers("c"));
    ASSERT_TRUE(outcomes.waitFor(1));
    EXPECT_EQ(server.requests().at(0).body, R"({"session_id": "s-42","category": "c"})");
}

}  // namespace
