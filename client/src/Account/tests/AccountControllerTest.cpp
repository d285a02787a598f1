/*
 * Drives the account controller through sign-in, sign-up, sign-out, token renewal and deep links
 * against a fake REST service. The fixture keeps preferences and secrets in a temporary folder and
 * records signals, notifications and opened pages in vectors. A test scripts the answers, calls
 * startAccount(), begins an operation and hands a condition to beatUntil(), which alternates
 * posted work with scheduler beats. Waits on the loop's clock also need loop.advance(). Loops that
 * start a new controller for each row end the row with logout() and stop(), so that the next one
 * begins signed out.
 */
#include "Account/AccountController.h"

#include "Account/Tasks/SSOController.h"
#include "Account/Tasks/TaskLoadSubscription.h"
#include "Account/Tasks/TaskLogin.h"
#include "CMD/CommandLineProcessor.h"
#include "Composition/Composition.h"
#include "Preferences/IPreferencesController.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "WebAPI/WebAPI.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"

#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/app/ScopedRegistry.h"
#include "cvn_testing/app/ServiceTesting.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_apigate/rz/SdkApp.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_secrets/SystemSecretStore.h"
#include "cvn_voip_core/TextUtils.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using cvn::testing::FakeRestService;
using cvn::testing::HttpResponse;
using cvn::testing::RestCall;
using cvn::testing::SdkEnvironment;
namespace fs = std::filesystem;

// The variable exists for its initialiser, which registers the environment during static
// initialisation, before the tests run. GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kSdkEnvironment =
    ::testing::AddGlobalTestEnvironment(new cvn::testing::SdkEnvironment);

// A file that does not exist gives an empty string instead of an error. The preferences rely on
// this at their first start, when nothing has been saved yet.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

HttpResponse tokens(const std::string& access, const std::string& refresh) {
    return FakeRestService::json(R"({"access_token":")" + access + R"(","refresh_token":")" + refresh +
                                 R"(","expires_in":3600})");
}

// extra is spliced into the subscription object after its last member, so it has to begin with a
// comma, as in ,"products":["softphone"]. The ws_token ends in SECRET so that the log checks can
// find it.
HttpResponse plan(const std::string& id, const std::string& extra = "") {
    return FakeRestService::json(R"({"retcode":0,"subscription":{"id":")" + id +
                                 R"(","first_name":"Ann","last_name":"Lee","email":"ann@corp.example",)"
                                 R"("ws_token":"WS-SECRET","user_id":"u1","managed":true)" +
                                 extra + "}}");
}

// Answers in turn; the last one for every later request.
FakeRestService::Script inTurn(std::vector<HttpResponse> answers) {
    // The counter is shared because copies of the script must go on from the same position. With
    // two answers, requests 0, 1 and 2 get answers 0, 1 and 1. The list needs at least one answer,
    // since size() - 1 is used as the last index.
    auto count = std::make_shared<std::atomic<size_t>>(0);
    return [answers, count](const RestCall&) { return answers[std::min(count->fetch_add(1), answers.size() - 1)]; };
}

// No captured line holds any of the secrets, at any level.
void expectNoSecretLogged(const cvn::testing::LogCapture& log, const std::vector<std::string>& secrets) {
    for (const auto& line : log.lines()) {
        // EXPECT instead of ASSERT, so that each leaking line is reported in one run. A secret
        // must not be empty, because an empty string is found in every line.
        for (const auto& secret : secrets) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }
}

// The account against the fake service, with the preferences and the secret store in a temporary folder and the
// scheduler beaten by hand.
class AccountControllerTest : public ::testing::Test {
protected:
    // The order matters: the front object gets its services before the web service is registered,
    // and the secret store is opened before the preferences, which take a pointer to it. The
    // answers scripted here are defaults that a test may replace by calling on() again for the
    // same path.
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folder. The folder is removed first in case an earlier run with the same id left
        // one behind.
        dir = fs::temp_directory_path() / ("cvn_account_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        services = SdkEnvironment::services();
        ASSERT_TRUE(services);
        startFrontObject();
        registry.set(&Application::Registry::webService, std::make_shared<WebAPI::Service>());

        secrets = cvn::secrets::openSystemSecretStore("corvana-test", dir / "secrets", false);
        startPreferences();

        fake.on("GET", "/api/v4/country_code", FakeRestService::json(R"({"country_code":"de"})"));
        fake.on("GET", "/api/v4/user", FakeRestService::json(R"({"user":{"id":"u1","enable_presence":true}})"));
        fake.on("GET", "/api/v4/subscription/rates", FakeRestService::json(R"({"rates":[{"id":7}]})"));
        fake.on("GET", "/api/v4/subscription/rates/enabled", FakeRestService::json(R"({"rates":[{"id":8}]})"));
        // Records the page addresses instead of opening a browser. The callback captures this, so
        // TearDown() replaces it with an empty one.
        SSO::setBrowserOpener([this](const std::string& url) { opened.push_back(url); }, "0123456789abcdef");
    }

    // The account is stopped first but kept alive while the SDK thread is drained and the work
    // posted to the loop is run, so late callbacks still find it. After that the account goes, and
    // then the global hooks that point into this fixture.
    void TearDown() override {
        if (account) account->stop();
        services->release();
        EXPECT_TRUE(SdkEnvironment::drainSdkThread());
        loop.runPending();
        account.reset();
        SSO::setBrowserOpener({}, {});
        Controllers::setPreferencesController(nullptr);
        Application::resetForTesting();
        fs::remove_all(dir);
    }

    // Points the process-wide front object at this test's fake service. The services object is
    // shared between tests, so it is released before it is configured with the new base address.
    void startFrontObject() {
        services->release();
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.getServices = [this] { return services; };
        sdk.servicesConfiguration = [this] { return cvn::testing::fakeServiceConfiguration(fake.baseUrl()); };
        RURevodore::instance().setSdk(sdk);
        ASSERT_TRUE(RURevodore::instance().init(nullptr));
    }

    void startPreferences() {
        Controllers::IPreferencesController::Environment env;
        const fs::path file = dir / "preferences.json";
        env.loadPreferences = [file] { return readFile(file); };
        // Counts the saves as well as writing them, which lets a test prove that an operation
        // saved nothing. Truncating the file means that a removed token does not linger behind a
        // shorter text.
        env.savePreferences = [this, file](const std::string& text) {
            ++saves;
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
            return true;
        };
        env.keepUnreadable = [](const std::string&) { return fs::path(); };
        // A raw pointer: the store stays owned by the fixture and has to outlive the preferences
        // controller.
        env.secrets = secrets.get();
        prefsController = Controllers::makePreferencesController(env);
        prefsController->start();
        Controllers::setPreferencesController(prefsController);
    }

