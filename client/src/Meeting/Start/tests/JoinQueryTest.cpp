/*
 * Checks how the text typed to join a meeting becomes subscription queries, and which service
 * paths those queries and the equipment query reach. The plain tests look only at the filled
 * parameters. The fixture's tests schedule the web tasks, beat until they are done and compare the
 * paths recorded by a fake REST service.
 */
#include "Meeting/Start/JoinQuery.h"

#include "ServiceFixture.h"

#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/WebAPIAsync.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using cvn::testing::FakeRestService;
using cvn::testing::RestCall;

TEST(JoinQueryTest, PhoneLikeIdsAskByDialInNumberFirstAndOthersByMeetingUrlOnly) {
    struct Case {
        std::string typed;
        std::string dialIn;  // empty: no dial-in number query
    };
    // "+1 (555) 010-7788" loses its punctuation and is asked for as 15550107788. A letter among
    // the digits, as in "123a456", or just three digits, as in "123", keeps the text a meeting
    // URL. The shortest accepted number isn't pinned down: the cases refuse 3 digits and accept
    // 10.
    const std::vector<Case> cases = {
        {"+1 (555) 010-7788", "15550107788"},
        {"555.010.7788", "5550107788"},
        {"jane.doe", ""},
        {"123", ""},
        {"123a456", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto q = Meeting::joinSubscriptionQuery(c.typed);
        EXPECT_TRUE(q.primary.use_cache);
        EXPECT_TRUE(q.primary.access_code.empty());
        if (c.dialIn.empty()) {
            // The typed text is passed on unchanged, even when it is empty.
            EXPECT_EQ(q.primary.meeting_url, c.typed);
            EXPECT_TRUE(q.primary.dialin_number.empty());
            EXPECT_FALSE(q.alternative);
        } else {
            EXPECT_EQ(q.primary.dialin_number, c.dialIn);
            EXPECT_TRUE(q.primary.meeting_url.empty());
            // Must hold before the dereferences below; a failure here ends the whole test, not
            // just this case.
            ASSERT_TRUE(q.alternative);
            EXPECT_TRUE(q.alternative->use_cache);
            EXPECT_EQ(q.alternative->meeting_url, c.typed);
            EXPECT_TRUE(q.alternative->dialin_number.empty());
        }
    }
}

TEST(JoinQueryTest, EquipmentIsAskedForByTheChosenNumbersIdAndNumber) {
    web::Number n;
    n.id = "42";
    n.dial_in_number = "15550100";
    const auto p = Meeting::equipmentQuery(n);
    EXPECT_TRUE(p.use_cache);
    EXPECT_EQ(p.equipment_id, "42");
    EXPECT_EQ(p.phone_number, "15550100");
}

class JoinQueryServiceTest : public cvn::testing::ServiceFixture {
protected:
    // The id is spliced into the JSON without escaping, so it must not contain quotes or
    // backslashes.
    static cvn::testing::HttpResponse joinPlan(const std::string& id) {
        return FakeRestService::json(R"({"retcode":0,"subscription":{"id":")" + id +
                                     R"(","access_code":"111222333"}})");
    }
    // Sends one plan query; its status and plan.
    std::pair<int, std::shared_ptr<web::Subscription>> ask(const rz::web::SubscriptionParameters& params) {
        auto task = std::make_shared<WebAPI::TaskWSCall_getSubscription>();
        task->params = params;
        async::add_task(task);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        // After a timeout the result is still read as it stands.
        EXPECT_TRUE(pumpUntil([&] {
            beat();
            return task->is_done();
        }));
        return {task->call.result.status, task->call.result.value};
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& call : fake.calls()) out.push_back(call.path);
        return out;
    }
};

TEST_F(JoinQueryServiceTest, PhoneLikeIdReachesTheNumberThenTheMeetingUrl) {
    fake.on("GET", "/api/v4/dial_in_number/15550107788/subscription",
            FakeRestService::json(R"({"retcode":1,"error":"not found"})"));
    // The same meeting URL in its plain and its percent-encoded spelling, so the test passes
    // whichever of them the fake matches requests by.
    fake.on("GET", "/api/v4/meeting_url/+1 555 010-7788/subscription", joinPlan("by-url"));
    fake.on("GET", "/api/v4/meeting_url/%2B1%20555%20010-7788/subscription", joinPlan("by-url"));
    const auto query = Meeting::joinSubscriptionQuery("+1 555 010-7788");
    ASSERT_TRUE(query.alternative);
    // The service's retcode 1 comes back as the status. Moving on to the alternative is done by
    // the test here, as the query merely offers both.
    EXPECT_EQ(ask(query.primary).first, 1);
    const auto [status, plan] = ask(*query.alternative);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->id, "by-url");
    const auto seen = paths();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "/api/v4/dial_in_number/15550107788/subscription");
    // rfind with position 0 is a prefix test. The rest of the path is left out because either
    // spelling may have been recorded.
    EXPECT_EQ(seen[1].rfind("/api/v4/meeting_url/", 0), 0u) << seen[1];
}

TEST_F(JoinQueryServiceTest, NamedMeetingIsAskedForByUrl) {
    fake.on("GET", "/api/v4/meeting_url/jane.doe/subscription", joinPlan("jane"));
    const auto [status, plan] = ask(Meeting::joinSubscriptionQuery("jane.doe").primary);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->id, "jane");
    EXPECT_EQ(paths(), (std::vector<std::string>{"/api/v4/meeting_url/jane.doe/subscription"}));
}

TEST_F(JoinQueryServiceTest, EquipmentOfTheChosenNumberGivesTheSbcAddress) {
    fake.serveEquipment("42", "15550100", "wss://sbc.test.example/ws");
    web::Number n;
    n.id = "42";
    n.dial_in_number = "15550100";
    auto task = std::make_shared<WebAPI::TaskWSCall_getEquipment>();
    task->params = Meeting::equipmentQuery(n);
    async::add_task(task);
    ASSERT_TRUE(pumpUntil([&] {
        beat();
        return task->is_done();
    }));
    EXPECT_EQ(task->call.result.status, 0);
    ASSERT_TRUE(task->call.result.value);
    EXPECT_EQ(task->call.result.value->sbc_url, "wss://sbc.test.example/ws");
    // The path carries the number's id; the dial-in number does not appear in it.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/api/v4/phone_numbers/42/equipment"}));
}

}  // namespace
