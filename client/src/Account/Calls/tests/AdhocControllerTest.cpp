/*
 * Checks the ad hoc controller against a fake web service, and the expiry and availability rules
 * on their own. The fixture writes each controller signal as a word into events, so a test can
 * compare which signals came and in what order. A typical test sets an answer with fake.on(),
 * starts a loader, hands its task to finish() and then looks at the stored state and events. Tests
 * that follow the account's signals call adhoc->start() first and fire those signals by hand.
 */
#include "Account/Calls/AdhocController.h"

#include "ServiceFixture.h"

#include "Account/Plan/SubscriptionRates.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeRestService;
using cvn::testing::HttpResponse;
using cvn::testing::RestCall;

constexpr char kListPath[] = "/api/v4/subscription/ad_hoc_references";

// Pasted together without escaping, so the url and the subscription id must not contain quotes or
// backslashes. The default expiry of 4000000000 is over the limit and is written as 2147483000.
std::string reference(const std::string& url, const std::string& subscription, int64_t expires = 4000000000LL) {
    // Past 2038 does not fit the record's 32-bit field: keep the default inside it.
    if (expires > 2147483647LL) expires = 2147483000LL;
    return R"({"created_date":1,"expiration_date":)" + std::to_string(expires) + R"(,"meeting_url":")" + url +
           R"(","subscription_id":")" + subscription + R"("})";
}

HttpResponse list(const std::vector<std::string>& references) {
    std::string body = R"({"ad_hoc_references":[)";
    // The comma goes before each entry but the first, so an empty vector gives a valid empty
    // array.
    for (size_t i = 0; i < references.size(); ++i) body += (i ? "," : "") + references[i];
    return FakeRestService::json(body + "]}");
}

class AdhocControllerTest : public cvn::testing::ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // onSubscriptionChange() reloads through getAdhoc() and not through its own object, so the
        // account has to hand out this very controller.
        account->adhoc = adhoc;
        connections.emplace_back(adhoc->signals.referenceListChanged.connect([this] { events.push_back("list"); }));
        connections.emplace_back(adhoc->signals.subscriptionStateChanged.connect(
            [this](bool loading) { events.push_back(loading ? "loading" : "loaded"); }));
        connections.emplace_back(adhoc->signals.availabilityChanged.connect(
            [this](bool available) { events.push_back(available ? "available" : "unavailable"); }));
    }

    // Waits for the call's answer, then lets the scheduler finish the task and run its completion.
    void finish(const std::shared_ptr<Controllers::ICodeTask>& task) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
        // later checks still run.
        ASSERT_TRUE(task);
        ASSERT_TRUE(pumpUntil([&] { return task->resultCode() != WebAPI::Incomplete; }));
        beats(2);
        ASSERT_TRUE(task->job()->is_done());
    }
    // Leaves a "list" entry in events, which is why tests clear events after it. The answer stays
    // registered for later loads.
    void loadList(const std::vector<std::string>& references) {
        fake.on("GET", kListPath, list(references));
        finish(adhoc->loadReferenceList());
    }
    // Gives an empty vector both for no list and for an empty list; a test that has to tell them
    // apart asks getReferences() as well.
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        if (auto refs = adhoc->getReferences()) {
            for (const auto& r : refs->ad_hoc_references) out.push_back(r.meeting_url);
        }
        return out;
    }

    std::shared_ptr<Controllers::AdhocController> adhoc = std::make_shared<Controllers::AdhocController>();
    std::vector<std::string> events;
    // Declared last and so destroyed first: the slots are disconnected before the events they
    // write to and the controller go away.
    std::vector<boost::signals2::scoped_connection> connections;
};

TEST_F(AdhocControllerTest, SignedOutLoadersSendNothingAndFireNothing) {
    account->loggedIn = false;
    cvn::testing::LogCapture log;
    EXPECT_FALSE(adhoc->loadReferenceList());
    EXPECT_FALSE(adhoc->loadSubscription());
    EXPECT_FALSE(adhoc->createAdhoc());
    // A task scheduled by mistake would get its steps here, before the checks for silence below.
    beats(3);
    // The list and the subscription loader log the same words and differ only in the capital of
    // the prefix, so both lines are needed to show that each one refused.
    EXPECT_TRUE(log.contains(Log::WRN, "[adhoc] Tried to get adhoc list while not logged in"));
    EXPECT_TRUE(log.contains(Log::WRN, "[Adhoc] Tried to get adhoc list while not logged in"));
    EXPECT_TRUE(log.contains(Log::WRN, "[adhoc] Tried to generate new adhoc while not logged in"));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_FALSE(adhoc->getReferences());
}