    // Makes, initialises and starts the controller, recording its signals and events.
    void startAccount() {
        Controllers::AccountController::Environment env;
        env.webSite = "https://web.example";
        env.sendDataChangedEvent = [this](const std::string& name, const sciter::value&) {
            events.push_back("event:" + name);
        };
        env.showNotification = [this](int32_t action, const std::string& text) {
            events.push_back("notify:" + std::to_string(action) + ":" + text);
        };
        // The signals are connected before initialize() and start(), so whatever those two raise
        // is recorded as well. Tests that compare the whole list therefore clear events before the
        // operation they look at. A second call replaces the previous controller, which the caller
        // should have stopped.
        account = std::make_shared<Controllers::AccountController>(env);
        Application::setAccount(account);
        account->accountChanged.connect([this] { events.push_back("accountChanged"); });
        account->subscriptionChanged.connect([this] { events.push_back("subscriptionChanged"); });
        account->loggingInChanged.connect(
            [this](bool b) { events.push_back(std::string("loggingIn:") + (b ? "1" : "0")); });
        account->logInChanged.connect([this](bool b) { events.push_back(std::string("logIn:") + (b ? "1" : "0")); });
        account->initialize();
        account->start();
    }

    // Beats the scheduler (with the posted work in between) until the condition holds or the bound runs out.
    bool beatUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = cvn::testing::kWaitBound) {
        // The bound is real time, because the fake service answers in real time. The loop's clock
        // is not advanced here, so a condition that needs it must call loop.advance() itself or
        // have it called beforehand.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            // The first pass delivers answers that have been posted, the beat steps the tasks, and
            // the second pass delivers what the beat posted. The condition is tested after that,
            // so at least one beat has run even if it was true from the start.
            loop.runPending();
            async::heartbit();
            loop.runPending();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool signInSettled() {
        return beatUntil([this] { return !account->isLoggingIn() && async::active_tasks() <= 1; });
    }

    HostCredentials password(bool persist) {
        HostCredentials c;
        c.login = "ann@corp.example";
        c.password = "PW-SECRET";
        c.persist = persist;
        return c;
    }

    // The two scripts stay in place after the sign-in, so a test that wants other answers has to
    // install them after this call. A failed ASSERT leaves this helper and not the calling test.
    void signInByPassword(bool persist = true) {
        fake.on("POST", "/api/v4/token", tokens("A1-SECRET", "R1-SECRET"));
        fake.on("GET", "/api/v4/subscription", plan("s1"));
        account->login(password(persist), false);
        ASSERT_TRUE(beatUntil([this] { return !account->isLoggingIn(); }));
        ASSERT_TRUE(account->isLoggedIn());
    }

    // The command-line processor that deep links reach, with the account and the service call it signs in with.
    static std::shared_ptr<CMD::CommandLineProcessor> startCommandLine() {
        CMD::CommandLineProcessor::Environment env;
        env.windows = []() -> Controllers::IUIWindowsController* { return nullptr; };
        env.phone = []() -> Phone::IPhoneController* { return nullptr; };
        env.screen = [] { return std::shared_ptr<Screen::IScreenController>(); };
        env.account = [] { return Controllers::getAccount(); };
        env.meeting = [] { return std::shared_ptr<Meeting::IMeetingController>(); };
        env.cobrand = [] { return std::shared_ptr<Screen::ICobrandController>(); };
        env.i18n = [] { return std::shared_ptr<I18n::II18nController>(); };
        env.prefs = []() -> Application::IPreferences* { return nullptr; };
        env.loginErrorMessage = [](int) { return std::string(); };
        env.getSharedConfig = [](const std::string& token) { return WebAPI::createSharedConfigCall(token); };
        auto processor = std::make_shared<CMD::CommandLineProcessor>(env);
        processor->start();
        return processor;
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& c : fake.calls()) out.push_back(c.method + " " + c.path);
        return out;
    }

    fs::path dir;
    cvn::mainloop::TestMainLoop loop;
    FakeRestService fake;
    boost::shared_ptr<rz::web::CVN::ServicesAPI> services;
    cvn::testing::ScopedRegistry registry;
    // Declared before prefsController, which uses it through a raw pointer. Members are destroyed
    // in reverse order, so the store goes after its user.
    std::unique_ptr<cvn::secrets::SecretStore> secrets;
    std::shared_ptr<Controllers::IPreferencesController> prefsController;
    std::shared_ptr<Controllers::AccountController> account;
    std::vector<std::string> events;
    std::vector<std::string> opened;
    int saves = 0;
};

