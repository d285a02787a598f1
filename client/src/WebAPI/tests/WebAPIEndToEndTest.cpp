/*
 * Sends real requests from the web API facade to a fake HTTP service and checks what comes back on
 * the main loop. A task's first step starts its call, the answer passes through the SDK's io
 * thread, and the result reaches the task while the test pumps the loop. The fixture points the
 * front object at the fake, registers the facade and stores a token pair. The SDK environment is
 * shared by the tests of the process, so the services are released before and after use. Further
 * tests cover token renewal, uploads, calls that cannot start, and two callers above the facade:
 * the command line and the home screen.
 */
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "WebAPI/WebAPI.h"

#include "cvn_testing/app/ScopedRegistry.h"
#include "cvn_testing/app/ServiceTesting.h"

#include "Account/IAccount.h"
#include "Composition/Composition.h"
#include "Screen/Home/HomeScreenController.h"
#include "Utils/Signals/SignalSlots.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAccount.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_apigate/rz/SdkApp.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_webservices/rz/HTTPRequest.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

// The facade and its tasks through the real front object, on the SDK's own io thread, against the fake service.
namespace {

using cvn::testing::FakeRestService;
using cvn::testing::HttpResponse;
using cvn::testing::pumpUntil;
using cvn::testing::RestCall;
using cvn::testing::SdkEnvironment;

// The initialiser runs before main, which is early enough for the environment to be set up ahead
// of the first test. GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kSdkEnvironment =
    ::testing::AddGlobalTestEnvironment(new cvn::testing::SdkEnvironment);

// The account controller as the token relay sees it: what reached it, on which thread, and whether the waiting
// call had its result already.
class RecordingAccount final : public Controllers::IAccount {
public:
    struct Update {
        std::string access;
        std::string refresh;
        bool onMainThread;
        bool resultDelivered;
    };

    // Apart from updateTokens, the overrides just fill the interface with neutral answers: no
    // login task, not logged in, status 0.
    std::shared_ptr<Controllers::ILoginTask> login(const HostCredentials&, bool) override { return nullptr; }
    bool isLoggedIn() override { return false; }
    const PersonalNumberInfo& getPersonalNumberInfo() override { return m_personalNumber; }
    int getSSOStatus() override { return 0; }
    void SSOCancel() override {}
    std::string webURL(const std::string& path) override { return "https://web.example/" + path; }
    void updateTokens(const std::string& accessToken, const std::string& refreshToken) override {
        // The thread and the delivery state are sampled during the call. Once the task has
        // finished, nothing would tell whether the tokens or the result came first.
        updates.push_back({accessToken, refreshToken, cvn::mainloop::isMainThread(), resultDelivered()});
    }

