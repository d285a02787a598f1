/*
 * Runs whole meeting starts, from a start input through configuration, plan, security code and
 * equipment to the session, against local HTTP servers. `start()` turns an input into its task and
 * puts it on the async loop; `beatUntil()` then drives the loop until the task ends or the
 * recording session is asked to start, and the test answers with session events. Logs and call
 * records grow for the length of a test, so `mark()` notes where the current start begins. Derived
 * fixtures add an analytics event service or swap the recording session for the real one with a
 * fake bridge.
 */
#include "Meeting/Start/StartTask.h"

#include "ServiceFixture.h"

#include "Analytics/AnalyticsController.h"
#include "Application/App.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/Start/SecurityCodeController.h"
#include "Meeting/Start/TaskEndMeetingSession.h"
#include "Meeting/Start/TaskEnterConference.h"
#include "Teamchat/TeamChat.h"
#include "Update/Config/WebConfig.h"
#include "Update/UpdateManager.h"
#include "async/Tasks/Tasks.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"

#include "HeadlessSession.h"
#include "I18n/II18nController.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/FakeTeamChat.h"
#include "cvn_testing/app/RecordingMeetingSession.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <locale>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeRestService;
using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;
using Meeting::MeetingStartRequest;
using Meeting::StartInput;

// The signalling address that the equipment call returns by default; a start passes it on as the
// session's `wsURL`.
constexpr char kSbc[] = "wss://sbc.test.example/ws";
// This PIN, the token and the password below are also the words that `expectNoSecretLogged()`
// looks for. A new secret in these tests has to be added to that list.
constexpr char kPin[] = "8642";
// Half a minute, for starts and ends that go through the real session and need more than the usual
// bound.
constexpr cvn::testing::Millis kSessionBound{30000};
constexpr char kWsToken[] = "WST-SECRET";
constexpr char kPassword[] = "PW-SECRET";
// Belongs to toll number 42, which `plan()` puts into its answers, so a start with such a plan
// asks here next.
constexpr char kEquipmentPath[] = "/api/v4/phone_numbers/42/equipment";

// A plan answer: one toll number (equipment 42) and the host's PIN and token; `extra` adds members.
HttpResponse plan(const std::string& id, const std::string& extra = "", const std::string& status = "active") {
    // `extra` is inserted straight after the `toll_numbers` array. It must be empty or begin with
    // a comma, or the answer is not valid JSON.
    return FakeRestService::json(
        R"({"retcode":0,"subscription":{"id":")" + id + R"(","status":")" + status +
        R"(","access_code":"111222333","subscriber_pin":")" + kPin + R"(","ws_token":")" + kWsToken +
        R"(","toll_numbers":[{"id":"42","country_code":"us","dial_in_number":"8005550100"}])" + extra + "}}");
}

// The defaults matter to the tables below: `request(false)` still asks for the welcome prompt.
MeetingStartRequest request(bool skipLobby, bool welcomePrompt = true, bool joinedOwnMeeting = false) {
    MeetingStartRequest r;
    r.skipLobby = skipLobby;
    r.welcomePrompt = welcomePrompt;
    r.joinedOwnMeeting = joinedOwnMeeting;
    return r;
}

JoinCredentials joining(const std::string& meetingId) {
    JoinCredentials c;
    c.meetingId = meetingId;
    c.name = "Ann Lee";
    c.email = "ann@x.example";
    return c;
}

// The fake service with a signed-in account, the web configuration's server with its updater, the meeting
// controller's fake, and the SDK holder handing out a recording session (a subclass may hand out the real one).
class StartTaskTest : public cvn::testing::ServiceFixture {
protected:
    // The server calls this handler for each request, so a test can change the configuration
    // between two starts.
    StartTaskTest()
        : configServer([this](const HttpRequest&) {
              // Pairs with the lock in `setConfig()`: the answer is copied out whole even if a
              // request arrives while the test replaces it.
              std::lock_guard<std::mutex> lock(configLock);
              return configAnswer;
          }) {}

    void SetUp() override {
        // A derived fixture that wants another client sets `meetingClient` before calling this
        // `SetUp`. The recording client is installed when none is there yet.
        if (!meetingClient) {
            client->session = session;
            meetingClient = [c = client] { return boost::shared_ptr<rz::meeting::MeetingClient>(c); };
        }
        ServiceFixture::SetUp();
        Application::App::Environment env;
        env.meeting = [c = controller] { return std::static_pointer_cast<Meeting::IMeetingController>(c); };
        // Installed after the base fixture's set-up. Derived fixtures add their controllers to
        // this `App`, so they must do so after this call returns.
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        std::string base = configServer.url("");
        // The configuration server's base is passed on without a trailing slash.
        if (!base.empty() && base.back() == '/') base.pop_back();
        updater = std::make_shared<Update::UpdateManager>(
            Update::WebConfig::Server{base, "Linux-6.1.0", "3.12.7001", "linux"});
        Update::setUpdater(updater);
        // Default answers for the account's own plan and for number 42. Tests that need others
        // register them again under the same path.
        fake.on("GET", "/api/v4/subscription", plan("own"));
        fake.serveEquipment("42", "", kSbc);
    }
    void TearDown() override {
        // The registry is emptied while the updater still exists, and the test's own pointer,
        // which keeps it alive, goes last.
        Update::setUpdater({});
        ServiceFixture::TearDown();
        updater.reset();
    }

