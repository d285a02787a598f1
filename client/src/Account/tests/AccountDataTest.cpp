/*
 * Drives the account controller against a fake REST service and checks what it sends, what it
 * stores and what it reports. The fixture signs in, waits for the subscription and the country
 * code, and turns signals and page events into lines of one shared log, so a test can compare
 * their order as well as their content. A test registers the fake's answer, calls the controller,
 * then beats the scheduler until the expected effect shows. Expiry is tested by advancing the
 * loop's clock instead of waiting.
 */
#include "Account/AccountController.h"

#include "ServiceFixture.h"

#include "Preferences/IPreferencesController.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/TaskList.h"

#include "cvn_webservices/rz/HTTPRequest.h"

#include "cvn_testing/LogCapture.h"

#include "cvn_common/Log/Levels.h"

#include <boost/signals2/signal.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeRestService;
using cvn::testing::HttpResponse;
using cvn::testing::RestCall;

// Serves both the GET of the set-up and the PATCH of the updates, so calls are counted by method
// as well as by path.
constexpr char kPlanPath[] = "/api/v4/subscription";
constexpr char kInvitationPath[] = "/api/v4/invites/email_template";
// The pages hear of every new subscription.
constexpr char kChange[] = "event:account-change null";

// Leaves out the presence flag, country code and rates, so a test can see whether the controller
// carries them over. The id is spliced in unescaped and must be plain text: "sub0" gives
// {"subscription":{"id":"sub0","first_name":"New"}}.
HttpResponse updated(const std::string& id) {
    return FakeRestService::json(R"({"subscription":{"id":")" + id + R"(","first_name":"New"}})");
}

// The account controller signed in from its preferences, its subscription loaded, against the fake service.
class AccountDataTest : public cvn::testing::ServiceFixture {
protected:
    // The order matters: the preferences and the identity are in place before the controller is
    // built, and the answers are registered before start() begins its loads.
    void SetUp() override {
        ServiceFixture::SetUp();
        Controllers::IPreferencesController::Environment prefsEnv;
        prefsEnv.loadPreferences = [] { return std::string("{}"); };
        prefsEnv.savePreferences = [](const std::string&) { return true; };
        prefs = Controllers::makePreferencesController(prefsEnv);
        prefs->load();
        Controllers::setPreferencesController(prefs);
        Application::prefs().identity = account->identity;

        fake.on("GET", "/api/v4/country_code", FakeRestService::json(R"({"country_code":"de"})"));
        fake.on("GET", "/api/v4/user", FakeRestService::json(R"({"user":{"id":"u1","enable_presence":true}})"));
        fake.on("GET", "/api/v4/subscription/rates", FakeRestService::json(R"({"rates":[{"id":7}]})"));
        fake.on("GET", "/api/v4/subscription/rates/enabled", FakeRestService::json(R"({"rates":[{"id":8}]})"));
        fake.on("GET", kPlanPath,
                FakeRestService::json(R"({"subscription":{"id":"sub0","user_id":"u1","managed":true}})"));

        Controllers::AccountController::Environment env;
        env.webSite = "https://web.example";
        // Flattens an event to its name and JSON value. A null value gives "event:account-change
        // null", the text of kChange.
        env.sendDataChangedEvent = [this](const std::string& name, const sciter::value& value) {
            log.push_back("event:" + name + " " + value.to_json_literal());
        };
        env.language = [] { return std::string("fr"); };
        // Hands the controller's slot to a signal the fixture owns, so a test can change the
        // language by raising it.
        env.connectLanguageChanged = [this](std::function<void()> slot) { return languageChanged.connect(slot); };
        controller = std::make_shared<Controllers::AccountController>(env);
        Application::setAccount(controller);
        record(controller->audioAttributeChanged, "audio");
        record(controller->customizationChanged, "customization");
        record(controller->resourcePasswordChanged, "password");
        record(controller->resourcePasswordScopeChanged, "scope");
        record(controller->invitationChanged, "invitation");
        connections.emplace_back(controller->subscriptionUpdatingChanged.connect(
            [this](bool b) { log.push_back(std::string("updating:") + (b ? "1" : "0")); }));
        controller->initialize();
        controller->start();
        // The loads finish over several beats, and the subscription is null until its own arrives,
        // hence the check of s before its rates.
        ASSERT_TRUE(beatUntil([this] {
            auto s = controller->getSubscription();
            return s && s->enabled_rates && !controller->getLocalCountryCode().empty();
        }));
        // Drops the lines of the sign-in, so a test starts from an empty log.
        log.clear();
    }
    // The controller is stopped and its slots are disconnected before it is released, so nothing
    // writes to the log during the rest of the tear-down.
    void TearDown() override {
        controller->stop();
        connections.clear();
        ServiceFixture::TearDown();
        controller.reset();
        Controllers::setPreferencesController(nullptr);
    }