TEST_F(AdhocControllerTest, ListLoadsReplaceTheListAndFailuresKeepIt) {
    struct Step {
        const char* name;
        HttpResponse answer;
        std::vector<std::string> urls;
        std::vector<std::string> events;
        bool expired;
    };
    // The rows build on each other: the two failures must find the list of the first row still in
    // place, and the last row replaces it with nothing. Without a current reference the controller
    // counts as expired.
    const std::vector<Step> steps{
        {"first list", list({reference("m/a", "sa"), reference("m/b", "sb")}), {"m/a", "m/b"}, {"list"}, false},
        {"server error keeps it", FakeRestService::json("{}", 500), {"m/a", "m/b"}, {}, false},
        {"unreadable answer keeps it", FakeRestService::json("{\"ad_hoc_references\":"), {"m/a", "m/b"}, {}, false},
        {"empty list replaces it", list({}), {}, {"list"}, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        events.clear();
        fake.on("GET", kListPath, step.answer);
        auto task = adhoc->loadReferenceList();
        finish(task);
        EXPECT_EQ(urls(), step.urls);
        EXPECT_EQ(events, step.events);
        EXPECT_EQ(adhoc->expired(), step.expired);
        // Tells a stored empty list from a missing one, which urls() cannot do in the last row.
        ASSERT_TRUE(adhoc->getReferences());
    }
    const auto calls = fake.calls();
    // One request for each row also shows that a failed load is not repeated.
    ASSERT_EQ(calls.size(), steps.size());
    EXPECT_EQ(calls[0].http.header("Authorization"), "Bearer A0") << "the account's token";
}

TEST_F(AdhocControllerTest, CreatedReferenceBecomesTheCurrentOne) {
    // This answer stays registered for the second creation below. The list load uses the same
    // path, and the method keeps the two apart.
    fake.on("POST", kListPath, FakeRestService::json(R"({"ad_hoc_reference":)" + reference("m/new", "sn") + "}"));
    finish(adhoc->createAdhoc());
    EXPECT_EQ(urls(), (std::vector<std::string>{"m/new"})) << "no list was loaded";
    EXPECT_EQ(events, (std::vector<std::string>{"list"}));

    // The load replaces the list that the first creation made, so m/new is gone until it is
    // created again.
    loadList({reference("m/a", "sa"), reference("m/b", "sb")});
    events.clear();
    cvn::testing::LogCapture log;
    finish(adhoc->createAdhoc());
    EXPECT_EQ(urls(), (std::vector<std::string>{"m/new", "m/a", "m/b"}));
    EXPECT_EQ(events, (std::vector<std::string>{"list"}));
    EXPECT_TRUE(log.contains(Log::INF, "[adhoc] Created new adhoc: m/new"));

    events.clear();
    fake.on("POST", kListPath, FakeRestService::json("{}", 503));
    finish(adhoc->createAdhoc());
    EXPECT_EQ(urls().size(), 3u) << "a failed creation changes nothing";
    EXPECT_TRUE(events.empty());
}

TEST_F(AdhocControllerTest, SubscriptionLoadReportsLoadingAroundTheRequestAndTakesTheAccountsClientFields) {
    account->subscription = std::make_shared<web::Subscription>();
    account->subscription->enable_presence = true;
    account->subscription->local_country_code = "de";
    account->subscription->enabled_rates = std::make_shared<web::Rates>();
    account->subscription->available_rates = std::make_shared<web::Rates>();
    // sa-1 comes first and is the only subscription the fake is set up to answer for, so getting
    // it back shows that the id was taken from the current reference.
    loadList({reference("m/a", "sa-1"), reference("m/b", "sb")});
    // The body carries none of the client-side fields, so the values checked below can only come
    // from the account's subscription.
    fake.on("GET", "/api/v4/subscriptions/sa-1",
            FakeRestService::json(R"({"subscription":{"id":"sa-1","meeting_url":"m/a"}})"));
    events.clear();

    auto task = adhoc->loadSubscription();
    EXPECT_EQ(events, (std::vector<std::string>{"loading"})) << "before the loader returns";
    finish(task);
    EXPECT_EQ(events, (std::vector<std::string>{"loading", "loaded"}));
    const auto loaded = adhoc->getSubscription();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->id, "sa-1");
    EXPECT_TRUE(loaded->enable_presence);
    EXPECT_EQ(loaded->local_country_code, "de");
    // Comparing the shared pointers compares addresses, so an equal copy of the rates would fail
    // here.
    EXPECT_EQ(loaded->enabled_rates, account->subscription->enabled_rates) << "shared, not copied";
    EXPECT_EQ(loaded->available_rates, account->subscription->available_rates);

    events.clear();
    fake.on("GET", "/api/v4/subscriptions/sa-1", FakeRestService::json("{}", 500));
    finish(adhoc->loadSubscription());
    EXPECT_EQ(events, (std::vector<std::string>{"loading", "loaded"})) << "failure ends the loading too";
    // The same object as before the failed load: an error does not clear the subscription.
    EXPECT_EQ(adhoc->getSubscription(), loaded);
}