    void setConfig(const std::string& body) {
        std::lock_guard<std::mutex> lock(configLock);
        configAnswer = HttpResponse::ok(body, "application/json");
    }
    std::shared_ptr<Meeting::TaskEnterConference> start(const StartInput& input,
                                                        std::optional<MeetingStartRequest> startRequest = {}) {
        // The visitor picks the task that fits the kind of input. The request and the signalling
        // address are set before `add_task`, since the loop may step the task from then on.
        auto task = boost::apply_visitor(Meeting::StartTask(), input);
        task->startRequest = startRequest;
        task->signallingOverride = signalling;
        async::add_task(task);
        return task;
    }
    bool beatUntil(const std::function<bool()>& condition, cvn::testing::Millis bound = cvn::testing::kWaitBound) {
        // A beat comes before each look at the condition, so the condition sees the state that
        // beat produced.
        return cvn::testing::pumpUntil(
            loop,
            [&] {
                beat();
                return condition();
            },
            bound);
    }
    // Later calls of the SDK and the controller are those of the next start.
    void mark() {
        // Nothing is cleared here, the three positions merely move forward. That keeps the older
        // log lines available to `expectNoSecretLogged()`, which searches from the beginning.
        sdkMark = sdkLog.calls().size();
        logMark = log.calls().size();
        logMarkLines = logs.lines().size();
    }
    // Until the task has ended or asked the recording session to start.
    bool reachSessionStart(const Meeting::TaskEnterConference& task) {
        // True in both cases, so a caller that needs the session must still check
        // `sessionStarted()`; a task that ended early satisfies this wait as well.
        return beatUntil([&] { return task.is_done() || sessionStarted(); });
    }
    bool sessionStarted() const {
        const auto calls = sdkLog.calls();
        // Begins at the mark, or the `session.start` of an earlier row would count for this one.
        for (size_t i = sdkMark; i < calls.size(); ++i)
            if (calls[i] == "session.start") return true;
        return false;
    }
    void joinSession() {
        // The id has to be there before the events, because the start task copies it from the
        // session.
        session->clientId = 41;
        events.sessionStarted();
        events.sessionJoined();
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& call : fake.calls()) out.push_back(call.path);
        return out;
    }
    // The meeting controller's calls.
    std::vector<std::string> controllerCalls() const {
        std::vector<std::string> out;
        const auto calls = log.calls();
        // Entries before the mark belong to earlier starts, and entries without the `meeting.`
        // prefix are left out.
        for (size_t i = logMark; i < calls.size(); ++i)
            if (calls[i].rfind("meeting.", 0) == 0) out.push_back(calls[i]);
        return out;
    }
    // The lines logged since the last mark().
    std::vector<cvn::testing::CapturedLine> linesSinceMark() const {
        auto all = logs.lines();
        // The limit keeps the iterator inside the list. With a mark of 5 and 3 lines it starts at
        // the end and the result is empty.
        return {all.begin() + static_cast<long>(std::min(logMarkLines, all.size())), all.end()};
    }
    // Level and text have to match on the same line; the right text at another level does not
    // count.
    bool logged(uint32_t level, const std::string& text) const {
        for (const auto& line : linesSinceMark())
            if (line.level == level && line.text.find(text) != std::string::npos) return true;
        return false;
    }
    void dump() const {
        // Helps to explain a failed wait: it prints the current start's lines, which a failed
        // check alone would not show.
        for (const auto& line : linesSinceMark()) std::cerr << "LOG " << line.level << " " << line.text << "\n";
    }
    // No line logged so far carries a secret of the starts. A secret counts as a word of its own: a short PIN also
    // turns up inside port numbers and addresses.
    static bool carries(const std::string& text, const std::string& secret) {
        // The cast is needed because `std::isalnum` has undefined behaviour for negative values,
        // which a plain `char` from UTF-8 text can have.
        const auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
        // The search moves on by one character after a rejected hit, so a later occurrence is
        // still found. For the secret 8642, "port 18642" is no hit because a digit stands before
        // it, while "pin=8642," is one.
        for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
            const size_t end = at + secret.size();
            if ((at == 0 || !wordChar(text[at - 1])) && (end == text.size() || !wordChar(text[end]))) return true;
        }
        return false;
    }
    void expectNoSecretLogged() const {
        // Goes through all captured lines, not just those since the mark. "9911" is the PIN of the
        // chat call in the first test.
        for (const auto& line : logs.lines())
            for (const char* secret : {kPin, kWsToken, kPassword, "9911"})
                EXPECT_FALSE(carries(line.text, secret)) << line.text;
    }

    // Lock and answer are declared before the server whose handler uses them. Members are built in
    // this order and destroyed in reverse, so both exist for the server's whole life.
    std::mutex configLock;
    HttpResponse configAnswer = HttpResponse::ok("{}", "application/json");
    cvn::testing::HttpTestServer configServer;
    // The registry holds the updater weakly.
    std::shared_ptr<Update::UpdateManager> updater;
    // The session border controller given from outside, as the conference hands it to its start.
    std::string signalling;
    // Two separate records: this one for the meeting controller, `sdkLog` for the session and its
    // client. Both are declared ahead of the fakes that receive them in their constructors.
    cvn::testing::CallLog log;
    cvn::testing::CallLog sdkLog;
    std::shared_ptr<cvn::testing::FakeMeetingController> controller =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    boost::shared_ptr<cvn::testing::RecordingMeetingSession> session =
        boost::make_shared<cvn::testing::RecordingMeetingSession>(sdkLog);
    boost::shared_ptr<cvn::testing::FakeMeetingClient> client =
        boost::make_shared<cvn::testing::FakeMeetingClient>(sdkLog);
    // Refers to the application's own adaptor, not to a copy, so events raised here take the way
    // that the start listens on.
    Meeting::SessionAdaptor& events = Meeting::getMeetingEvents().session;
    size_t sdkMark = 0;
    size_t logMark = 0;
    size_t logMarkLines = 0;
    cvn::testing::LogCapture logs;
};