    // Logs a status as name and number, such as "audio:0". The name is captured by value because
    // the slot outlives this call.
    void record(Util::Signal<void(int)>& signal, const std::string& name) {
        connections.emplace_back(
            signal.connect([this, name](int v) { log.push_back(name + ":" + std::to_string(v)); }));
    }
    // Beats the scheduler with the answers in between until the condition holds (bounded in time).
    bool beatUntil(const std::function<bool()>& condition) {
        // Beats before it tests, so work put off to the next beat has had its turn when the
        // condition is read.
        return pumpUntil([&] {
            beat();
            return condition();
        });
    }
    // Returns copies in the order the fake lists them, so back() is the latest. The path must
    // match whole: a GET of the rates does not count as one of the subscription. Query parameters
    // are not part of the path and are read with param().
    std::vector<RestCall> callsTo(const std::string& method, const std::string& path) const {
        std::vector<RestCall> out;
        for (const auto& c : fake.calls()) {
            if (c.method == method && c.path == path) out.push_back(c);
        }
        return out;
    }

    std::shared_ptr<Controllers::IPreferencesController> prefs;
    std::shared_ptr<Controllers::AccountController> controller;
    boost::signals2::signal<void()> languageChanged;
    std::vector<std::string> log;
    // Declared after the log, so it is destroyed first and the slots are gone before the log they
    // write to.
    std::vector<boost::signals2::scoped_connection> connections;
};

// Runs the cases in turn on one controller. An update that succeeds logs the updating flag going
// up and down, then the account change, then its own signal with 0.
TEST_F(AccountDataTest, AttributeUpdatesSendTheirBodiesAndReportThroughTheirSignals) {
    fake.on("PATCH", kPlanPath, updated("sub0"));
    using Op = std::function<std::shared_ptr<async::job>(Controllers::AccountController&)>;
    struct Case {
        const char* name;
        Op op;
        // Compared as text, so key order and spacing count.
        std::string body;
        // Its length is also what the wait below looks for, so a missing line shows up as a
        // timed-out wait.
        std::vector<std::string> log;
    };
    // Turning "chat" off tells the pages disabled:true, the inverse of "on", before the update
    // starts. The name is case-sensitive: "Chat" is sent like any other attribute, with no event.
    // The quote in the password must arrive escaped, and an empty password clears the scope in the
    // same request.
    const std::vector<Case> cases{
        {"chat off",
         [](auto& a) { return a.updateAudioAttribute("chat", "off"); },
         R"({"audio_attrs":{"chat":"off"}})",
         {R"(event:set-attendee-chat-request {"disabled":true})", "updating:1", "updating:0", kChange, "audio:0"}},
        {"chat on",
         [](auto& a) { return a.updateAudioAttribute("chat", "on"); },
         R"({"audio_attrs":{"chat":"on"}})",
         {R"(event:set-attendee-chat-request {"disabled":false})", "updating:1", "updating:0", kChange, "audio:0"}},
        {"other audio attribute",
         [](auto& a) { return a.updateAudioAttribute("Chat", "off"); },
         R"({"audio_attrs":{"Chat":"off"}})",
         {"updating:1", "updating:0", kChange, "audio:0"}},
        {"customization",
         [](auto& a) { return a.updateCustomizationAttribute("softphone", "free+"); },
         R"({"customizations":{"softphone":"free+"}})",
         {"updating:1", "updating:0", kChange, "customization:0"}},
        {"password",
         [](auto& a) { return a.updateResourcePassword("s3cr\"t"); },
         R"({"resource_password":"s3cr\"t"})",
         {"updating:1", "updating:0", kChange, "password:0"}},
        {"empty password",
         [](auto& a) { return a.updateResourcePassword(""); },
         R"({"resource_password":"","resource_password_scope":[]})",
         {"updating:1", "updating:0", kChange, "password:0"}},
        {"scope",
         [](auto& a) {
             return a.updateResourcePasswordScope({"meeting", "recording"});
         },
         R"({"resource_password_scope":["meeting","recording"]})",
         {"updating:1", "updating:0", kChange, "scope:0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The fake keeps the calls of earlier cases, so the check is for one more than before.
        const size_t before = callsTo("PATCH", kPlanPath).size();
        auto task = c.op(*controller);
        ASSERT_TRUE(task);
        ASSERT_TRUE(beatUntil([&] { return log.size() == c.log.size(); }));
        EXPECT_EQ(log, c.log);
        const auto patches = callsTo("PATCH", kPlanPath);
        ASSERT_EQ(patches.size(), before + 1);
        EXPECT_EQ(patches.back().http.body, c.body);
        EXPECT_EQ(patches.back().http.header("Authorization"), "Bearer A0") << "the cached token";
    }
}