    // A test replaces this with a question to its own task; until then it reports that nothing was
    // delivered.
    std::function<bool()> resultDelivered = [] { return false; };
    std::vector<Update> updates;

private:
    PersonalNumberInfo m_personalNumber;
};

// The order in SetUp matters: the front object needs the services pointer, and setIdentity goes
// through the facade, so the facade is registered and the front object started before the identity
// is stored. Tests therefore begin with A0 and R0 as the token pair.
class WebAPIEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        services = SdkEnvironment::services();
        ASSERT_TRUE(services);
        startFrontObject(true);
        registry.set(&Application::Registry::webService, std::make_shared<WebAPI::Service>());
        Application::setAccount(account);
        Application::Preferences::Identity identity;
        identity.access_token = "A0";
        identity.refresh_token = "R0";
        WebAPI::getService()->setIdentity(identity);
    }
    void TearDown() override {
        // Pending calls end without an answer; what the io thread had already posted still runs here.
        services->release();
        // Draining comes before runPending. The other way round, the io thread could still post
        // after the loop had run, and that callback would be left over.
        EXPECT_TRUE(SdkEnvironment::drainSdkThread());
        loop.runPending();
        // Last, because the callbacks that runPending has just run may still look up the account
        // or the registry.
        Application::resetForTesting();
    }

    // The holder with the process's front object; initialised for the fake unless `initialise` is false.
    void startFrontObject(bool initialise) {
        // Releasing takes the services back to their uninitialised state. A test that calls this
        // with false relies on it, since SetUp has already started the same object with a
        // configuration.
        services->release();
        RURevodore::Sdk sdk;
        // The SDK itself runs already.
        sdk.initAPI = [] { return true; };
        sdk.getServices = [this] { return services; };
        if (initialise) {
            // Without this function init still succeeds, but the services stay unconfigured and
            // refuse calls with a warning.
            sdk.servicesConfiguration = [this] { return cvn::testing::fakeServiceConfiguration(fake.baseUrl()); };
        }
        RURevodore::instance().setSdk(sdk);
        ASSERT_TRUE(RURevodore::instance().init(nullptr));
    }

    // Steps the task until it has finished (the result delivered on the main thread) or the bound runs out.
    template <class Task>
    bool finish(Task& task) {
        // is_done is asked straight after each step, so a task is not stepped again once it has
        // finished. The return value of the step is ignored, because it is false both before the
        // end and after it.
        return pumpUntil(loop, [&task] {
            task();
            return task.is_done();
        });
    }

    // Answers in turn; the last one for every later request.
    static FakeRestService::Script inTurn(std::vector<HttpResponse> answers) {
        // The fake answers on the threads of its connections.
        auto count = std::make_shared<std::atomic<size_t>>(0);
        // With two answers the requests get index 0, 1, 1, 1 and so on: fetch_add numbers them and
        // min holds the index at the last. The counter sits behind a shared pointer, so copies of
        // the script count together. The list must not be empty, as size() - 1 would wrap round to
        // a huge index.
        return [answers, count](const RestCall&) { return answers[std::min(count->fetch_add(1), answers.size() - 1)]; };
    }

    // The id is pasted into the JSON unescaped, so it must not contain quotes or backslashes.
    static HttpResponse subscription(const std::string& id) {
        return FakeRestService::json(R"({"retcode":0,"subscription":{"id":")" + id + R"("}})");
    }
    // There is no retcode member here, because the token answer is judged without one. The tokens
    // are pasted in unescaped too.
    static HttpResponse tokens(const std::string& access, const std::string& refresh) {
        return FakeRestService::json(R"({"access_token":")" + access + R"(","refresh_token":")" + refresh +
                                     R"(","expires_in":3600})");
    }

    cvn::mainloop::TestMainLoop loop;
    FakeRestService fake;
    boost::shared_ptr<rz::web::CVN::ServicesAPI> services;
    cvn::testing::ScopedRegistry registry;
    // The fixture keeps its own reference, so the recorded updates can still be read after a test
    // has taken the account away from the application.
    std::shared_ptr<RecordingAccount> account = std::make_shared<RecordingAccount>();
};

TEST_F(WebAPIEndToEndTest, GetSubscriptionTaskFinishesWithTheRecord) {
    fake.on("GET", "/api/v4/subscription", subscription("s1"));
    cvn::testing::LogCapture log;
    auto task = std::make_shared<WebAPI::TaskWSCall_getSubscription>();
    EXPECT_EQ(task->call.result.status, WebAPI::Incomplete);
    EXPECT_FALSE((*task)()) << "the first step only starts the call";
    ASSERT_TRUE(finish(*task));

    EXPECT_EQ(task->call.result.status, WebAPI::Ok);
    ASSERT_TRUE(task->call.result.value);
    EXPECT_EQ(task->call.result.value->id, "s1");
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_EQ(fake.calls()[0].http.header("Authorization"), "Bearer A0") << "the identity's token";
    // The text to match stops at 0x because the address after it differs from run to run.
    EXPECT_TRUE(log.contains(Log::EVT, "[task_ws] Created task: getSubscription 0x"));
    EXPECT_FALSE((*task)()) << "a finished task stays finished";
    // The extra step must not send a second request; false from a finished task does not mean that
    // work is pending.
    EXPECT_EQ(fake.calls().size(), 1u);
    task.reset();
    EXPECT_TRUE(log.contains(Log::EVT, "[task_ws] Deleted task: getSubscription 0x"));
}