TEST_F(AdhocControllerTest, SubscriptionLoadWithoutAReferenceSendsNothingAndEndsWithNotFound) {
    // The order matters: once the empty list is loaded it stays, so the case without a list has to
    // run first.
    for (const bool emptyList : {false, true}) {
        SCOPED_TRACE(emptyList ? "empty list" : "no list");
        if (emptyList) loadList({});
        events.clear();
        const size_t before = fake.calls().size();
        auto task = adhoc->loadSubscription();
        ASSERT_TRUE(task);
        // Done without a single beat, because the loader itself runs the task's first step.
        EXPECT_TRUE(task->job()->is_done());
        EXPECT_EQ(task->resultCode(), WebAPI::NotFound);
        // The completion callback waits for the scheduler, so "loaded" is in events only after
        // these beats.
        beats(2);
        EXPECT_EQ(events, (std::vector<std::string>{"loading", "loaded"}));
        EXPECT_EQ(fake.calls().size(), before);
        EXPECT_FALSE(adhoc->getSubscription());
    }
}

TEST_F(AdhocControllerTest, AdhocSubscriptionWithoutAnAccountSubscriptionKeepsItsOwnFields) {
    auto own = std::make_shared<web::Subscription>();
    own->local_country_code = "fr";
    adhoc->setSubscription(own);
    EXPECT_EQ(adhoc->getSubscription()->local_country_code, "fr");
    EXPECT_FALSE(adhoc->getSubscription()->enabled_rates);
}

