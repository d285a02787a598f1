/*
 * Runs the personal-number task and the country-code task against a scripted REST service and a
 * test clock, checking what they send, what they store and how long they wait between rounds. The
 * fixture adds in-memory preferences and a count of the personal-number signals to the service
 * fixture. The personal-number tests step their task by calling it: untilScheduled() carries a
 * round on until no request is out, and wakeUp() moves the clock to the stored wake-up time and
 * runs the next round. The country-code test puts its task on the scheduler instead, because it
 * measures when requests leave.
 */
#include "Account/Calls/TaskLoadCountryCode.h"
#include "Account/Tasks/TaskUpdatePersonalNumber.h"

#include "ServiceFixture.h"

#include "Preferences/IPreferencesController.h"
#include "async/TaskList.h"

#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using Controllers::TaskUpdatePersonalNumber;
using cvn::testing::FakeRestService;
using cvn::testing::HttpResponse;

constexpr char kSubscriptionPath[] = "/api/v4/subscription";
constexpr char kAccountBindingPath[] = "/api/v4/subscriptions/sub0/phone_numbers/binding";

// With plan(true) the product and the customization flag agree and the task goes on to bind a
// number. With plan(false) the product is "video", and the task clears its number instead.
HttpResponse plan(bool softphone, bool enabled = true) {
    return FakeRestService::json(std::string(R"({"subscription":{"id":"sub0","products":[)") +
                                 (softphone ? R"("softphone")" : R"("video")") +
                                 R"(],"customizations":{"softphone_enabled":")" + (enabled ? "on" : "off") + R"("}}})");
}

HttpResponse bound(const std::string& number) {
    return FakeRestService::json(R"({"redirect_did":")" + number + R"("})");
}

class AccountTasksTest : public cvn::testing::ServiceFixture {
protected:
    // The base runs first because account comes from it. The preferences are loaded before they
    // are installed, so a task built in a test finds the stored number. The signal is connected
    // last, so nothing raised during the set-up counts.
    void SetUp() override {
        ServiceFixture::SetUp();
        Controllers::IPreferencesController::Environment env;
        env.loadPreferences = [] {
            return std::string(R"({"personal_number":{"number":"+100","guid":"g-1","updated_at":"2026-01-01"}})");
        };
        // Reports success without writing anything, so the tests look at the in-memory preferences
        // through Application::prefs().
        env.savePreferences = [](const std::string&) { return true; };
        prefs = Controllers::makePreferencesController(env);
        prefs->load();
        Controllers::setPreferencesController(prefs);
        connection = account->personalNumberChanged.connect([this] { ++published; });
    }
    void TearDown() override {
        Controllers::setPreferencesController(nullptr);
        ServiceFixture::TearDown();
    }

    // Whether a request of the task is on its way.
    static bool inFlight(const TaskUpdatePersonalNumber& t) {
        // subscriptionTask may be null, so it is tested first. A call counts as under way from the
        // moment its handler is set until done turns true.
        const auto& load = t.subscriptionTask;
        const bool loading =
            load && load->m_xGetSubscriptionTask.call.handler && !load->m_xGetSubscriptionTask.call.done;
        return loading || (t.bindTask.call.handler && !t.bindTask.call.done);
    }
    // Steps the task until it waits for its wake-up time or finishes, waiting for each answer on the way.
    void untilScheduled(TaskUpdatePersonalNumber& t) {
        // One round may need a load and then a binding, so the task is stepped again after each
        // answer. The bound of 20 steps turns a task that keeps sending into a failure instead of
        // an endless loop. A failed assertion leaves this helper, not the test that called it.
        for (int i = 0; i < 20; ++i) {
            t();
            if (t.is_done() || !inFlight(t)) return;
            ASSERT_TRUE(pumpUntil([&] { return !inFlight(t); }));
        }
        FAIL() << "the task never came back to its schedule";
    }
    // Moves the clock to the task's wake-up time and lets it run its round.
    void wakeUp(TaskUpdatePersonalNumber& t) {
        // Checked before the subtraction below, which has no meaning for a wake-up time that has
        // already passed.
        ASSERT_GE(t.wakeUpMs, loop.nowMs());
        loop.advance(cvn::mainloop::Duration(t.wakeUpMs - loop.nowMs()));
        untilScheduled(t);
    }