// Proves two things about a sign-in: its follow-up requests go out together, and it does not
// finish while one of them is unanswered. Each row checks the second point for a different
// request.
TEST_F(AccountControllerTest, PasswordSignInLoadsThePlanAndAwaitsEachFollowUp) {
    const std::vector<std::pair<std::string, HttpResponse>> followUps{
        {"/api/v4/user", FakeRestService::json(R"({"user":{"id":"u1","enable_presence":true}})")},
        {"/api/v4/country_code", FakeRestService::json(R"({"country_code":"de"})")},
        {"/api/v4/subscription/rates", FakeRestService::json(R"({"rates":[{"id":7}]})")},
        {"/api/v4/subscription/rates/enabled", FakeRestService::json(R"({"rates":[{"id":8}]})")},
    };
    // Each row holds back one follow-up after the others have been answered.
    for (const auto& heldBack : followUps) {
        const std::string& last = heldBack.first;
        SCOPED_TRACE(last);
        // std::promise throws when its value is set twice, so open makes a repeated release()
        // harmless.
        struct Gate {
            std::promise<void> promise;
            bool open = false;
            void release() {
                if (!std::exchange(open, true)) promise.set_value();
            }
        };
        std::map<std::string, std::shared_ptr<Gate>> gates;
        for (const auto& [path, answer] : followUps) {
            auto gate = std::make_shared<Gate>();
            gates[path] = gate;
            // A shared future, because the country-code path is requested twice and both handlers
            // wait on the same gate. The wait is bounded, so a gate that is never released delays
            // the answer but does not block the service for good.
            fake.on("GET", path, [held = gate->promise.get_future().share(), answer = answer](const RestCall&) {
                held.wait_for(cvn::testing::kWaitBound);
                return answer;
            });
        }
        auto releaseAll = [&gates] {
            for (auto& [path, gate] : gates) gate->release();
        };
        fake.on("POST", "/api/v4/token", tokens("A1-SECRET", "R1-SECRET"));
        fake.on("GET", "/api/v4/subscription", plan("s1"));
        // The fake's list of calls grows from row to row, so the counts and searches below begin
        // at this position.
        const size_t before = fake.calls().size();
        // The start-up's own country-code request is held too, so the sign-in asks for the code itself.
        startAccount();
        auto sent = [&](const std::string& path) {
            // A copy is taken for each count, as requests keep arriving while the list is
            // searched.
            const auto calls = fake.calls();
            return size_t(
                std::count_if(calls.begin() + before, calls.end(), [&](const RestCall& c) { return c.path == path; }));
        };
        cvn::testing::LogCapture log;
        events.clear();
        auto task = account->login(password(true), false);
        // The second call differs in both arguments and still gets the running task, so the first
        // call's credentials and persist choice stand.
        auto again = account->login(password(false), true);
        EXPECT_EQ(task, again) << "a second sign-in returns the running one";
        // Every follow-up is out before any is answered.
        const bool together = beatUntil([&] {
            // The country code is expected twice: once from the controller's start and once from
            // the sign-in, which does not wait for the first request.
            return sent("/api/v4/user") == 1 && sent("/api/v4/country_code") == 2 &&
                   sent("/api/v4/subscription/rates") == 1 && sent("/api/v4/subscription/rates/enabled") == 1;
        });
        // The gates are opened before the assertion can leave the test, or the held handlers would
        // sit out their full wait.
        if (!together) releaseAll();
        ASSERT_TRUE(together);
        for (auto& [path, gate] : gates)
            if (path != last) gate->release();
        // The answers of the others arrive; the sign-in still waits for the one held back.
        const bool finishedEarly = beatUntil([&] { return !account->isLoggingIn(); }, std::chrono::milliseconds(300));
        gates[last]->release();
        EXPECT_FALSE(finishedEarly);
        ASSERT_TRUE(beatUntil([this] { return !account->isLoggingIn(); }));

        const auto calls = fake.calls();
        std::vector<std::string> p;
        // The follow-ups run side by side and have no fixed order, so the order is checked for the
        // token and plan requests alone.
        for (auto c = calls.begin() + before; c != calls.end(); ++c)
            if (c->path == "/api/v4/token" || c->path == "/api/v4/subscription") p.push_back(c->method + " " + c->path);
        EXPECT_EQ(p, (std::vector<std::string>{"POST /api/v4/token", "GET /api/v4/subscription"}));
        for (auto c = calls.begin() + before; c != calls.end(); ++c) {
            if (c->path == "/api/v4/token") {
                EXPECT_EQ(c->param("grant_type"), "password");
            }
            if (c->path == "/api/v4/subscription") {
                EXPECT_EQ(c->http.header("Authorization"), "Bearer A1-SECRET");
            }
        }

        EXPECT_TRUE(task->succeeded());
        // A successful sign-in carries the code -2, not zero, so callers should ask succeeded()
        // instead of testing for zero.
        EXPECT_EQ(task->resultCode(), -2);
        auto s = account->getSubscription();
        ASSERT_TRUE(s);
        EXPECT_EQ(s->id, "s1");
        EXPECT_TRUE(s->enable_presence);
        EXPECT_TRUE(account->isPresenceEnabled());
        EXPECT_EQ(s->local_country_code, "de");
        ASSERT_TRUE(s->available_rates && s->enabled_rates);
        EXPECT_EQ(s->available_rates->rates.at(0).id, 7);
        EXPECT_EQ(s->enabled_rates->rates.at(0).id, 8);
        EXPECT_EQ(account->getIdentity().access_token, "A1-SECRET");
        EXPECT_EQ(account->getIdentity().subscription_id, "s1");
        EXPECT_EQ(account->getIdentity().ws_token, "WS-SECRET");
        EXPECT_TRUE(account->getIdentity().managed);
        EXPECT_EQ(account->getProfile().first_name, "Ann");
        // The order is part of the contract: the subscription is in place before logIn:1 is
        // raised, and loggingIn:0 comes last, when a listener can already read the complete state.
        EXPECT_EQ(events, (std::vector<std::string>{"loggingIn:1", "subscriptionChanged", "event:account-change",
                                                    "logIn:1", "accountChanged", "loggingIn:0"}));
        EXPECT_TRUE(log.contains(Log::EVT, "[account] Logged on OK subscription_id=s1"));
        EXPECT_TRUE(log.contains(Log::EVT, "[login] Start Log IN. SSO=0"));
        EXPECT_TRUE(log.contains(Log::EVT, "[account] Subscription loaded in "));
        expectNoSecretLogged(log, {"A1-SECRET", "R1-SECRET", "PW-SECRET", "WS-SECRET"});
        account->logout();
        account->stop();
    }
}

TEST_F(AccountControllerTest, PersistDecidesWhetherTheSignInReachesThePreferences) {
    for (const bool persist : {true, false}) {
        SCOPED_TRACE(persist ? "persist" : "not persisted");
        startAccount();
        // Taken after startAccount(), so a save made during the start does not count. The check
        // below also demands that a sign-in without persist makes no save at all.
        const int savesBefore = saves;
        signInByPassword(persist);
        EXPECT_EQ(account->getIdentity().access_token, "A1-SECRET");
        EXPECT_EQ(Application::prefs().identity.access_token, persist ? "A1-SECRET" : "");
        EXPECT_EQ(Application::prefs().identity.subscription_id, persist ? "s1" : "");
        EXPECT_EQ(Application::prefs().hostprofile.email, persist ? "ann@corp.example" : "");
        EXPECT_EQ(saves > savesBefore, persist);
        // The web services use the new pair either way.
        fake.on("GET", "/api/v4/subscription", plan("s1"));
        WebAPI::TaskWSCall_getSubscription probe;
        // The probe is not on the scheduler; the condition steps it by hand once per beat until it
        // is done.
        ASSERT_TRUE(beatUntil([&] {
            probe();
            return probe.is_done();
        }));
        // The probe's request: the account's background tasks may have sent others since.
        const auto calls = fake.calls();
        // Searched from the end, because the sign-in sent the same request earlier and the newest
        // one is wanted.
        const auto probeCall = std::find_if(calls.rbegin(), calls.rend(), [](const RestCall& c) {
            return c.method == "GET" && c.path == "/api/v4/subscription";
        });
        ASSERT_NE(probeCall, calls.rend());
        EXPECT_EQ(probeCall->http.header("Authorization"), "Bearer A1-SECRET");
        account->logout();
        account->stop();
    }
}