TEST_F(AdhocControllerTest, MeetingIdsMatchWholeAndCaseSensitive) {
    {
        cvn::testing::LogCapture log;
        EXPECT_FALSE(adhoc->isAdHocMeetingId("m/Room"));
        EXPECT_TRUE(log.contains(Log::WRN, "[adhoc] m_pxRefList is null"));
    }

    loadList({});
    // A new capture, opened after the first one's block has ended, so the warning logged there is
    // not seen here.
    cvn::testing::LogCapture quiet;
    EXPECT_FALSE(adhoc->isAdHocMeetingId(""));
    EXPECT_FALSE(quiet.contains(Log::WRN, "[adhoc] m_pxRefList is null")) << "an empty list is no missing list";

    loadList({reference("m/Room", "s1"), reference("m/other", "s2")});
    struct Case {
        std::string id;
        bool matches;
    };
    // The whole meeting url is the id. A different case, a missing last letter or a space at
    // either end is enough to miss.
    const std::vector<Case> cases{{"m/Room", true},   {"m/other", true},  {"m/room", false}, {"m/Roo", false},
                                  {"m/Room ", false}, {" m/Room", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(adhoc->isAdHocMeetingId(c.id), c.matches);
    }
}

TEST_F(AdhocControllerTest, AnswersToRequestsStartedBeforeASignOutStoreNothing) {
    struct Case {
        const char* name;
        const char* method;
        std::string path;
        HttpResponse answer;
        std::function<std::shared_ptr<Controllers::ICodeTask>()> start;
        std::vector<std::string> events;
    };
    // events are cleared after the request has gone out, so "loading" is not expected. The
    // subscription row still ends with "loaded", because a dropped answer has to end the loading
    // state.
    const std::vector<Case> cases{
        {"list",
         "GET",
         kListPath,
         list({reference("m/late", "sl")}),
         [this] { return adhoc->loadReferenceList(); },
         {"unavailable", "available"}},
        {"creation",
         "POST",
         kListPath,
         FakeRestService::json(R"({"ad_hoc_reference":)" + reference("m/late", "sl") + "}"),
         [this] { return adhoc->createAdhoc(); },
         {"unavailable", "available"}},
        {"subscription",
         "GET",
         "/api/v4/subscriptions/sa",
         FakeRestService::json(R"({"subscription":{"id":"sa","meeting_url":"m/a"}})"),
         [this] {
             // Without a reference the loader would send nothing and end with NotFound, and there
             // would be no request to hold back.
             loadList({reference("m/a", "sa")});
             return adhoc->loadSubscription();
         },
         {"unavailable", "available", "loaded"}},
    };
    adhoc->start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is held at the service until the account has signed out and in again.
        auto released = std::make_shared<std::promise<void>>();
        // A std::function needs captures it can copy, and a plain future cannot be copied, hence
        // the shared one.
        auto gate = released->get_future().share();
        fake.on(c.method, c.path, [gate, answer = c.answer](const RestCall&) {
            // The wait is bounded, so a test that never opens the gate does not block the service
            // for good.
            gate.wait_for(cvn::testing::kWaitBound);
            return answer;
        });
        // Counts by method and path, so the list request that the subscription row sends first is
        // not taken for the one under test.
        auto held = [&] {
            size_t n = 0;
            for (const auto& call : fake.calls()) n += call.method == c.method && call.path == c.path;
            return n;
        };
        const size_t before = held();
        auto task = c.start();
        // Kept and asserted only after the gate is open: an ASSERT here would leave the test with
        // the handler still waiting.
        const bool sent = pumpUntil([&] { return held() == before + 1; });
        events.clear();
        // The sign-out raises the controller's count by one and the sign-in leaves it there, so
        // the held request belongs to an older count although the account is signed in when the
        // answer comes.
        account->loggedIn = false;
        account->accountChanged();
        account->loggedIn = true;
        account->accountChanged();
        released->set_value();
        ASSERT_TRUE(sent);
        finish(task);
        // The call itself succeeded, so the empty state below is the controller's doing and not
        // that of a failed request.
        EXPECT_EQ(task->resultCode(), WebAPI::Ok) << "the service answered";
        EXPECT_FALSE(adhoc->getReferences());
        EXPECT_FALSE(adhoc->getSubscription());
        EXPECT_EQ(events, c.events);
    }
}

TEST(AdhocRulesTest, ExpiryIsStrictlyBeforeTheCurrentSecond) {
    web::AdhocReferenceList references;
    EXPECT_TRUE(Controllers::Adhoc::isExpired(nullptr, 100));
    EXPECT_TRUE(Controllers::Adhoc::isExpired(&references, 100)) << "empty";
    references.ad_hoc_references.resize(2);
    references.ad_hoc_references[1].expiration_date = 1000;  // only the first counts
    struct Case {
        int expires;
        int64_t now;
        bool expired;
    };
    // A reference is still good in the very second it expires: 100 at 100 passes, 99 at 100 does
    // not. The last row needs a 64-bit comparison, since 4102444800 cut to 32 bits becomes
    // -192522496 and the reference would look valid.
    const std::vector<Case> cases{
        {100, 100, false}, {99, 100, true}, {101, 100, false}, {-5, 0, true}, {2147483647, 4102444800LL, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.expires) + " at " + std::to_string(c.now));
        references.ad_hoc_references[0].expiration_date = c.expires;
        EXPECT_EQ(Controllers::Adhoc::isExpired(&references, c.now), c.expired);
    }
}