    std::shared_ptr<Controllers::IPreferencesController> prefs;
    // The slot captures this, so the connection must not outlive the fixture; the scoped type
    // disconnects it on destruction.
    boost::signals2::scoped_connection connection;
    int published = 0;
};

TEST_F(AccountTasksTest, FirstStepReadsThePreferencesAndPublishesNothing) {
    // The gate holds back the plan's answer, so the checks after the single step see the state
    // before a load result: the stored number is there, while active and hasNumber are still
    // false.
    cvn::testing::Gate gate;
    fake.on("GET", kSubscriptionPath, [gate](const cvn::testing::RestCall&) {
        gate.wait();
        return plan(false);
    });
    TaskUpdatePersonalNumber task;
    EXPECT_TRUE(task.info.updating);
    task();
    EXPECT_TRUE(task.info.updating);
    EXPECT_EQ(task.info.number, "+100");
    EXPECT_EQ(task.info.guid, "g-1");
    EXPECT_EQ(task.info.updatedAt, "2026-01-01");
    EXPECT_FALSE(task.info.active);
    EXPECT_FALSE(task.info.hasNumber);
    EXPECT_EQ(published, 0);
    // Lets the held handler return; it would otherwise still be waiting while the fixture is torn
    // down.
    gate.open();
}

TEST_F(AccountTasksTest, FailuresBackOffFromTwoSecondsToThirtyAndASuccessWaitsTheRefreshPeriod) {
    // The loads give six errors and then the plan, so bindings begin in the seventh round, with a
    // success, a 503 and another success. The later rounds get the last answer of each list again.
    fake.on("GET", kSubscriptionPath,
            inTurn({FakeRestService::json("{}", 500), FakeRestService::json("{}", 500),
                    FakeRestService::json("{}", 500), FakeRestService::json("{}", 500),
                    FakeRestService::json("{}", 500), FakeRestService::json("{}", 500), plan(true)}));
    fake.on("POST", kAccountBindingPath,
            inTurn({bound("+15550001"), FakeRestService::json("{}", 503), bound("+15550002")}));
    cvn::testing::LogCapture log;
    TaskUpdatePersonalNumber task;
    untilScheduled(task);
    // The first round has already run, so its delay opens the list and nine wake-ups make ten
    // rounds. The delay doubles from 2000 to 16000 ms; the next value would be 32000 and is held
    // at 30000.
    std::vector<uint32_t> delays{task.delayMs};
    for (int round = 0; round < 9; ++round) {
        wakeUp(task);
        delays.push_back(task.delayMs);
    }
    // Six failed loads, a binding, a failed binding (after a success: fresh again), then bindings.
    EXPECT_EQ(delays,
              (std::vector<uint32_t>{2000, 4000, 8000, 16000, 30000, 30000, 13800000, 2000, 13800000, 13800000}));
    EXPECT_EQ(task.info.number, "+15550002");
    EXPECT_TRUE(task.info.active);
    EXPECT_TRUE(task.info.softphoneEnabled);
    EXPECT_TRUE(task.info.hasNumber);
    EXPECT_FALSE(task.info.updating);
    // The six failed loads raise no signal. The failed binding does, because it publishes an empty
    // number.
    EXPECT_EQ(published, 4) << "one signal per publication: three numbers and the empty one of the failure";
    // A binding replaces the stored number and leaves guid and updated_at as they were loaded.
    EXPECT_EQ(Application::prefs().personal_number.number, "+15550002");
    EXPECT_EQ(Application::prefs().personal_number.guid, "g-1");
    EXPECT_EQ(Application::prefs().personal_number.updated_at, "2026-01-01");
    EXPECT_TRUE(log.contains(Log::EVT, "[personal_number] Schedule update in ms: 13800000"));

    const auto calls = fake.calls();
    std::vector<std::string> bindings;
    for (const auto& c : calls) {
        if (c.path == kAccountBindingPath) {
            bindings.push_back(c.http.body);
            EXPECT_EQ(c.http.header("Authorization"), "Bearer A0");
        }
    }
    // Rounds seven to ten bind once each, the failed one included. This must stop the test when it
    // fails, since the lines below index the vector.
    ASSERT_EQ(bindings.size(), 4u);
    EXPECT_NE(bindings[0].find("g-1"), std::string::npos) << bindings[0];
    EXPECT_NE(bindings[0].find("14400"), std::string::npos) << bindings[0];
}