TEST_F(WebAPIEndToEndTest, RenewalsReachTheAccountOnTheMainThreadBeforeTheRestartedResultAndInOrder) {
    // Each task costs three requests: the refused one, the renewal and the repeat. Two tasks make
    // six, in the order 401, token, s1, 401, token, s2, which puts the renewals at calls 1 and 4.
    fake.on("GET", "/api/v4/subscription",
            inTurn({FakeRestService::json("", 401), subscription("s1"), FakeRestService::json("", 401),
                    subscription("s2")}));
    fake.on("POST", "/api/v4/token", inTurn({tokens("A1", "R1"), tokens("A2", "R2")}));
    cvn::testing::LogCapture log;

    for (const char* id : {"s1", "s2"}) {
        SCOPED_TRACE(id);
        auto task = std::make_shared<WebAPI::TaskWSCall_getSubscription>();
        // The task is captured by value, so the question stays valid after the loop variable is
        // gone. The next round replaces the function and with it lets go of the earlier task.
        account->resultDelivered = [task] { return task->call.done; };
        ASSERT_TRUE(finish(*task));
        EXPECT_EQ(task->call.result.status, WebAPI::Ok);
        ASSERT_TRUE(task->call.result.value);
        EXPECT_EQ(task->call.result.value->id, id);
    }

    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[1].param("grant_type"), "refresh_token");
    EXPECT_EQ(calls[1].param("refresh_token"), "R0") << "the identity's refresh token renews";
    // R1 came with the first renewal. Sending it here shows that the renewed pair replaced R0 for
    // later calls as well.
    EXPECT_EQ(calls[4].param("refresh_token"), "R1");
    ASSERT_EQ(account->updates.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(account->updates[i].access, i == 0 ? "A1" : "A2");
        EXPECT_EQ(account->updates[i].refresh, i == 0 ? "R1" : "R2");
        EXPECT_TRUE(account->updates[i].onMainThread);
        EXPECT_FALSE(account->updates[i].resultDelivered) << "the tokens are stored before the restarted result";
    }
    // The lines of each level are searched, for the old refresh token as well as for both renewed
    // pairs.
    for (const auto& line : log.lines()) {
        for (const char* secret : {"A1", "R1", "A2", "R2", "R0"})
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
}

TEST_F(WebAPIEndToEndTest, RenewalWithoutAnAccountControllerIsDroppedWithAWarning) {
    // Removes the account that SetUp installed. The renewed token must still serve the repeated
    // request, so the call ends Ok; what is given up is handing the tokens on.
    Application::setAccount(nullptr);
    fake.on("GET", "/api/v4/subscription", inTurn({FakeRestService::json("", 401), subscription("s1")}));
    // The common ending lets one search of the log cover both tokens.
    fake.on("POST", "/api/v4/token", tokens("A1-SECRET", "R1-SECRET"));
    cvn::testing::LogCapture log;
    WebAPI::TaskWSCall_getSubscription task;
    ASSERT_TRUE(finish(task));
    EXPECT_EQ(task.call.result.status, WebAPI::Ok);
    EXPECT_TRUE(log.contains(Log::WRN, "[task_ws] renewed tokens dropped: no account controller"));
    EXPECT_TRUE(account->updates.empty());
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("-SECRET"), std::string::npos) << line.text;
}

TEST_F(WebAPIEndToEndTest, SetIdentityReplacesTheWholeCache) {
    rz::web::Cache& cache = services->getCache();
    // The key other is one that setIdentity does not write. Replacing just the two token keys
    // would leave it behind and fail the check below.
    cache.set({{"access_token", "from-authorize"}, {"refresh_token", "R-old"}, {"other", "x"}});
    Application::Preferences::Identity identity;
    // An identity with no tokens must clear the old pair too, not leave it in place. The cache
    // answers with an empty string for a key that it does not hold, so these checks cover an
    // absent key and an empty value alike.
    WebAPI::getService()->setIdentity(identity);
    EXPECT_EQ(cache.get("access_token"), "");
    EXPECT_EQ(cache.get("refresh_token"), "");
    EXPECT_EQ(cache.get("other"), "") << "only the identity's pair is left";
    identity.access_token = "A9";
    identity.refresh_token = "R9";
    WebAPI::getService()->setIdentity(identity);
    EXPECT_EQ(cache.get("access_token"), "A9");
    EXPECT_EQ(cache.get("refresh_token"), "R9");
}