// A second update during a running one is refused, not queued. Its caller gets the running task
// back and learns of the refusal from the -2 on its own signal.
TEST_F(AccountDataTest, SecondUpdateIsNotSentAndItsCallerHearsMinusTwoOnce) {
    cvn::testing::Gate gate;
    // The handler holds its own copy of the gate, and opening the test's copy releases it. Until
    // then the first update stays unanswered.
    fake.on("PATCH", kPlanPath, [gate](const RestCall&) {
        gate.wait();
        return updated("sub0");
    });
    auto first = controller->updateCustomizationAttribute("a", "1");
    auto second = controller->updateAudioAttribute("chat", "off");
    EXPECT_EQ(first, second) << "the running update's task";
    // The chat event goes out although its update is refused. The -2 is not here yet: it is not
    // raised inside the call.
    EXPECT_EQ(log, (std::vector<std::string>{"updating:1", R"(event:set-attendee-chat-request {"disabled":true})"}));
    beat();
    EXPECT_EQ(log.back(), "audio:-2") << "on the next beat";
    gate.open();
    ASSERT_TRUE(beatUntil([&] { return log.back() == "customization:0"; }));
    EXPECT_EQ(log, (std::vector<std::string>{"updating:1", R"(event:set-attendee-chat-request {"disabled":true})",
                                             "audio:-2", "updating:0", kChange, "customization:0"}));
    // Counted after the first update has finished, when a queued second one could have followed.
    EXPECT_EQ(callsTo("PATCH", kPlanPath).size(), 1u);
}

TEST_F(AccountDataTest, SuccessfulUpdateKeepsTheClientSideFieldsAndAFailedOneChangesNothing) {
    const auto before = controller->getSubscription();
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->available_rates);
    fake.on("PATCH", kPlanPath, updated("sub0"));
    controller->updateCustomizationAttribute("a", "1");
    ASSERT_TRUE(beatUntil([&] { return !log.empty() && log.back() == "customization:0"; }));
    const auto after = controller->getSubscription();
    // A success puts a new object in place, so the pointer taken earlier still shows the old
    // values for the comparisons below.
    ASSERT_NE(after, before);
    EXPECT_EQ(after->first_name, "New");
    EXPECT_EQ(after->enable_presence, before->enable_presence);
    EXPECT_EQ(after->local_country_code, "de");
    EXPECT_EQ(after->available_rates, before->available_rates);
    EXPECT_EQ(after->enabled_rates, before->enabled_rates);

    log.clear();
    // Replaces the earlier answer for the same path. The 500 reaches the caller as status 3, and
    // no account change is logged.
    fake.on("PATCH", kPlanPath, FakeRestService::json("{}", 500));
    controller->updateResourcePasswordScope({"meeting"});
    ASSERT_TRUE(beatUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"updating:1", "updating:0", "scope:3"}));
    // Compares pointers: after a failure the very same object is still held.
    EXPECT_EQ(controller->getSubscription(), after);
}

// The update is sent while signed in and answered after the sign-out. The gate fixes that order.
TEST_F(AccountDataTest, UpdateAnsweredAfterASignOutStoresNothingAndFailsWithMinusThree) {
    cvn::testing::Gate gate;
    fake.on("PATCH", kPlanPath, [gate](const RestCall&) {
        gate.wait();
        return updated("sub0");
    });
    // Zero stands for "not called yet", which the wait relies on. The callbacks write to these
    // locals by reference, so the test must not end before one has run.
    int failure = 0;
    bool succeeded = false;
    ASSERT_TRUE(controller->updateSubscription(
        "{}", [&] { succeeded = true; }, [&](int status) { failure = status; }));
    controller->logout();
    gate.open();
    ASSERT_TRUE(beatUntil([&] { return failure != 0; }));
    EXPECT_EQ(failure, -3);
    EXPECT_FALSE(succeeded);
    EXPECT_FALSE(controller->getSubscription());
}