TEST_F(AccountTasksTest, RestartAfterFailuresStartsTheBackOffAgain) {
    fake.on("GET", kSubscriptionPath, FakeRestService::json("{}", 500));
    TaskUpdatePersonalNumber task;
    untilScheduled(task);
    // Three failed rounds take the delay through 2000 and 4000 to 8000 ms. A back-off that
    // survived the restart would show 16000 below instead of 2000.
    for (int round = 0; round < 2; ++round) wakeUp(task);
    EXPECT_EQ(task.delayMs, 8000u);
    cvn::testing::LogCapture log;
    task.restartTask();
    EXPECT_TRUE(log.contains(Log::EVT, "[account] UpdatePersonalNumber restart"));
    untilScheduled(task);
    EXPECT_EQ(task.delayMs, 2000u) << "the first round again, fresh";
    wakeUp(task);
    EXPECT_EQ(task.delayMs, 4000u);
}

TEST_F(AccountTasksTest, PlanWithoutSoftphoneClearsTheNumberAndWaitsTheRefreshPeriod) {
    fake.on("GET", kSubscriptionPath, plan(false));
    TaskUpdatePersonalNumber task;
    untilScheduled(task);
    EXPECT_EQ(task.delayMs, 13800000u);
    EXPECT_EQ(task.info.number, "");
    EXPECT_FALSE(task.info.active);
    EXPECT_FALSE(task.info.softphoneEnabled);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(Application::prefs().personal_number.number, "") << "cleared in the preferences too";
    for (const auto& c : fake.calls()) EXPECT_EQ(c.path.find("binding"), std::string::npos) << c.path;
}

TEST_F(AccountTasksTest, WithoutASubscriptionLoadTheTaskBindsWhileActiveAndClearsOtherwise) {
    fake.on("GET", kSubscriptionPath, plan(true));
    fake.on("POST", kAccountBindingPath, bound("+15550001"));
    // Answers the binding path that has no script of its own, with a number that tells it apart
    // from the account's binding.
    fake.otherwise([](const cvn::testing::RestCall&) { return bound("+15559999"); });
    TaskUpdatePersonalNumber task;
    untilScheduled(task);
    ASSERT_TRUE(task.info.active);
    EXPECT_EQ(task.info.number, "+15550001");

    // Signed out meanwhile: no load, and the identity no longer carries what the account's binding needs.
    account->canLoad = false;
    account->identity = {};
    WebAPI::getService()->setIdentity(account->identity);
    // active is still true from the round before, which is why a round without a load goes on to
    // bind.
    wakeUp(task);
    const auto calls = fake.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().method, "POST");
    EXPECT_EQ(calls.back().path, "/api/v4/phone_numbers/binding") << "the binding without a subscription";
    EXPECT_EQ(task.info.number, "+15559999");

    // A restart reads the preferences again and starts inactive: without a load it clears the number.
    const size_t before = fake.calls().size();
    task.restartTask();
    untilScheduled(task);
    EXPECT_EQ(fake.calls().size(), before) << "inactive: nothing sent";
    EXPECT_EQ(task.info.number, "");
    EXPECT_EQ(task.delayMs, 13800000u);
}