TEST_F(AccountControllerTest, TokenSignInSendsNoAuthorisationAndKeepsItsOwnPair) {
    startAccount();
    fake.on("GET", "/api/v4/subscription", plan("s1"));
    // This pair must never turn up. It is scripted so that a needless token request would show in
    // the identity as well as in the list of calls.
    fake.on("POST", "/api/v4/token", tokens("OTHER", "OTHER-R"));
    HostCredentials c;
    c.access_token = "AT";
    c.refresh_token = "RT";
    account->login(c, false);
    ASSERT_TRUE(beatUntil([this] { return !account->isLoggingIn(); }));
    ASSERT_TRUE(account->isLoggedIn());
    size_t plans = 0;
    for (const auto& call : fake.calls()) {
        EXPECT_NE(call.path, "/api/v4/token");
        if (call.path != "/api/v4/subscription") continue;
        ++plans;
        EXPECT_EQ(call.http.header("Authorization"), "Bearer AT");
    }
    EXPECT_EQ(plans, 1u);
    EXPECT_EQ(account->getIdentity().access_token, "AT");
    EXPECT_EQ(account->getIdentity().refresh_token, "RT");
}

// Refused credentials and a missing plan give code 1, and server errors give code 3, whichever of
// the two requests fails. The first two rows have a good plan answer ready, so their failure can
// come from the token request alone.
TEST_F(AccountControllerTest, FailedSignInsCarryTheirCodes) {
    struct Case {
        const char* what;
        HttpResponse authorize;
        HttpResponse subscription;
        int code;
    };
    const Case cases[] = {
        {"credentials rejected", FakeRestService::json(R"({"error":"invalid_grant"})", 400), plan("s1"), 1},
        {"server error at sign-in", FakeRestService::json("{}", 500), plan("s1"), 3},
        {"no plan", tokens("A", "R"), FakeRestService::json(R"({"retcode":1})"), 1},
        {"plan server error", tokens("A", "R"), FakeRestService::json("{}", 500), 3},
    };
    startAccount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.on("POST", "/api/v4/token", c.authorize);
        fake.on("GET", "/api/v4/subscription", c.subscription);
        cvn::testing::LogCapture log;
        events.clear();
        auto task = account->login(password(true), false);
        ASSERT_TRUE(beatUntil([this] { return !account->isLoggingIn(); }));
        EXPECT_FALSE(task->succeeded());
        EXPECT_EQ(task->resultCode(), c.code);
        EXPECT_FALSE(account->isLoggedIn());
        EXPECT_FALSE(account->getSubscription());
        // A failed attempt raises nothing but the start and end of logging in. There is no
        // logIn:0, because the account was not signed in before.
        EXPECT_EQ(events, (std::vector<std::string>{"loggingIn:1", "loggingIn:0"}));
        EXPECT_TRUE(log.contains(Log::EVT, "[account] Login failure: " + std::to_string(c.code)));
    }
}

TEST_F(AccountControllerTest, BrowserSignInOpensTheProvidersPageAndWaitsOnTheClock) {
    startAccount();
    SSO::BrandInfoMap table = {{SSOBrand(0), {}},
                               {SSOBrand(1), {{}, "https://web.example"}},
                               {SSOBrand(2), {{}, "https://web.example"}},
                               {SSOBrand(3), {{}, "https://web.example"}},
                               {SSOBrand(4), {{"@corp.example"}, "https://tel.example"}}};
    // The callback address inside is encoded twice, first as a parameter of the authorize address
    // and then with that whole address. Its :// therefore becomes %3A%2F%2F and then
    // %253A%252F%252F, while the outer address shows the single form.
    const std::string authorize =
        "https%3A%2F%2Fweb.example%2Fapi%2Fv4%2Fauthorize%3Fclient_id%3D0123456789abcdef%26"
        "redirect_uri%3Dhttps%253A%252F%252Fweb.example%252Fauth%252Fcallback%26response_type"
        "%3Dcode%26nc_web%3Dtrue";
    EXPECT_EQ(SSO::browserTarget(SSOBrand(1), table, "0123456789abcdef"),
              "https://web.example/auth/google_oauth2?auth_origin=" + authorize);
    EXPECT_EQ(SSO::browserTarget(SSOBrand(2), table, "0123456789abcdef"),
              "https://web.example/auth/facebook?auth_origin=" + authorize);
    EXPECT_EQ(SSO::browserTarget(SSOBrand(3), table, "0123456789abcdef"),
              "https://web.example/auth/apple?auth_origin=" + authorize);
    // rfind with position 0 tests for a prefix, so the rest of this address is left open.
    EXPECT_EQ(SSO::browserTarget(SSOBrand(4), table, "0123456789abcdef")
                  .rfind("https://tel.example/logout?redirect_uri=https%3A%2F%2Ftel.example%2Fapi%2Fv4%2Fauthorize", 0),
              0u);
    // Brand 5 is not in the table and gives an empty target instead of an error.
    EXPECT_EQ(SSO::browserTarget(SSOBrand(5), table, "x"), "");

    for (int brand = 1; brand <= 4; ++brand) {
        SCOPED_TRACE(brand);
        opened.clear();
        HostCredentials c = password(true);
        c.sso_brand = SSOBrand(brand);
        auto task = account->login(c, brand == 2);
        // While the browser is awaited the status reflects the second argument of login(), 2 for
        // true and 1 for false. It returns to 0 once the attempt has ended.
        EXPECT_EQ(account->getSSOStatus(), brand == 2 ? 2 : 1);
        ASSERT_TRUE(beatUntil([this] { return !opened.empty(); }));
        EXPECT_EQ(opened, std::vector<std::string>{SSO::Controller(SSOBrand(brand)).target()});
        // The account opens the same page again without starting another attempt. The posted work
        // has to run before the count is checked.
        account->SSOOpenInDefaultBrowser();
        loop.runPending();
        EXPECT_EQ(opened.size(), 2u) << "the page opens once more";
        // A cancel takes effect at the next check.
        account->SSOCancel();
        EXPECT_TRUE(account->isLoggingIn());
        // The task looks at the cancel flag once per check period, so the clock must move by a
        // full period before beats can end the attempt.
        loop.advance(std::chrono::milliseconds(Controllers::TaskLogin::kBrowserCheckMs));
        ASSERT_TRUE(beatUntil([this] { return !account->isLoggingIn(); }));
        EXPECT_EQ(task->resultCode(), -3);
        EXPECT_EQ(account->getSSOStatus(), 0);
    }
    for (const auto& call : fake.calls()) EXPECT_NE(call.path, "/api/v4/token") << "the browser signs in, not us";
}