TEST_F(WebAPIEndToEndTest, UploadReportsEachBufferOnTheMainThreadThenTheResult) {
    // Three buffers of the multipart body: the file with its part headers is a little over two buffers.
    const std::string content(70000, 'u');
    // The process id keeps test processes that run at the same time from sharing the file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("cvn_webapi_upload_" + std::to_string(::getpid()) + ".bin");
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before the upload opens it.
    std::ofstream(file, std::ios::binary) << content;
    fake.on("POST", "/api/v4/storage/upload",
            FakeRestService::json(R"({"retcode":0,"file":{"id":"f1","size":70000}})"));

    struct Report {
        unsigned long long sent;
        unsigned long long total;
        bool onMainThread;
        bool withRequest;
    };
    // The second round passes an empty function, which the upload has to accept without calling
    // it.
    for (const bool withProgress : {true, false}) {
        SCOPED_TRACE(withProgress ? "with a progress function" : "with an empty progress function");
        std::vector<Report> reports;
        // Both callbacks append to this one list, so it shows the order between progress and
        // result, which two separate lists could not.
        std::vector<std::string> events;
        WebAPI::ValueStatus<web::FileResource> result;
        rz::web::FileResourceUploadParameters params;
        params.file_path = file.string();
        params.resource_type = "presentation";
        WebAPI::ProgressFunction progress;
        if (withProgress) {
            progress = [&](unsigned long long sent, unsigned long long total, RefObj::Ptr<rz::HTTPRequest> request) {
                reports.push_back({sent, total, cvn::mainloop::isMainThread(), bool(request)});
                events.push_back("progress");
            };
        }
        WebAPI::getService()->uploadFile(
            params,
            [&](WebAPI::ValueStatus<web::FileResource> r) {
                result = r;
                events.push_back("result");
            },
            progress);
        // Waiting for the result also protects the locals above: the callbacks hold them by
        // reference, and the result is expected to be the last call.
        ASSERT_TRUE(pumpUntil(loop, [&] { return !events.empty() && events.back() == "result"; }));

        EXPECT_EQ(result.status, WebAPI::Ok);
        ASSERT_TRUE(result.value);
        EXPECT_EQ(result.value->id, "f1");
        if (!withProgress) {
            EXPECT_EQ(events, std::vector<std::string>{"result"});
            continue;
        }
        EXPECT_EQ(events, (std::vector<std::string>{"progress", "progress", "progress", "result"}));
        ASSERT_EQ(reports.size(), 3u);
        // The total is the size of the whole multipart body, so it is more than the 70000 bytes of
        // the file.
        const unsigned long long total = fake.calls().back().http.body.size();
        for (size_t i = 0; i < reports.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(reports[i].total, total);
            EXPECT_TRUE(reports[i].onMainThread);
            EXPECT_TRUE(reports[i].withRequest);
            if (i > 0) {
                // sent is a running sum, not the size of one buffer: it grows with each report and
                // ends at the total.
                EXPECT_GT(reports[i].sent, reports[i - 1].sent);
            }
        }
        EXPECT_EQ(reports.back().sent, total);
    }
    std::filesystem::remove(file);
}