TEST_F(StartTaskTest, EachStartInputLoadsItsPlanAndFillsTheSessionParametersOfItsKind) {
    cvn::testing::FakeTeamChat chat;
    // The call brings its own access code and PIN. They must win over the plan's 111222333 and
    // 8642, which the chat row checks.
    chat.setCall(cvn::testing::teamChatCall("team.room", "555666777", "9911"));
    HostCredentials outside;
    outside.access_token = "HC-TOKEN";
    PeerMeetingCredentials peer;
    peer.phoneNumber = "8005550199";
    peer.accessCode = "998877";
    // This plan is handed over ready-made, so no plan request may follow. It has no token, hence
    // the empty `userToken` in its row.
    auto given = std::make_shared<web::Subscription>();
    given->id = "given";
    given->access_code = "444555666";
    given->subscriber_pin = kPin;
    given->toll_numbers = {web::Number{"42", 1, "us", "", "8005550100", "", ""}};

    fake.on("GET", "/api/v4/meeting_url/jane.doe/subscription", plan("jane"));
    // "555.010.7788" looks like a phone number, so its digits 5550107788 are tried as a dial-in
    // number first. That lookup is refused here, and the start has to go on with the text as
    // typed.
    fake.on("GET", "/api/v4/dial_in_number/5550107788/subscription", FakeRestService::retcode(1, "not found"));
    fake.on("GET", "/api/v4/meeting_url/555.010.7788/subscription", plan("typed"));
    fake.on("GET", "/api/v4/dial_in_number/8005550199/subscription", plan("peer"));
    fake.on("GET", "/api/v4/meeting_url/team.room/subscription", plan("room"));

    struct Row {
        const char* name;
        StartInput input;
        std::optional<MeetingStartRequest> request;
        // The plan requests in their order, without the equipment request, which the loop adds for
        // each row.
        std::vector<std::string> planPaths;
        // The calls expected on the meeting controller, in order. They show which kinds of start
        // tell it about a lobby.
        std::vector<std::string> controller;
        bool host;
        std::string callingName, meetingId, hostPin, userToken;
        bool moderator, welcome;
        uint32_t media;
        bool tones;
        // Of the first plan request, when one is asked for.
        std::string accessCode, authorization;
    };
    const std::string own = "/api/v4/subscription";
    // Skipping the lobby differs by role: the host's row has no `showLobby` call, while the
    // joiner's still has one, with 1 as its second argument. Peer and chat starts show no lobby
    // even with `request(false)`, and get no welcome prompt although that request asks for it. A
    // joiner's session must carry neither the PIN nor the token, though the plan it loaded
    // contains both.
    const Row rows[] = {
        {"account's plan, loaded",
         std::shared_ptr<web::Subscription>(),
         std::nullopt,
         {own},
         {"meeting.notifySubscriptionLoaded own host=1", "meeting.showLobby 1 0"},
         true,
         "",
         "111222333",
         kPin,
         kWsToken,
         true,
         false,
         0,
         false,
         "",
         "Bearer A0"},
        {"account's plan, given, lobby skipped",
         given,
         request(true),
         {},
         {"meeting.notifySubscriptionLoaded given host=1"},
         true,
         "",
         "444555666",
         kPin,
         "",
         true,
         true,
         1,
         false,
         "",
         ""},
        {"host credentials",
         outside,
         request(false, false),
         {own},
         {"meeting.notifySubscriptionLoaded own host=1", "meeting.showLobby 1 0"},
         true,
         "",
         "111222333",
         kPin,
         kWsToken,
         true,
         false,
         0,
         false,
         "",
         "Bearer HC-TOKEN"},
        {"join by name",
         joining("jane.doe"),
         std::nullopt,
         {"/api/v4/meeting_url/jane.doe/subscription"},
         {"meeting.notifySubscriptionLoaded jane host=0", "meeting.showLobby 1 0"},
         false,
         "Ann Lee",
         "111222333",
         "",
         "",
         false,
         false,
         0,
         false,
         "",
         ""},
        {"join by a phone-like id, lobby skipped",
         joining("555.010.7788"),
         request(true),
         {"/api/v4/dial_in_number/5550107788/subscription", "/api/v4/meeting_url/555.010.7788/subscription"},
         {"meeting.notifySubscriptionLoaded typed host=0", "meeting.showLobby 1 1"},
         false,
         "Ann Lee",
         "111222333",
         "",
         "",
         false,
         true,
         1,
         false,
         "",
         ""},
        {"peer meeting",
         peer,
         request(false),
         {"/api/v4/dial_in_number/8005550199/subscription"},
         {"meeting.notifySubscriptionLoaded peer host=0"},
         false,
         "",
         "111222333",
         "",
         "",
         false,
         false,
         1,
         false,
         "998877",
         ""},
        {"chat call",
         &chat,
         request(false),
         {"/api/v4/meeting_url/team.room/subscription"},
         {"meeting.notifySubscriptionLoaded room host=1"},
         true,
         "",
         "555666777",
         "9911",
         kWsToken,
         true,
         false,
         0,
         true,
         "",
         ""},
    };
    // An active personal number is passed to the session as `userPhoneNumber` in each row, for
    // hosts and joiners alike.
    account->personalNumber.number = "15550001111";
    account->personalNumber.active = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The fake service keeps the requests of earlier rows, so this row's requests begin at
        // this index.
        const size_t before = fake.calls().size();
        mark();
        auto task = start(row.input, row.request);
        ASSERT_TRUE(reachSessionStart(*task));
        ASSERT_TRUE(sessionStarted());
        joinSession();
        ASSERT_TRUE(beatUntil([&] { return task->is_done(); }));
        EXPECT_EQ(task->result, Meeting::Started);
        EXPECT_EQ(task->isHost, row.host);

        std::vector<std::string> expectedPaths = row.planPaths;
        // The equipment request comes after the plan requests. For the phone-like id that makes
        // three: dial-in number, meeting address, equipment. For the given plan it is the single
        // request.
        expectedPaths.push_back(kEquipmentPath);
        const auto all = paths();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), expectedPaths);
        // The given plan has no plan request, so its first request is the equipment call and these
        // two values do not apply.
        if (!row.planPaths.empty()) {
            const auto first = fake.calls()[before];
            EXPECT_EQ(first.param("access_code"), row.accessCode);
            EXPECT_EQ(first.http.header("Authorization"), row.authorization);
        }
        EXPECT_EQ(controllerCalls(), row.controller);

        // Read from the session, so the checks cover what really reached it and not what the task
        // meant to send.
        const rz::MeetingSessionParameters& p = session->parameters;
        EXPECT_EQ(p.phoneNumber, "8005550100");
        EXPECT_EQ(p.wsURL, kSbc);
        EXPECT_EQ(p.callingName, row.callingName);
        EXPECT_EQ(p.meetingId, row.meetingId);
        EXPECT_EQ(p.hostPin, row.hostPin);
        EXPECT_EQ(p.userToken, row.userToken);
        EXPECT_EQ(p.userPhoneNumber, "15550001111");
        EXPECT_EQ(p.isModerator, row.moderator);
        EXPECT_EQ(p.enableWelcomePrompt, row.welcome);
        EXPECT_EQ(p.mediaMask, row.media);
        EXPECT_FALSE(p.enableChatMode3);
        EXPECT_EQ(p.enableRingingTone, row.tones);
        // The time limits go with the tones: 30 and 3 seconds for the chat call, and zero where
        // the tones are off.
        EXPECT_EQ(p.ringingTimeoutSec, row.tones ? 30u : 0u);
        EXPECT_EQ(p.enableBusyTone, row.tones);
        EXPECT_EQ(p.busyTimeoutSec, row.tones ? 3u : 0u);
        EXPECT_TRUE(logged(Log::EVT, "[meeting] Meeting started in "));
        expectNoSecretLogged();
    }
}