TEST_F(AccountDataTest, SignedOutUpdatesAndInvitationSendNothingButChatStillTellsThePages) {
    controller->logout();
    log.clear();
    // Signed out, the call returns a null task, and that is the whole report to the caller.
    EXPECT_FALSE(controller->updateAudioAttribute("chat", "off"));
    EXPECT_FALSE(controller->updateResourcePassword("x"));
    EXPECT_FALSE(controller->loadInvitation());
    // A refusal can be reported a beat late, as the -2 is, so a few beats pass before the log is
    // checked for silence.
    beats(3);
    EXPECT_EQ(log, (std::vector<std::string>{R"(event:set-attendee-chat-request {"disabled":true})"}));
    // Counted by what these would send: the sign-in's own loads may still be landing.
    EXPECT_TRUE(callsTo("PATCH", kPlanPath).empty());
    EXPECT_TRUE(callsTo("GET", kInvitationPath).empty());
}

TEST_F(AccountDataTest, InvitationLivesAMinuteAfterItsLatestLoad) {
    fake.on("GET", kInvitationPath,
            FakeRestService::json(R"({"email_template":"Join me","email_template_html":"<b>Join</b>"})"));
    ASSERT_TRUE(controller->loadInvitation());
    ASSERT_TRUE(beatUntil([&] { return controller->getInvitation() != nullptr; }));
    // Read after the invitation was seen, so it may lie slightly past the real load. The margins
    // added to the minute below allow for that.
    const uint64_t firstLoad = loop.nowMs();
    EXPECT_EQ(controller->getInvitation()->email_template, "Join me");
    const auto call = callsTo("GET", kInvitationPath).back();
    EXPECT_EQ(call.param("locale"), "fr");

    loop.advance(cvn::mainloop::Duration(30000));
    log.clear();
    ASSERT_TRUE(controller->loadInvitation());
    // Waits for the log, since the first invitation is still held and a check for one would pass
    // at once.
    ASSERT_TRUE(beatUntil([&] { return !log.empty(); }));
    const uint64_t secondLoad = loop.nowMs();
    EXPECT_EQ(log, (std::vector<std::string>{"invitation:0"}));

    log.clear();
    // Moves the clock to 61 seconds after the first load. If that was at 0 and the second at
    // 30000, this is 61000: past the first expiry, with 29 seconds left of the second.
    loop.advance(cvn::mainloop::Duration(firstLoad + 60000 + 1000 - loop.nowMs()));
    EXPECT_TRUE(controller->getInvitation()) << "the first load's expiry no longer counts";
    EXPECT_TRUE(log.empty());
    // Just past a minute after the second load. The expiry drops the invitation and raises the
    // same signal, with 0, as a successful load.
    loop.advance(cvn::mainloop::Duration(secondLoad + 60000 + 240 - loop.nowMs()));
    EXPECT_FALSE(controller->getInvitation());
    EXPECT_EQ(log, (std::vector<std::string>{"invitation:0"}));

    ASSERT_TRUE(controller->loadInvitation());
    ASSERT_TRUE(beatUntil([&] { return controller->getInvitation() != nullptr; }));
    log.clear();
    // A change of language drops the invitation at once, within the signal and without a beat.
    languageChanged();
    EXPECT_FALSE(controller->getInvitation());
    EXPECT_EQ(log, (std::vector<std::string>{"invitation:0"}));
    // Longer than the minute, so an expiry left running would add a second line.
    loop.advance(cvn::mainloop::Duration(61000));
    EXPECT_EQ(log.size(), 1u) << "its expiry went with it";
}