TEST_F(AccountControllerTest, BrowserWaitEndsAfterThreeHundredChecks) {
    startAccount();
    HostCredentials c;
    c.sso_brand = SSOBrand(1);
    cvn::testing::LogCapture log;
    auto task = account->login(c, false);
    int checks = 0;
    // The limit of 400 lies well above the expected 300 and turns a wait that never ends into a
    // failed check.
    while (account->isLoggingIn() && checks < 400) {
        // Clock and scheduler move together, one check period to one beat, so the number of rounds
        // equals the number of checks apart from the beats at the start and the end.
        loop.advance(std::chrono::milliseconds(Controllers::TaskLogin::kBrowserCheckMs));
        async::heartbit();
        loop.runPending();
        ++checks;
    }
    // One beat to start, then 300 checks; the completion runs on the beat after the last.
    EXPECT_GE(checks, 300);
    EXPECT_LE(checks, 302);
    EXPECT_EQ(task->resultCode(), -3);
    EXPECT_TRUE(log.contains(Log::EVT, "[sso] Browser attempts exeeded or cancelled"));
}

TEST_F(AccountControllerTest, SignUpStoresTheNewAccount) {
    startAccount();
    fake.on("POST", "/api/v4/subscription",
            FakeRestService::json(R"({"access_token":"A2-SECRET","refresh_token":"R2-SECRET",)"
                                  R"("subscription":{"id":"s9","email":"new@corp.example"}})"));
    // persist is false on purpose: the preferences are expected to hold the new pair all the same.
    HostCredentials c = password(false);
    c.site_tag = "promo";
    events.clear();
    auto task = account->signup(c);
    ASSERT_TRUE(task);
    // A second call while the first is running may return another task object, but it must share
    // the same job, so one registration is sent.
    EXPECT_EQ(account->signup(c)->job(), task->job());
    ASSERT_TRUE(beatUntil([&] { return task->job()->is_done() && async::active_tasks() <= 1; }));
    ASSERT_TRUE(beatUntil([&] { return account->isLoggedIn(); }));
    // The sign-up call; the personal number's restart may load the new subscription after it.
    const auto sent = paths();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "POST /api/v4/subscription"), sent.end());
    EXPECT_EQ(account->getIdentity().subscription_id, "s9");
    EXPECT_EQ(Application::prefs().identity.access_token, "A2-SECRET") << "a sign-up is always kept";
    EXPECT_EQ(events, (std::vector<std::string>{"loggingIn:1", "subscriptionChanged", "event:account-change", "logIn:1",
                                                "accountChanged", "loggingIn:0"}));
}

TEST_F(AccountControllerTest, SignOutLeavesNoTokenAnywhere) {
    startAccount();
    signInByPassword(true);
    // Shows that the token really was in the file, without which its absence after the sign-out
    // would prove nothing.
    ASSERT_NE(readFile(dir / "secrets").find("A1-SECRET"), std::string::npos) << "the file backend held the token";
    events.clear();
    account->logout();
    EXPECT_FALSE(account->isLoggedIn());
    EXPECT_EQ(account->getIdentity(), Application::Preferences::Identity());
    EXPECT_EQ(account->getProfile(), Application::Preferences::HostProfile());
    EXPECT_FALSE(account->getSubscription());
    // The sign-out raises no subscriptionChanged, although the subscription is gone by then. A
    // listener has to rely on logIn:0 or accountChanged.
    EXPECT_EQ(events, (std::vector<std::string>{"event:account-change", "logIn:0", "accountChanged"}));
    EXPECT_EQ(Application::prefs().identity, Application::Preferences::Identity());
    const std::string stored = readFile(dir / "secrets") + readFile(dir / "preferences.json");
    for (const char* secret : {"A1-SECRET", "R1-SECRET", "WS-SECRET"})
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
    // A later request that takes its pair from the cache carries none.
    fake.on("GET", "/api/v4/subscription", plan("s1"));
    WebAPI::TaskWSCall_getSubscription probe;
    ASSERT_TRUE(beatUntil([&] {
        probe();
        return probe.is_done();
    }));
    // The probe's request: the account's background tasks may have sent others since.
    const auto calls = fake.calls();
    const auto probeCall = std::find_if(calls.rbegin(), calls.rend(), [](const RestCall& c) {
        return c.method == "GET" && c.path == "/api/v4/subscription";
    });
    ASSERT_NE(probeCall, calls.rend());
    // Counts the header instead of comparing its text, because a header sent with an empty value
    // would otherwise pass.
    EXPECT_EQ(probeCall->http.headerCount("Authorization"), 0u) << probeCall->http.header("Authorization");
}