// The facade's own choice per call: which member holds the record, and whether the answer's "retcode" decides.
TEST_F(WebAPIEndToEndTest, EachCallReadsItsAnswerByItsOwnRootAndRetcodeRule) {
    struct Case {
        const char* name;
        std::string body;
        WebAPI::QueryResponseCode authorize;
        WebAPI::QueryResponseCode user;
        WebAPI::QueryResponseCode countryCode;
    };
    const Case cases[] = {
        // The token answer has no "retcode" of its own; every other call's answer is decided by it.
        {"retcode 1 beside the records", R"({"retcode":1,"access_token":"A1","user":{"id":"u"},"country_code":"DE"})",
         WebAPI::Ok, WebAPI::NotFound, WebAPI::NotFound},
        // The user is read from its member; the country code from the whole answer.
        {"no user member", R"({"retcode":0,"access_token":"A1","country_code":"DE"})", WebAPI::Ok, WebAPI::ServerError,
         WebAPI::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One body answers each path, so a difference between the three statuses comes from how
        // each call reads it. The body is copied into the function, which the fake's threads use.
        fake.otherwise([body = c.body](const RestCall&) { return FakeRestService::json(body); });
        WebAPI::TaskWSCall_authorize authorize;
        authorize.params.username = "ann@example.com";
        authorize.params.password = "pw";
        WebAPI::TaskWSCall_getUser user;
        WebAPI::TaskWSCall_getCountryCode countryCode;
        ASSERT_TRUE(finish(authorize));
        ASSERT_TRUE(finish(user));
        ASSERT_TRUE(finish(countryCode));
        EXPECT_EQ(authorize.call.result.status, c.authorize);
        // Fatal for both rows, since the token is expected even beside retcode 1. That same
        // retcode turns the user and country code answers into NotFound, although their members
        // are present.
        ASSERT_TRUE(authorize.call.result.value);
        EXPECT_EQ(authorize.call.result.value->access_token, "A1");
        EXPECT_EQ(user.call.result.status, c.user);
        EXPECT_FALSE(user.call.result.value);
        EXPECT_EQ(countryCode.call.result.status, c.countryCode);
        EXPECT_EQ(bool(countryCode.call.result.value), c.countryCode == WebAPI::Ok);
    }
}

TEST_F(WebAPIEndToEndTest, CallThatIsNotStartedFinishesItsTaskIncomplete) {
    struct Case {
        const char* name;
        bool frontObject;
    };
    const Case cases[] = {{"front object not initialised", true}, {"no front object", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the start made by SetUp and leaves the services without a configuration.
        startFrontObject(false);
        // An SDK with no functions set offers no services object at all, which is a different case
        // from one that exists but is not initialised.
        if (!c.frontObject) RURevodore::instance().setSdk({});
        cvn::testing::LogCapture log;
        WebAPI::TaskWSCall_getUser task;
        EXPECT_FALSE(task()) << "the result still comes through the main loop";
        ASSERT_TRUE(finish(task));
        EXPECT_EQ(task.call.result.status, WebAPI::Incomplete);
        EXPECT_FALSE(task.call.result.value);
        // One comparison covers both rows: the warning is required when there is a front object
        // and ruled out when there is none.
        EXPECT_EQ(log.contains(Log::WRN, "Services is not initialized, use 'init' method"), c.frontObject);
    }
    // Neither case may reach the network; an Incomplete status alone would not prove that.
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(WebAPIEndToEndTest, EquipmentTaskFindsTheBorderControllerByNumberIdOrNumber) {
    fake.serveEquipment("77", "15550001", "wss://sbc.example/ws");
    struct Case {
        const char* id;
        const char* number;
        const char* path;
        WebAPI::QueryResponseCode status;
    };
    // In the first row the fake knows the id 77 but not the number 15550002, so Ok can come from
    // the id alone. The last row shows that two empty fields are not stopped on the client: the
    // request goes out with an empty last path segment.
    const Case cases[] = {
        {"77", "15550002", "/api/v4/phone_numbers/77/equipment", WebAPI::Ok},  // the id wins
        {"", "15550001", "/api/v4/equipment/15550001", WebAPI::Ok},
        // Unknown to the fake: a bare 404, which the client counts as a server error.
        {"78", "", "/api/v4/phone_numbers/78/equipment", WebAPI::ServerError},
        {"", "", "/api/v4/equipment/", WebAPI::ServerError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        cvn::testing::LogCapture log;
        // The fake's list of calls grows over the rows, so the check is on the increase.
        const size_t before = fake.calls().size();
        {
            // The inner scope destroys the task before the log is searched for its Deleted line.
            WebAPI::TaskWSCall_getEquipment task;
            task.params.equipment_id = c.id;
            task.params.phone_number = c.number;
            ASSERT_TRUE(finish(task));
            EXPECT_EQ(task.call.result.status, c.status);
            EXPECT_EQ(bool(task.call.result.value), c.status == WebAPI::Ok);
            if (task.call.result.value) {
                EXPECT_EQ(task.call.result.value->sbc_url, "wss://sbc.example/ws");
            }
        }
        const auto calls = fake.calls();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().path, c.path);
        EXPECT_TRUE(log.contains(Log::EVT, "[task_ws] Created task: getEquipment 0x"));
        EXPECT_TRUE(log.contains(Log::EVT, "[task_ws] Deleted task: getEquipment 0x"));
    }
}

TEST_F(WebAPIEndToEndTest, TaskDestroyedMidCallDropsItsResult) {
    cvn::testing::Gate gate;
    // The lambda holds a copy of the gate, and opening the original releases that copy too. The
    // answer waits until the task is gone.
    fake.on("GET", "/api/v4/subscription", [gate](const RestCall&) {
        gate.wait();
        return subscription("s1");
    });
    cvn::testing::LogCapture log;
    auto task = std::make_shared<WebAPI::TaskWSCall_getSubscription>();
    (*task)();
    // Makes sure that the request is under way; otherwise the reset could come before there was
    // any answer to drop.
    ASSERT_TRUE(fake.waitForCalls(1));
    task.reset();
    gate.open();
    // The warning proves that the answer did arrive and was dropped, which silence would not show.
    EXPECT_TRUE(pumpUntil(loop, [&log] { return log.contains(Log::WRN, "skip the respond result"); }));
}

TEST_F(WebAPIEndToEndTest, SharedConfigurationCallOfTheCommandLine) {
    fake.on("GET", "/api/v4/shared_configs/TOKEN1",
            FakeRestService::json(R"({"retcode":0,"shared_config":{"meeting_url":"https://m.example/1",)"
                                  R"("subscription_id":"s7"}})"));
    auto call = WebAPI::createSharedConfigCall("TOKEN1");
    bool finished = false;
    // This call is not stepped by hand like the tasks above. It runs in the async task list, so
    // each round of the wait calls heartbit to move it on, while pumpUntil serves the main loop
    // that brings the answer.
    async::add_task(call->job());
    async::completionCallback(call->job(), [&finished] { finished = true; });
    ASSERT_TRUE(pumpUntil(loop, [&] {
        async::heartbit();
        return finished;
    }));
    // Here 0 stands for success; the record is checked separately before it is read.
    EXPECT_EQ(call->getStatus(), 0);
    ASSERT_TRUE(call->getResult());
    EXPECT_EQ(call->getResult()->meeting_url, "https://m.example/1");
    EXPECT_EQ(call->getResult()->subscription_id, "s7");
}

}  // namespace

namespace {

// The home screen's schedule form sends through the facade: the account's token as bearer, the form's fields, and
// the refused addresses of the answer under the form.
TEST_F(WebAPIEndToEndTest, HomeScreenSendsTheInvitationThroughTheService) {
    fake.on("POST", "/api/v4/invites",
            FakeRestService::json(R"({"retcode":0,"sent_list":"a@b.cd","rejected_list":"x@y.zz"})"));
    cvn::testing::CallLog accountCalls;
    // An account apart from the fixture's, with its own token. The bearer AT-home checked below
    // therefore shows that the home screen's account was used and not the A0 stored by SetUp.
    auto home_account = std::make_shared<cvn::testing::FakeAccount>(accountCalls);
    home_account->loggedIn = true;
    home_account->identity.access_token = "AT-home";
    home_account->identity.refresh_token = "RT-home";
    home_account->subscription = std::make_shared<web::Subscription>();
    home_account->subscription->time_zone_id = "+3";
    Screen::HomeScreenServices s;
    s.account = [home_account]() -> std::shared_ptr<Controllers::IAccount> { return home_account; };
    auto home = std::make_shared<Screen::HomeScreenController>(std::move(s));
    home->initialize();
    home->start();

    SendInvitation invitation;
    // One hour ahead, so that the meeting lies in the future.
    invitation.date_time_utc = int32_t(time(nullptr) + 3600);
    invitation.duration = 1800;
    invitation.subject = "Sync";
    invitation.emails = "a@b.cd,x@y.zz";
    invitation.notes = "agenda";
    home->sendInvitation(invitation);
    // progress must be set before sendInvitation returns. Otherwise the wait below could end at
    // once, before any answer had come.
    ASSERT_TRUE(home->getState().progress);
    ASSERT_TRUE(pumpUntil(loop, [&] {
        // The loop alone is not enough, because the form's work also goes through the async task
        // list.
        async::heartbit();
        return !home->getState().progress;
    }));

    const auto calls = fake.calls();
    // Exactly one request also shows that initialising and starting the screen send nothing to the
    // service themselves.
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls[0];
    EXPECT_EQ(call.http.header("Authorization"), "Bearer AT-home");
    EXPECT_EQ(call.param("emails"), "a@b.cd,x@y.zz");
    EXPECT_EQ(call.param("subject"), "Sync");
    EXPECT_EQ(call.param("notes"), "agenda");
    EXPECT_EQ(call.param("duration"), "1800");
    EXPECT_EQ(call.param("start_time"), std::to_string(uint32_t(invitation.date_time_utc)));
    // The account's zone is +3, and it goes out without the plus sign.
    EXPECT_EQ(call.param("time_zone_id"), "3");
    EXPECT_EQ(call.param("ics"), "true");
    const auto& error = home->getState().sendInvitationError;
    ASSERT_TRUE(error);
    ASSERT_EQ(error->errors.size(), 1u);
    EXPECT_EQ(error->errors[0].field, "emails");
    EXPECT_EQ(error->errors[0].message, "Incorrect email: x@y.zz");
    home->stop();
}

}  // namespace