TEST_F(AccountDataTest, FailedInvitationLoadKeepsTheHeldOne) {
    fake.on("GET", kInvitationPath, FakeRestService::json(R"({"email_template":"Join me"})"));
    controller->loadInvitation();
    ASSERT_TRUE(beatUntil([&] { return controller->getInvitation() != nullptr; }));
    log.clear();
    // The 503 is reported as 3, like the 500 of a failed update, and the invitation loaded before
    // stays readable.
    fake.on("GET", kInvitationPath, FakeRestService::json("{}", 503));
    controller->loadInvitation();
    ASSERT_TRUE(beatUntil([&] { return !log.empty(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"invitation:3"}));
    ASSERT_TRUE(controller->getInvitation());
    EXPECT_EQ(controller->getInvitation()->email_template, "Join me");
}

TEST_F(AccountDataTest, FileCallsCarryTheIdentitysTokenAndTheirArguments) {
    fake.otherwise([](const RestCall&) { return FakeRestService::json(R"({"retcode":0})"); });
    rz::web::FileResourceListParameters criteria;
    // A token set by the caller must not win: the listing is expected to carry the identity's.
    criteria.access_token = "OTHER";
    criteria.limit = 5;
    criteria.resource_type = "audio";
    auto list = controller->filesList(criteria);
    auto get = controller->getFile("f1");
    auto remove = controller->deleteFile("f2");
    auto update = controller->updateFile("f3", "new text");
    // The four calls run at the same time and may finish in any order, so the wait is for all of
    // them.
    ASSERT_TRUE(beatUntil([&] { return list->is_done() && get->is_done() && remove->is_done() && update->is_done(); }));
    struct Case {
        const char* method;
        const char* path;
    };
    // The file's id becomes the last part of the path. As paths match whole, the listing and the
    // read of f1 are counted apart.
    for (const Case c : {Case{"GET", "/api/v4/storage/files"}, Case{"GET", "/api/v4/storage/files/f1"},
                         Case{"DELETE", "/api/v4/storage/files/f2"}, Case{"PATCH", "/api/v4/storage/files/f3"}}) {
        SCOPED_TRACE(c.path);
        const auto calls = callsTo(c.method, c.path);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].http.header("Authorization"), "Bearer A0");
    }
    const auto listed = callsTo("GET", "/api/v4/storage/files")[0];
    EXPECT_EQ(listed.param("limit"), "5");
    EXPECT_EQ(listed.param("resource_type"), "audio");
    EXPECT_NE(callsTo("PATCH", "/api/v4/storage/files/f3")[0].http.body.find("new text"), std::string::npos);
}

TEST_F(AccountDataTest, UploadSendsTheFileWithTheTokenAndReportsProgressAndTheRecord) {
    // The process id in the name keeps test runs side by side from sharing a file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("cvn-upload-" + std::to_string(::getpid()) + ".wav");
    const std::string content(200000, 'w');
    {
        // The inner scope closes the stream, so the bytes are written out before the upload reads
        // the file.
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    fake.on("POST", "/api/v4/storage/upload", FakeRestService::json(R"({"file":{"id":"up1","name":"talk.wav"}})"));
    std::vector<double> progress;
    auto task = controller->uploadFile(path.string(), "audio",
                                       [&](unsigned long long sent, unsigned long long total, auto request) {
                                           EXPECT_TRUE(request);
                                           // A total of zero is recorded as 0.0, since dividing by
                                           // it would give a value that cannot be ordered.
                                           progress.push_back(total == 0 ? 0.0 : double(sent) / double(total));
                                       });
    ASSERT_TRUE(task);
    ASSERT_TRUE(beatUntil([&] { return task->is_done(); }));
    // Removed only once the task is done, as the upload may still be reading it. The content stays
    // in memory for the check of the body.
    std::filesystem::remove(path);

    EXPECT_EQ(task->status, WebAPI::Ok);
    ASSERT_TRUE(task->result);
    EXPECT_EQ(task->result->id, "up1");
    const auto calls = callsTo("POST", "/api/v4/storage/upload");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].http.header("Authorization"), "Bearer A0");
    EXPECT_EQ(calls[0].param("resource_type"), "audio");
    EXPECT_EQ(calls[0].param("filename"), path.filename().string());
    EXPECT_NE(calls[0].http.body.find(content), std::string::npos) << "the file's bytes, whole";
    ASSERT_FALSE(progress.empty());
    // Equal neighbours are allowed: progress may repeat but not go back, and it must end at
    // exactly the whole.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST_F(AccountDataTest, UploadOfAMissingFileFailsWithoutARequest) {
    // A task is returned even here, unlike for signed-out updates, and it finishes with a failing
    // status and no result. No progress callback is needed.
    auto task = controller->uploadFile("/nonexistent/cvn-upload.wav", "audio", nullptr);
    ASSERT_TRUE(beatUntil([&] { return task->is_done(); }));
    EXPECT_NE(task->status, WebAPI::Ok);
    EXPECT_FALSE(task->result);
    EXPECT_TRUE(callsTo("POST", "/api/v4/storage/upload").empty());
}

TEST_F(AccountDataTest, CountryCodeIsKeptAndLogged) {
    EXPECT_EQ(controller->getLocalCountryCode(), "de");
    cvn::testing::LogCapture capture;
    // The sign-in has already loaded the code, so it is loaded again for the line to be logged
    // while the capture exists.
    controller->loadCountryCode();
    ASSERT_TRUE(beatUntil([&] { return capture.contains(Log::EVT, "[account] Got country code: de"); }));
}

}  // namespace