TEST_F(AccountTasksTest, StopWhileBindingEndsOnceTheBindingHasFinished) {
    cvn::testing::Gate gate;
    fake.on("GET", kSubscriptionPath, plan(true));
    fake.on("POST", kAccountBindingPath, [gate](const cvn::testing::RestCall&) {
        gate.wait();
        return bound("+15550003");
    });
    TaskUpdatePersonalNumber task;
    task();  // the load goes out
    // Nothing beats this task, so the plan has to be in before the next manual step can send the
    // binding.
    ASSERT_TRUE(pumpUntil([&] { return task.subscriptionTask->m_xGetSubscriptionTask.call.done; }));
    task();  // the binding goes out
    ASSERT_TRUE(task.bindTask.call.handler && !task.bindTask.call.done);

    cvn::testing::LogCapture log;
    task.stop();
    EXPECT_FALSE(task.is_done()) << "the binding under way finishes first";
    gate.open();
    ASSERT_TRUE(pumpUntil([&] { return task.bindTask.call.done; }));
    // The answer takes effect on this further step: it stores the number, publishes once and ends
    // the task, although the next update has just been logged as scheduled.
    task();
    EXPECT_TRUE(task.is_done());
    EXPECT_EQ(task.info.number, "+15550003");
    EXPECT_EQ(published, 1);
    EXPECT_TRUE(log.contains(Log::EVT, "[personal_number] Schedule update in ms: 13800000"));
}

TEST_F(AccountTasksTest, CountryCodeRetriesAfterDoublingDelaysUpToAMinute) {
    const int failures = 11;
    // Eleven failures give eleven delays, enough to go past the limit: 200 ms doubled eight times
    // is 51200, and the next value, 102400, becomes 60000.
    std::vector<HttpResponse> answers(failures, FakeRestService::json("{}", 502));
    answers.push_back(FakeRestService::json(R"({"country_code":"de"})"));
    // Counted at the fake: an answer can reach the task within the beat that sent its request, and the call then
    // never shows as on its way.
    auto received = std::make_shared<std::atomic<size_t>>(0);
    fake.on("GET", "/api/v4/country_code", [received, script = inTurn(answers)](const cvn::testing::RestCall& call) {
        received->fetch_add(1);
        return script(call);
    });

    auto task = std::make_shared<Controllers::TaskLoadCountryCode>();
    async::add_task(task);
    std::vector<uint64_t> sent;
    // The bound on beats ends the loop if the task never finishes, and the assertion after it then
    // fails.
    for (int i = 0; i < 5000 && !task->is_done(); ++i) {
        beat();
        if (task->call.call.handler && !task->call.call.done) {
            ASSERT_TRUE(pumpUntil([&] { return task->call.call.done; }));
        }
        if (received->load() > sent.size()) sent.push_back(loop.nowMs());
    }
    ASSERT_TRUE(task->is_done());
    EXPECT_EQ(task->countryCode, "de");
    ASSERT_EQ(sent.size(), static_cast<size_t>(failures + 1));
    // Each failure is seen one beat after its request; the next request goes at the first beat after the delay.
    const std::vector<uint64_t> delays{200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200, 60000, 60000};
    const uint64_t beatMs = cvn::mainloop::kSchedulerBeatPeriod.count();
    for (size_t i = 0; i < delays.size(); ++i) {
        SCOPED_TRACE(i);
        // For the first delay, a failure seen at sent[0] + beatMs may be retried from 200 ms later
        // up to, but not including, 200 + beatMs, because requests leave on beats.
        const uint64_t waited = sent[i + 1] - (sent[i] + beatMs);
        EXPECT_GE(waited, delays[i]);
        EXPECT_LT(waited, delays[i] + beatMs);
    }
}

}  // namespace