// A renewed token pair may be stored only if it belongs to the account that is signed in now. The
// rows bring the same pair in by different ways and check the identity, the preferences and the
// number of saves together.
TEST_F(AccountControllerTest, TokenBookkeeping) {
    // How the renewed pair "A7-SECRET"/"R7-SECRET" arrives.
    enum class Arrival { Direct, HostedWithOutsideCredentials };
    struct Case {
        const char* what;
        bool signIn;
        bool signOutFirst;
        Arrival arrival;
        bool expectStored;
    };
    const Case cases[] = {
        {"signed in", true, false, Arrival::Direct, true},
        {"never signed in", false, false, Arrival::Direct, false},
        {"after a sign-out", true, true, Arrival::Direct, false},
        {"renewal for a meeting hosted with outside credentials", true, false, Arrival::HostedWithOutsideCredentials,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startAccount();
        if (c.signIn) signInByPassword(true);
        if (c.signOutFirst) account->logout();
        const auto identityBefore = account->getIdentity();
        const int savesBefore = saves;
        if (c.arrival == Arrival::Direct) {
            account->updateTokens("A7-SECRET", "R7-SECRET");
        } else {
            // As the meeting's host task loads the subscription of the credentials it was given: a password grant,
            // then the plan query with that pair, which the service refuses, so the front object renews the pair
            // (with whichever refresh token its cache holds by then). The answers go by the request, as the
            // account's own background loads run meanwhile.
            fake.on("POST", "/api/v4/token", [](const RestCall& call) {
                if (call.param("grant_type") == "password") return tokens("OUT-A-SECRET", "OUT-R-SECRET");
                return tokens("A7-SECRET", "R7-SECRET");
            });
            // The answer depends on the bearer token. The outside pair is refused with 401, which
            // starts the renewal, and the renewed pair then gets "s-other". The account's own
            // loads carry a different token and keep getting "s1".
            fake.on("GET", "/api/v4/subscription", [](const RestCall& call) {
                const std::string bearer = call.http.header("Authorization");
                if (bearer == "Bearer OUT-A-SECRET") return FakeRestService::json("", 401);
                return plan(bearer == "Bearer A7-SECRET" ? "s-other" : "s1");
            });
            auto host = std::make_shared<Controllers::TaskLoadSubscription>(false);
            host->m_xParameters.use_cache = true;
            host->m_xParameters.email = "host@other.example";
            host->m_xParameters.password = "OUT-PW-SECRET";
            async::add_task(host);
            ASSERT_TRUE(beatUntil([&] { return host->is_done(); }));
            // Runs work that the renewal may have posted, so that a wrongly stored pair would be
            // visible to the checks below.
            loop.runPending();
            ASSERT_TRUE(host->m_pxSubscription);
            EXPECT_EQ(host->m_pxSubscription->id, "s-other");
            bool renewed = false;
            // Confirms that a renewal took place. Without it the row would pass simply because
            // there was no new pair to store.
            for (const auto& call : fake.calls()) renewed |= call.param("grant_type") == "refresh_token";
            EXPECT_TRUE(renewed);
        }
        // Comparing two booleans covers both directions in one line: the pair must be there when
        // it is expected and absent when it is not.
        EXPECT_EQ(account->getIdentity().access_token == "A7-SECRET", c.expectStored);
        EXPECT_EQ(Application::prefs().identity.access_token == "A7-SECRET", c.expectStored);
        EXPECT_EQ(Application::prefs().identity.refresh_token == "R7-SECRET", c.expectStored);
        EXPECT_EQ(saves > savesBefore, c.expectStored);
        if (!c.expectStored) {
            EXPECT_EQ(account->getIdentity(), identityBefore);
        }
        account->logout();
        account->stop();
    }
}

TEST_F(AccountControllerTest, RenewalReachesTheAccountAndThePreferences) {
    startAccount();
    signInByPassword(true);
    // The first load is refused with 401 and the repeated one succeeds, so the renewal happens
    // inside a single load that the caller sees as successful.
    fake.on("GET", "/api/v4/subscription", inTurn({FakeRestService::json("", 401), plan("s1")}));
    fake.on("POST", "/api/v4/token", tokens("A3-SECRET", "R3-SECRET"));
    auto load = account->loadSubscription();
    ASSERT_TRUE(load);
    ASSERT_TRUE(beatUntil([&] { return load->is_done() && async::active_tasks() <= 1; }));
    loop.runPending();
    EXPECT_EQ(account->getIdentity().access_token, "A3-SECRET");
    EXPECT_EQ(Application::prefs().identity.refresh_token, "R3-SECRET");
    EXPECT_NE(readFile(dir / "secrets").find("R3-SECRET"), std::string::npos) << "saved at once";
}

TEST_F(AccountControllerTest, LoadRefusedWithBadTokenSignsOut) {
    startAccount();
    signInByPassword(true);
    fake.on("GET", "/api/v4/subscription", FakeRestService::json(R"({"error":"bad token"})", 400));
    // Drops the held subscription while staying signed in. Otherwise withSubscriptionLoaded()
    // would answer at once and the scripted refusal would never be requested.
    account->setSubscription(nullptr, false);
    std::vector<std::string> got;
    events.clear();
    EXPECT_EQ(account->withSubscriptionLoaded([&](auto s) { got.push_back(s ? s->id : "null"); }), 2);
    ASSERT_TRUE(beatUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<std::string>{"null"});
    EXPECT_FALSE(account->isLoggedIn());
    EXPECT_EQ(account->getIdentity().version, "4");
    ASSERT_FALSE(events.empty());
    // The notification has to come first, before the signals of the sign-out it explains.
    EXPECT_EQ(events.front(), "notify:4:The password on your account has changed. Please log in to continue.");
    EXPECT_NE(std::find(events.begin(), events.end(), "logIn:0"), events.end());
}

// Pins down the three results of withSubscriptionLoaded(): 0 when signed out, where the callback
// is not called, 1 when a subscription is held and the callback has run before the return, and 2
// when the callback waits for a load.
TEST_F(AccountControllerTest, WaitersForTheSubscription) {
    startAccount();
    std::vector<std::string> got;
    auto record = [&](const char* who) {
        return [&got, who](std::shared_ptr<web::Subscription> s) {
            got.push_back(std::string(who) + ":" + (s ? s->id : "null"));
        };
    };
    EXPECT_EQ(account->withSubscriptionLoaded(record("out")), 0);
    signInByPassword(true);
    EXPECT_EQ(account->withSubscriptionLoaded(record("held")), 1);
    EXPECT_EQ(got, std::vector<std::string>{"held:s1"});
    got.clear();

    account->setSubscription(nullptr, false);
    fake.on("GET", "/api/v4/subscription", plan("s2"));
    const size_t before = fake.calls().size();
    EXPECT_EQ(account->withSubscriptionLoaded([&](std::shared_ptr<web::Subscription> s) {
        got.push_back("first:" + (s ? s->id : std::string("null")));
        // Registered during the walk: waits for the next load, which the held subscription answers at once.
        account->withSubscriptionLoaded(record("inner"));
    }),
              2);
    EXPECT_EQ(account->withSubscriptionLoaded(record("second")), 2);
    ASSERT_TRUE(beatUntil([&] { return got.size() >= 3; }));
    // "inner" comes before "second" because it is registered from within the first callback. The
    // subscription is already held at that point, so it runs immediately, in the middle of the
    // walk over the waiters.
    EXPECT_EQ(got, (std::vector<std::string>{"first:s2", "inner:s2", "second:s2"}));
    size_t loads = 0;
    const auto calls = fake.calls();
    for (size_t i = before; i < calls.size(); ++i) loads += calls[i].path == "/api/v4/subscription";
    EXPECT_EQ(loads, 1u) << "two waiters, one load";
}

TEST_F(AccountControllerTest, SignedInLinkAndNames) {
    startAccount();
    // Signed out, the address is the site and the path alone. The same calls after the sign-in
    // give a link with a token.
    EXPECT_EQ(account->webURL(""), "https://web.example/");
    EXPECT_EQ(account->webURL("billing?x=1"), "https://web.example/billing?x=1");
    signInByPassword(true);
    struct Case {
        std::string path;
        std::string text;
    };
    // The path of the last row makes Base64 produce a plus sign. Its text has 45 bytes before the
    // three > characters, so these fill one group of their own and encode to Pj4+. The first text
    // has 35 bytes and ends in padding. Both characters need escaping in a query.
    const Case cases[] = {{"", "access_token_v4=A1-SECRET;pcs_id=s1"},
                          {"billing", "access_token_v4=A1-SECRET;pcs_id=s1;dest=billing"},
                          {"a?b=>>>", "access_token_v4=A1-SECRET;pcs_id=s1;dest=a?b=>>>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string url = account->webURL(c.path);
        const std::string prefix = "https://web.example/nc_login?security_token=";
        ASSERT_EQ(url.rfind(prefix, 0), 0u);
        const std::string token = url.substr(prefix.size());
        EXPECT_EQ(token.find_first_of("+/="), std::string::npos) << "escaped";
        EXPECT_EQ(vz::base64_2str(FakeRestService::decode(token)), c.text);
    }

    struct NamesCase {
        const char* what;
        std::string prefsName, prefsEmail, first, last, email;
        std::string hostName, hostEmail, chatName, joinName;
    };
    // A name or address in the preferences wins over the plan for a hosted conference, while the
    // team-chat name uses the plan alone. The join name falls back to the e-mail address when
    // there is no name. A first name without a last name gets no trailing blank.
    const NamesCase names[] = {
        {"prefs win", "Pat", "pat@x.example", "Ann", "Lee", "ann@x.example", "Pat", "pat@x.example", "Ann Lee", "Pat"},
        {"plan fills", "", "", "Ann", "Lee", "ann@x.example", "Ann Lee", "ann@x.example", "Ann Lee", "Ann Lee"},
        {"blank name", "", "", "", "", "ann@x.example", "", "ann@x.example", "", "ann@x.example"},
        {"trimmed", "  Pat ", "", "Ann", "", "e@x.example", "Pat", "e@x.example", "Ann", "Pat"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.what);
        // Both fields are set in each row, the empty values included, so nothing carries over from
        // the row before.
        Application::prefs().general.name = n.prefsName;
        Application::prefs().general.email = n.prefsEmail;
        auto s = std::make_shared<web::Subscription>();
        s->first_name = n.first;
        s->last_name = n.last;
        s->email = n.email;
        const Names host = account->getNamesForHostConference(s);
        EXPECT_EQ(host.name, n.hostName);
        EXPECT_EQ(host.email, n.hostEmail);
        EXPECT_EQ(account->getNamesForTeamChatConference(s).name, n.chatName);
        EXPECT_EQ(account->getJoinName(s), n.joinName);
    }
}

TEST_F(AccountControllerTest, ResultsOfRequestsStartedBeforeASignOutStoreNothing) {
    startAccount();
    signInByPassword(true);
    // The plan's answer waits until the account has signed out.
    auto released = std::make_shared<std::promise<void>>();
    // Shared, because the load and the later sign-in request the same path and both answers wait
    // for the one promise.
    auto gate = released->get_future().share();
    fake.on("GET", "/api/v4/subscription", [gate](const RestCall&) {
        gate.wait_for(cvn::testing::kWaitBound);
        return FakeRestService::json(R"({"retcode":0,"subscription":{"id":"s1","ws_token":"WS-SECRET"}})");
    });
    account->setSubscription(nullptr, false);
    std::vector<std::string> got;
    ASSERT_EQ(account->withSubscriptionLoaded([&](auto s) { got.push_back(s ? s->id : "null"); }), 2);
    HostCredentials token;
    token.access_token = "A6-SECRET";
    token.refresh_token = "R6-SECRET";
    token.persist = true;
    // The sign-out falls between two requests for the same path. The result of the earlier load
    // must be dropped, while that of the later sign-in must be kept, although the service gives
    // both the same answer.
    account->logout();
    auto login = account->login(token, false);
    // Both requests are out before the sign-out's successor answers; the login started after it.
    released->set_value();
    events.clear();
    ASSERT_TRUE(beatUntil([&] { return !got.empty() && !account->isLoggingIn(); }));
    EXPECT_EQ(got, std::vector<std::string>{"null"}) << "the load started before the sign-out stores nothing";
    EXPECT_TRUE(login->succeeded());
    EXPECT_EQ(account->getIdentity().access_token, "A6-SECRET") << "the later sign-in stands";
    EXPECT_NE(std::find(events.begin(), events.end(), "loggingIn:0"), events.end());
}

// Runs each flow under a log capture and then searches the captured lines for the common ending of
// the secrets. A new flow should use values with that ending, or add its own strings to made.
TEST_F(AccountControllerTest, NoFlowLogsATokenPasswordOrLink) {
    // Every secret of the flows below ends in "SECRET"; a flow adds what it makes itself (the signed-in link).
    std::vector<std::string> made;
    struct Flow {
        const char* what;
        // When true, the password sign-in runs before the capture begins, so the flow's own lines
        // are what gets checked.
        bool signedIn;
        std::function<void()> run;
    };
    const Flow flows[] = {
        {"token sign-in", false,
         [&] {
             fake.on("GET", "/api/v4/subscription", plan("s1"));
             HostCredentials c;
             c.access_token = "AT-SECRET";
             c.refresh_token = "RT-SECRET";
             c.persist = true;
             account->login(c, false);
             ASSERT_TRUE(beatUntil([this] { return !account->isLoggingIn(); }));
             ASSERT_TRUE(account->isLoggedIn());
         }},
        {"browser sign-in ended by a deep link", false,
         [&] {
             fake.on("GET", "/api/v4/shared_configs/LINK-SECRET",
                     FakeRestService::json(R"({"retcode":0,"shared_config":{"subscription_id":"s1",)"
                                           R"("no_conference":"true","v4":{"access_token":"A5-SECRET",)"
                                           R"("refresh_token":"R5-SECRET"}}})"));
             fake.on("GET", "/api/v4/subscription", plan("s1"));
             auto processor = startCommandLine();
             HostCredentials browser;
             browser.sso_brand = SSOBrand(1);
             account->login(browser, false);
             ASSERT_TRUE(beatUntil([this] { return !opened.empty(); }));
             processor->execute(std::string("qa-plenaro://-t LINK-SECRET"));
             ASSERT_TRUE(beatUntil([this] {
                 // The link cancels the browser wait, but that wait ends on the clock. Advancing
                 // inside the condition lets it finish and the sign-in with the link's tokens
                 // follow.
                 loop.advance(std::chrono::milliseconds(Controllers::TaskLogin::kBrowserCheckMs));
                 return account->isLoggedIn() && !account->isLoggingIn();
             }));
             processor->stop();
         }},
        {"sign-up", false,
         [&] {
             fake.on("POST", "/api/v4/subscription",
                     FakeRestService::json(R"({"access_token":"A2-SECRET","refresh_token":"R2-SECRET",)"
                                           R"("subscription":{"id":"s9","ws_token":"WS2-SECRET"}})"));
             HostCredentials c = password(true);
             c.password = "PW2-SECRET";
             auto task = account->signup(c);
             ASSERT_TRUE(beatUntil([&] { return task->job()->is_done() && account->isLoggedIn(); }));
         }},
        {"token renewal", true,
         [&] {
             fake.on("GET", "/api/v4/subscription", inTurn({FakeRestService::json("", 401), plan("s1")}));
             fake.on("POST", "/api/v4/token", tokens("A3-SECRET", "R3-SECRET"));
             auto load = account->loadSubscription();
             ASSERT_TRUE(load);
             ASSERT_TRUE(beatUntil([&] { return load->is_done(); }));
             loop.runPending();
             ASSERT_EQ(account->getIdentity().access_token, "A3-SECRET");
         }},
        {"signed-in link", true,
         [&] {
             const std::string url = account->webURL("billing");
             made.push_back(url);
             // The part after the first equals sign is the encoded token, which holds the access
             // token in a form the plain search would miss. The next entry catches the decoded
             // text by its leading key.
             made.push_back(url.substr(url.find('=') + 1));
             made.push_back("access_token_v4");
         }},
        {"data operations", true,
         [&] {
             fake.on("PATCH", "/api/v4/subscription",
                     FakeRestService::json(R"({"subscription":{"id":"s1","ws_token":"WS3-SECRET"}})"));
             fake.on("GET", "/api/v4/invites/email_template", FakeRestService::json(R"({"text":"Join"})"));
             auto update = account->updateResourcePassword("PIN-SECRET");
             ASSERT_TRUE(update);
             ASSERT_TRUE(beatUntil([&] { return update->is_done(); }));
             auto invitation = account->loadInvitation();
             ASSERT_TRUE(invitation);
             ASSERT_TRUE(beatUntil([&] { return invitation->is_done(); }));
             auto files = account->filesList({});
             ASSERT_TRUE(beatUntil([&] { return files->is_done(); }));
         }},
        {"personal-number task", true,
         [&] {
             fake.on("GET", "/api/v4/subscription", plan("s1", R"(,"products":["softphone"])"));
             fake.on("POST", "/api/v4/subscriptions/s1/phone_numbers/binding",
                     FakeRestService::json(R"({"redirect_did":"+15550001"})"));
             account->onSubscriptionChange();
             ASSERT_TRUE(beatUntil([&] {
                 // The task may be waiting for a scheduled time, so each pass moves the clock by
                 // 500 ms and the binding is reached without a real delay.
                 loop.advance(std::chrono::milliseconds(500));
                 return account->getPersonalNumberInfo().number == "+15550001";
             }));
         }},
    };
    for (const auto& flow : flows) {
        SCOPED_TRACE(flow.what);
        startAccount();
        if (flow.signedIn) signInByPassword(true);
        made.clear();
        {
            // The capture lives in its own block and ends before the sign-out. An ASSERT that
            // fails inside run() leaves just the lambda, so the lines logged up to then are still
            // searched.
            cvn::testing::LogCapture log;
            flow.run();
            loop.runPending();
            made.push_back("SECRET");
            expectNoSecretLogged(log, made);
        }
        account->logout();
        account->stop();
    }
}

TEST_F(AccountControllerTest, DeepLinkWithTokensEndsTheBrowserWaitAndSignsIn) {
    startAccount();
    fake.on("GET", "/api/v4/shared_configs/LINKTOKEN",
            FakeRestService::json(R"({"retcode":0,"shared_config":{"subscription_id":"s1","no_conference":"true",)"
                                  R"("v4":{"access_token":"A5-SECRET","refresh_token":"R5-SECRET"}}})"));
    fake.on("GET", "/api/v4/subscription", plan("s1"));
    auto processor = startCommandLine();

    HostCredentials browser;
    browser.sso_brand = SSOBrand(1);
    auto waiting = account->login(browser, false);
    ASSERT_TRUE(beatUntil([this] { return !opened.empty(); }));
    processor->execute(std::string("qa-plenaro://-t LINKTOKEN"));
    // Waits for the request itself first, so that a link that was never resolved fails here and
    // not at the later check of the cancel flag.
    ASSERT_TRUE(beatUntil([this] {
        for (const auto& c : fake.calls())
            if (c.path == "/api/v4/shared_configs/LINKTOKEN") return true;
        return false;
    }));
    // login() returns a more general type; the cast gives access to the cancel flag and fails the
    // test if another kind of task was started.
    auto task = std::dynamic_pointer_cast<Controllers::TaskLogin>(waiting);
    ASSERT_TRUE(task);
    ASSERT_TRUE(beatUntil([&] { return task->m_bCancelled; })) << "the link cancels the browser wait";
    // Being cancelled and being finished are separate steps. The clock has not moved since the
    // link arrived, so the wait is still open.
    EXPECT_FALSE(task->is_done());
    // The cancelled wait ends at its next check on the clock.
    loop.advance(std::chrono::milliseconds(Controllers::TaskLogin::kBrowserCheckMs));
    ASSERT_TRUE(beatUntil([&] { return task->is_done(); }));
    EXPECT_EQ(waiting->resultCode(), -3);
    // The second sign-in starts by itself with the link's pair. Both conditions are needed, as the
    // end of the browser attempt alone would also show isLoggingIn() as false.
    ASSERT_TRUE(beatUntil([this] { return account->isLoggedIn() && !account->isLoggingIn(); }));
    EXPECT_EQ(account->getIdentity().access_token, "A5-SECRET");
    EXPECT_EQ(account->getIdentity().subscription_id, "s1");
    EXPECT_EQ(Application::prefs().identity.refresh_token, "R5-SECRET") << "a link's sign-in is kept";
    processor->stop();
}

}  // namespace