TEST_F(StartTaskTest, ResultsAndTheirLinesForEveryWayAStartEnds) {
    // What the test makes the session do once it is asked to start. `NotReached` also requires
    // that it is not asked.
    enum class Session { NotReached, Joins, Terminates };
    struct Row {
        const char* name;
        std::function<void()> setUp;
        StartInput input;
        Meeting::StartResult result;
        // This value does not tell success from failure. A refused web request leaves its retcode
        // here, 1 in these rows, the two configuration results leave 0, and the remaining rows end
        // with -2, the successful start included.
        int errorCode;
        Session session;
        uint32_t level;
        std::string line;
        // False for starts that must end before any request reaches the plan service.
        bool planAsked;
    };
    const auto join = [](const char* id) { return StartInput(joining(id)); };
    const Row rows[] = {
        {"update required", [this] { setConfig(R"({"action":"update","quorvex_url":"https://q.example"})"); },
         join("jane.doe"), Meeting::UpdateRequired, 0, Session::NotReached, Log::EVT, "[meeting] Should update", false},
        {"alert", [this] { setConfig(R"({"action":"alert","alert":{"caption":"C"}})"); }, join("jane.doe"),
         Meeting::ConfigurationAlert, 0, Session::NotReached, Log::EVT, "[meeting] Alert", false},
        {"no plan and no way to load one", [this] { account->loggedIn = false; },
         StartInput(std::shared_ptr<web::Subscription>()), Meeting::StartIncomplete, -2, Session::NotReached, Log::FLT,
         "[meeting] Missing subscription: either pSubscription or pLoadSubscriptionTask must be defined", false},
        {"plan not found",
         [this] { fake.on("GET", "/api/v4/meeting_url/nobody/subscription", FakeRestService::retcode(1)); },
         join("nobody"), Meeting::WebServiceFailed, 1, Session::NotReached, Log::EVT, "[meeting] Load web config",
         true},
        {"suspended plan",
         [this] { fake.on("GET", "/api/v4/meeting_url/held/subscription", plan("held", "", "suspended")); },
         join("held"), Meeting::SubscriptionSuspended, -2, Session::NotReached, Log::EVT,
         "[meeting] Meeting failed in ", true},
        {"joiner of a protected meeting who gives up",
         [this] {
             fake.on("GET", "/api/v4/meeting_url/locked/subscription",
                     plan("locked", std::string(R"(,"resource_password":")") + kPassword +
                                        R"(","resource_password_scope":["meeting"])"));
             controller->securityCode = std::make_shared<Meeting::SecurityCodeController>();
             Meeting::SecurityCodeScreen screen;
             // The user's answer is posted, not given inside `show`, so the task has returned from
             // showing the screen before the empty code arrives. The second argument, true, is the
             // one that means giving up.
             screen.show = [c = controller->securityCode](bool, bool) {
                 async::post([c] { c->enterSecurityCode("", true); });
             };
             Meeting::setSecurityCodeScreen(std::move(screen));
         },
         join("locked"), Meeting::SecurityCodeRequired, -2, Session::NotReached, Log::EVT, "[meeting] Config loaded.",
         true},
        {"equipment refused",
         [this] {
             // The plan names number 43, so the default equipment answer for 42 does not apply. It
             // also has no status, and the start still goes on to the equipment, so a missing
             // status is not treated as a suspension.
             fake.on(
                 "GET", "/api/v4/meeting_url/noeq/subscription",
                 FakeRestService::json(
                     R"({"retcode":0,"subscription":{"id":"noeq","toll_numbers":[{"id":"43","dial_in_number":"1"}]}})"));
             fake.on("GET", "/api/v4/phone_numbers/43/equipment", FakeRestService::retcode(1, "not found"));
         },
         join("noeq"), Meeting::WebServiceFailed, 1, Session::NotReached, Log::EVT, "[meeting] Load web config", true},
        {"session terminated while starting", [] {}, join("jane.doe"), Meeting::SessionFailed, -2, Session::Terminates,
         Log::EVT, "[meeting] Meeting failed in ", true},
        {"session joined", [] {}, join("jane.doe"), Meeting::Started, -2, Session::Joins, Log::EVT,
         "[meeting] Meeting started in ", true},
    };
    fake.on("GET", "/api/v4/meeting_url/jane.doe/subscription", plan("jane"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Earlier rows change the configuration and the login, so both go back to normal before
        // the row's own `setUp`. The service answers need no reset, because the rows register them
        // under different paths.
        setConfig("{}");
        account->loggedIn = true;
        row.setUp();
        const size_t before = fake.calls().size();
        mark();
        auto task = start(row.input);
        ASSERT_TRUE(reachSessionStart(*task));
        EXPECT_EQ(sessionStarted(), row.session != Session::NotReached);
        if (row.session == Session::Joins) joinSession();
        if (row.session == Session::Terminates) {
            // 52 differs from the 41 that `joinSession()` sets, so the check further down proves
            // that the id came from this failing session.
            session->clientId = 52;
            events.sessionStarted();
            events.sessionTerminatedWithReason(3, "conference is locked");
        }
        if (!beatUntil([&] { return task->is_done(); })) dump();
        ASSERT_TRUE(task->is_done());
        EXPECT_EQ(task->result, row.result);
        EXPECT_EQ(task->errorCode, row.errorCode);
        EXPECT_TRUE(logged(row.level, row.line));
        EXPECT_EQ(fake.calls().size() > before, row.planAsked);
        // These two results come from the configuration's answer, and the caller needs that answer
        // to act on it. Other results must leave `updateConfig` empty.
        const bool configEnds = row.result == Meeting::UpdateRequired || row.result == Meeting::ConfigurationAlert;
        EXPECT_EQ(task->updateConfig.has_value(), configEnds);
        if (row.result == Meeting::UpdateRequired) {
            EXPECT_EQ(task->updateConfig->action, "update");
        }
        // Only a start that reached its plan's check writes the outcome line.
        const bool outcome = row.result == Meeting::Started || row.result == Meeting::SessionFailed ||
                             row.result == Meeting::SubscriptionSuspended;
        // Either wording counts as the outcome line. A refused equipment request, for instance,
        // ends the start without one.
        EXPECT_EQ(logged(Log::EVT, "[meeting] Meeting started in ") || logged(Log::EVT, "[meeting] Meeting failed in "),
                  outcome);
        if (HasFailure()) dump();
        // The reason and the client id stay on the inner session task, so they can still be read
        // after the whole start has ended.
        if (row.result == Meeting::SessionFailed) {
            EXPECT_EQ(task->startSession.failureMessage, "conference is locked");
            EXPECT_EQ(task->startSession.clientId, 52u);
        }
        expectNoSecretLogged();
    }
    // The screen is global and its function holds this test's security code controller, so it must
    // not stay installed.
    Meeting::setSecurityCodeScreen({});
}

TEST_F(StartTaskTest, HostOfAProtectedMeetingCarriesItsPasswordAndTheConfigurationsPopupAddress) {
    // A configuration without an action does not stop the start. Its address is kept on the task
    // for later use.
    setConfig(R"({"quorvex_url":"https://popup.example/decide"})");
    fake.on("GET", "/api/v4/subscription",
            plan("own",
                 std::string(R"(,"resource_password":")") + kPassword + R"(","resource_password_scope":["meeting"])"));
    cvn::testing::LogCapture capture;
    auto task = start(std::shared_ptr<web::Subscription>());
    ASSERT_TRUE(reachSessionStart(*task));
    joinSession();
    ASSERT_TRUE(beatUntil([&] { return task->is_done(); }));
    EXPECT_EQ(task->result, Meeting::Started);
    // No security code screen is installed here. The host is not asked: the code is taken from the
    // loaded plan.
    EXPECT_EQ(task->securityCode, kPassword);
    EXPECT_EQ(task->quorvexUrl, "https://popup.example/decide");
    EXPECT_TRUE(logged(Log::EVT, "[meeting] Load host subscription"));
    expectNoSecretLogged();
}

TEST_F(StartTaskTest, SbcOptionReplacesTheEquipmentCall) {
    // Set before `start()`, which copies it into the task.
    signalling = "wss://override.example/ws";
    fake.on("GET", "/api/v4/meeting_url/jane.doe/subscription", plan("jane"));
    auto task = start(joining("jane.doe"));
    ASSERT_TRUE(reachSessionStart(*task));
    joinSession();
    ASSERT_TRUE(beatUntil([&] { return task->is_done(); }));
    EXPECT_EQ(task->result, Meeting::Started);
    EXPECT_EQ(session->parameters.wsURL, "wss://override.example/ws");
    // The complete list is compared, so an equipment request would show up, even though `SetUp`
    // has an answer ready for it.
    EXPECT_EQ(paths(), std::vector<std::string>{"/api/v4/meeting_url/jane.doe/subscription"});
}

TEST_F(StartTaskTest, ChatWithoutTeamChatCallEndsAtOnceAsWebServiceFailure) {
    cvn::testing::FakeTeamChat noCall;
    cvn::testing::FakeTeamChat otherCall;
    // A call of another type than the chat's own, to show that having some call is not enough.
    struct OtherCall final : UCC::UI::ACallInfo {
        using ACallInfo::ACallInfo;
        bool sync(UCC::ConfInvite*) override { return false; }
    };
    RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite);
    otherCall.setCall(RefObj::Ptr<UCC::UI::ACallInfo>(new OtherCall(invite.get())));
    // The three cases are a chat without a call, a chat with the wrong type of call, and no chat
    // at all. None may crash or wait.
    for (Team::TeamChat* chat : std::initializer_list<Team::TeamChat*>{&noCall, &otherCall, nullptr}) {
        auto task = start(chat);
        // Checked before the first beat, so the task must already be finished when `start()`
        // returns it.
        EXPECT_TRUE(task->is_done());
        EXPECT_EQ(task->result, Meeting::WebServiceFailed);
        EXPECT_TRUE(task->isHost);
    }
    // A few beats give a request that was wrongly queued the chance to go out before the servers
    // are checked for silence.
    beats(3);
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_TRUE(configServer.requests().empty());
}

// The analytics controller posting to an event service on the test's own io thread and clock.
class StartTaskAnalyticsTest : public StartTaskTest {
protected:
    // The thread runs before `SetUp` starts the controller on its service, and it is stopped in
    // the destructor, after `TearDown` has stopped the controller.
    StartTaskAnalyticsTest() : ioThread("TESTIO") { ioThread.start(); }
    ~StartTaskAnalyticsTest() override { ioThread.stop(true); }
    void SetUp() override {
        StartTaskTest::SetUp();
        analytics = std::make_shared<Controllers::AnalyticsController>();
        analytics->initialize({{rz::Analytics::ProviderType::Cvn, {eventService.url(""), "", ""}}});
        ASSERT_TRUE(analytics->start(&ioThread.ioService()));
        // Placed in the `App` that the base `SetUp` has just installed, so this line cannot move
        // above that call.
        Application::app().controllers().analytics = analytics;
    }
    void TearDown() override {
        // Stopped first, while the application and the io thread it works with are still there.
        analytics->stop();
        StartTaskTest::TearDown();
    }
    // The enter-meeting actions the event service received, after one pass of the dispatcher, since `seen`
    // requests.
    std::vector<std::string> enterMeetingActions(size_t seen, bool expectOne) {
        // The clock moves by hand, so the dispatcher's pass comes due without a real wait.
        clock.advance(rz::Analytics::Dispatcher::kPassDelayMs);
        // Waiting makes sense when a request is due. For an early end there is nothing to wait
        // for, and the records are read as they stand.
        if (expectOne) {
            EXPECT_TRUE(eventService.waitForRequests(seen + 1));
        }
        std::vector<std::string> out;
        const auto requests = eventService.requests();
        for (size_t i = seen; i < requests.size(); ++i) {
            const auto& r = requests[i];
            if (r.body.find(R"("category": "enter_meeting")") == std::string::npos) continue;
            const auto at = r.body.find(R"("action": ")");
            // 11 is the length of the searched text `"action": "`, so the cut begins at the value
            // and ends before its closing quote: `"action": "host_meeting"` gives host_meeting.
            // The searches depend on the single space after each colon.
            if (at != std::string::npos) out.push_back(r.body.substr(at + 11, r.body.find('"', at + 11) - (at + 11)));
        }
        return out;
    }

    cvn::testing::HttpTestServer eventService{
        [](const HttpRequest&) { return HttpResponse::ok("{}", "application/json"); }};
    ASIO::Processor ioThread;
    // Built on the io thread's service, so it has to be declared after `ioThread`.
    cvn::testing::ManualTimerQueue clock{ioThread.ioService()};
    std::shared_ptr<Controllers::AnalyticsController> analytics;
};

TEST_F(StartTaskAnalyticsTest, EnterMeetingEventNamesTheWayTheUserCameAndOnlyForSessionStarts) {
    struct Row {
        const char* name;
        StartInput input;
        std::optional<MeetingStartRequest> request;
        // A failed session still sends its event: the action tells how the user came, not whether
        // the meeting was entered.
        bool sessionFails;
        std::string action;
    };
    fake.on("GET", "/api/v4/meeting_url/jane.doe/subscription", plan("jane"));
    const Row rows[] = {
        {"join", joining("jane.doe"), std::nullopt, false, "join_meeting"},
        {"host", std::shared_ptr<web::Subscription>(), request(false), false, "host_meeting"},
        {"host in own meeting", std::shared_ptr<web::Subscription>(), request(false, true, true), false,
         "host_joined_own_meeting"},
        {"failed session", std::shared_ptr<web::Subscription>(), std::nullopt, true, "host_meeting"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t seen = eventService.requests().size();
        mark();
        auto task = start(row.input, row.request);
        ASSERT_TRUE(reachSessionStart(*task));
        // The failure comes without a `sessionStarted` before it. Unlike an end, a failed start
        // counts even when the session has not begun.
        if (row.sessionFails)
            events.sessionStartFailed(4);
        else
            joinSession();
        ASSERT_TRUE(beatUntil([&] { return task->is_done(); }));
        // The whole list is compared, so a second enter-meeting event for the same start would
        // fail the row.
        EXPECT_EQ(enterMeetingActions(seen, true), std::vector<std::string>{row.action});
    }
    // An early end sends nothing.
    const size_t seen = eventService.requests().size();
    // This configuration ends the start before the session is asked for, and the event belongs to
    // the session's start.
    setConfig(R"({"action":"update"})");
    auto task = start(joining("jane.doe"));
    ASSERT_TRUE(beatUntil([&] { return task->is_done(); }));
    EXPECT_TRUE(enterMeetingActions(seen, false).empty());
}

// The real SDK session, started once for the suite, with the application's adaptors as its delegates, against the
// fake conference bridge of each start, whose address the equipment call names.
class StartTaskSessionTest : public StartTaskTest {
protected:
    static void SetUpTestSuite() {
        // The services must be there before the client is created and initialised. If this check
        // fails, the function returns and `s_sdk` stays null.
        ASSERT_TRUE(cvn::testing::SdkEnvironment::services());
        s_sdk = new Meeting::SuiteMeetingClient;
        ASSERT_TRUE(s_sdk->init());
    }
    static void TearDownTestSuite() {
        // The suite owns the client through a raw static pointer, so it is deleted here, after the
        // last test of the suite.
        delete s_sdk;
        s_sdk = nullptr;
    }
    static cvn::testing::FakeConferenceServer::Options bridgeOptions() {
        cvn::testing::FakeConferenceServer::Options o;
        // The bridge gets the PIN that the plan carries, so a host's call can be recognised as the
        // moderator's.
        o.hostPin = kPin;
        return o;
    }

    void SetUp() override {
        // Set before the base `SetUp`, which would otherwise install the recording client.
        meetingClient = [] { return s_sdk->client; };
        StartTaskTest::SetUp();
        // The language shows in the called number: "de" becomes the ending "_DE" in the rows
        // below.
        translations->setLanguage("de", false);
        Application::app().controllers().translations = translations;
    }
    void TearDown() override {
        // The session goes back to idle for the next start.
        if (auto current = RURevodore::instance().session(); current && current->isActive()) {
            // The session is shared by the suite, so one left active by a failed test would
            // disturb the next start. Closing takes effect later, hence the wait, and it happens
            // while the application still exists.
            current->close();
            pumpUntil([&] { return !current->isActive(); });
        }
        StartTaskTest::TearDown();
        std::locale::global(previousLocale);
    }

    static inline Meeting::SuiteMeetingClient* s_sdk = nullptr;
    // A default-constructed `std::locale` is a copy of the global one. It is taken here before
    // `SetUp` sets a language, and `TearDown` puts it back.
    std::locale previousLocale;
    std::shared_ptr<I18n::II18nController> translations = I18n::makeI18nController(I18n::I18nEnvironment{});
};

TEST_F(StartTaskSessionTest, HostAndJoinerReachTheBridgeWithTheirConferenceNumbers) {
    fake.on("GET", "/api/v4/meeting_url/jane.doe/subscription", plan("jane"));
    struct Row {
        const char* name;
        StartInput input;
        // The number, the meeting id, the host PIN for the host, the language.
        std::string toNumber;
        bool moderator;
    };
    // The host's number is built as 8005550100, 111222333, 8642 and DE, joined by underscores. The
    // joiner's leaves out the PIN, and the bridge must then not see a moderator.
    const Row rows[] = {
        {"host", std::shared_ptr<web::Subscription>(), std::string("8005550100_111222333_") + kPin + "_DE", true},
        {"joiner", joining("jane.doe"), "8005550100_111222333_DE", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row has a new bridge, so its call count can be compared with 1 directly. Its
        // address is new too, which is why the equipment answer is registered again.
        cvn::testing::FakeConferenceServer bridge(bridgeOptions());
        fake.serveEquipment("42", "", bridge.wsURL());
        mark();
        auto task = start(row.input);
        // A whole start through the SDK: under a sanitizer beside other tests it can take longer than a step.
        if (!beatUntil([&] { return task->is_done(); }, kSessionBound)) dump();
        ASSERT_TRUE(task->is_done());
        EXPECT_EQ(task->result, Meeting::Started);
        EXPECT_EQ(bridge.calls(), 1);
        EXPECT_EQ(bridge.lastToNumber(), row.toNumber);
        EXPECT_EQ(bridge.lastCallerIsModerator(), row.moderator);
        EXPECT_EQ(task->startSession.clientId, bridge.connectionId());
        EXPECT_TRUE(logged(Log::EVT, "[meeting] Meeting started in "));
        // The SDK's own lines show the called address with the host PIN masked.
        EXPECT_TRUE(logged(
            Log::EVT, std::string("Starting call(8005550100_111222333_") + (row.moderator ? "***_DE" : "DE") + ")"));
        expectNoSecretLogged();
        // Left as the conference leaves it, so that the next start finds the session idle.
        Meeting::TaskEndMeetingSession end;
        // This end is not on the loop, so the condition steps it by hand, while the beats deliver
        // the session's report that it waits for.
        ASSERT_TRUE(beatUntil(
            [&] {
                end();
                return end.is_done();
            },
            kSessionBound));
        if (HasFailure()) dump();
    }
}

TEST_F(StartTaskSessionTest, AJoinerOfAProtectedMeetingGetsInWithTheRightCode) {
    // The right code and the wrong guess share the beginning "K7-", so one search of the log finds
    // either of them.
    constexpr char kRoomCode[] = "K7-ROOM";
    fake.on("GET", "/api/v4/meeting_url/locked/subscription",
            plan("locked", std::string(R"(,"meeting_url":"locked","resource_password":")") + kRoomCode +
                               R"(","resource_password_scope":["meeting"])"));
    fake.serveMeetingPasswordCheck("locked", kRoomCode);
    auto options = bridgeOptions();
    // The bridge asks for the same code as the web check, so the start has to pass it on to the
    // session as well.
    options.password = kRoomCode;
    cvn::testing::FakeConferenceServer bridge(options);
    fake.serveEquipment("42", "", bridge.wsURL());
    controller->securityCode = std::make_shared<Meeting::SecurityCodeController>();
    std::vector<std::string> screens;
    Meeting::SecurityCodeScreen screen;
    // The user types a wrong code first, then the right one.
    screen.show = [&screens, c = controller->securityCode, kRoomCode](bool progress, bool error) {
        // Records which view was asked for. `progress` takes precedence over `error`.
        screens.push_back(progress ? "progress" : error ? "error" : "ask");
        if (progress) return;
        // The first request comes without an error and gets K7-GUESS. Its refusal brings the
        // screen back with `error` set, and that request gets K7-ROOM.
        const std::string typed = error ? kRoomCode : "K7-GUESS";
        async::post([c, typed] { c->enterSecurityCode(typed, false); });
    };
    screen.hide = [&screens] { screens.push_back("hide"); };
    Meeting::setSecurityCodeScreen(std::move(screen));
    mark();
    auto task = start(joining("locked"));
    if (!beatUntil([&] { return task->is_done(); }, kSessionBound)) dump();
    // Removed before the checks, because its functions refer to the local `screens` and a failed
    // `ASSERT` would leave the test at once.
    Meeting::setSecurityCodeScreen({});
    ASSERT_TRUE(task->is_done());
    EXPECT_EQ(task->result, Meeting::Started);
    // One round per code: asked, checking K7-GUESS, shown again with an error, checking K7-ROOM,
    // then closed after the right code.
    EXPECT_EQ(screens, (std::vector<std::string>{"ask", "progress", "error", "progress", "hide"}));
    EXPECT_EQ(task->securityCode, kRoomCode);
    EXPECT_EQ(bridge.calls(), 1);
    EXPECT_TRUE(bridge.clientSent("PASSWORD "));
    // The shared beginning is searched as plain text, so even part of a typed code in any line
    // fails the test.
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.text.find("K7-"), std::string::npos) << line.text;
    }
    Meeting::TaskEndMeetingSession end;
    // The meeting is left before the local bridge is destroyed, and the suite's session goes back
    // to idle.
    ASSERT_TRUE(beatUntil(
        [&] {
            end();
            return end.is_done();
        },
        kSessionBound));
}

}  // namespace