TEST_F(AdhocControllerTest, ExpiredReadsTheClockAndLogsOnlyAnExpiredReference) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    cvn::testing::LogCapture log;
    EXPECT_TRUE(adhoc->expired());
    EXPECT_FALSE(log.contains(Log::DBG, "[adhoc] Adhoc expired.")) << "no list: no line";
    // An hour ahead here and two seconds back below leave room for the clock to move on while the
    // test runs.
    loadList({reference("m/a", "s", now + 3600)});
    EXPECT_FALSE(adhoc->expired());
    loadList({reference("m/a", "s", now - 2)});
    EXPECT_TRUE(adhoc->expired());
    EXPECT_TRUE(log.contains(Log::DBG, "[adhoc] Adhoc expired."));
}

TEST(AdhocRulesTest, AvailabilityByBrand) {
    // Builds a subscription with one enabled rate, whose bundle name is what the rows for another
    // brand turn on.
    auto withBundle = [](const std::string& bundle) {
        auto s = std::make_shared<web::Subscription>();
        s->enabled_rates = std::make_shared<web::Rates>();
        s->enabled_rates->rates.resize(1);
        s->enabled_rates->rates[0].attributes.bundle = bundle;
        return s;
    };
    struct Case {
        const char* name;
        std::string brand;
        bool loggedIn;
        std::shared_ptr<web::Subscription> subscription;
        bool available;
    };
    // The brand is passed in because the controller itself always asks with its own. The
    // signed-out rows carry a bundle on purpose, to show that a plan does not stand in for being
    // signed in.
    const std::vector<Case> cases{
        {"own brand, signed in, no plan", "plenaro", true, nullptr, true},
        {"own brand, signed out", "plenaro", false, withBundle("complete_plenaro"), false},
        {"other brand, no plan", "acme", true, nullptr, false},
        {"other brand, complete bundle", "acme", true, withBundle("complete_plenaro"), true},
        {"other brand, custom intl bundle", "acme", true, withBundle("customintl_plenaro"), true},
        {"other brand, other bundle", "acme", true, withBundle("free_larpu"), false},
        {"other brand, signed out", "acme", false, withBundle("custom_plenaro"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Controllers::Adhoc::isAvailableForBrand(c.brand, c.loggedIn, c.subscription), c.available);
    }
}

TEST_F(AdhocControllerTest, AccountSignalsDropTheStateAndReloadTheListOnlyWhileAvailable) {
    adhoc->start();
    loadList({reference("m/a", "sa")});
    // Gives the sign-out both a list and a subscription to drop.
    adhoc->setSubscription(std::make_shared<web::Subscription>());
    events.clear();

    account->loggedIn = false;
    account->accountChanged();
    // Clearing the list fires no list signal; followers learn of it from the availability.
    EXPECT_EQ(events, (std::vector<std::string>{"unavailable"})) << "no list signal";
    EXPECT_FALSE(adhoc->getReferences());
    EXPECT_FALSE(adhoc->getSubscription());

    const size_t before = fake.calls().size();
    account->subscriptionChanged();
    beats(2);
    EXPECT_EQ(fake.calls().size(), before) << "unavailable: no request";

    account->loggedIn = true;
    account->accountChanged();
    EXPECT_EQ(events.back(), "available");
    fake.on("GET", kListPath, list({reference("m/b", "sb")}));
    account->subscriptionChanged();
    ASSERT_TRUE(pumpUntil([&] { return fake.calls().size() == before + 1; }));
    // The reload was started by a slot and its task is not at hand for finish(), so the test beats
    // the scheduler until the list turns up.
    ASSERT_TRUE(pumpUntil([&] {
        beat();
        return !urls().empty();
    }));
    EXPECT_EQ(urls(), (std::vector<std::string>{"m/b"}));

    adhoc->stop();
    EXPECT_FALSE(adhoc->getReferences());
    events.clear();
    // The account is still signed in, so a slot left connected would record "available" here.
    account->accountChanged();
    EXPECT_TRUE(events.empty()) << "stopped: disconnected";
}

}  // namespace
