/*
 * Runs the analytics controller against a local HTTP server and checks which events reach it, and
 * when. Three clocks are moved by hand: the main loop's for scheduler beats and the wait timeout,
 * the timer queue's for the dispatcher's passes, and the local time that decides when a session
 * was idle. Events travel from the main thread to the io thread and on to the server; completions
 * come back to the main thread, where a later beat calls the waiting functions.
 */
#include "Analytics/AnalyticsController.h"
#include "Analytics/Version/Version.h"
#include "async/TaskList.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using boost::posix_time::hours;
using boost::posix_time::minutes;
using boost::posix_time::ptime;
using cvn::mainloop::kSchedulerBeatPeriod;
using cvn::testing::HttpRequest;
using cvn::testing::HttpResponse;

// The main loop with the scheduler's beat, the event service, and an io thread with a manual clock for the
// dispatcher's passes.
class AnalyticsControllerTest : public ::testing::Test {
protected:
    // Beats come only while a test advances the loop, so nothing that waits on the scheduler moves
    // by itself. The thread starts in the body, once the manual clock has been built on its io
    // context.
    AnalyticsControllerTest() : ioThread("TESTIO") {
        loop.addRepeatingTimer(kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
        ioThread.start();
    }
    // The controller stops while the io thread still runs, since its dispatcher works on that
    // thread's context. Tasks left over are dropped last, because their functions may refer to
    // locals of the finished test.
    ~AnalyticsControllerTest() override {
        if (controller) controller->stop();
        ioThread.stop(true);
        controller.reset();
        async::force_clear();
    }

    // Meeting state and time are read through the fixture, so a test can change them between two
    // calls without a new controller. With start false the configuration is set but there is no
    // dispatcher.
    std::shared_ptr<Controllers::AnalyticsController> make(bool start = true) {
        Controllers::AnalyticsController::Environment env;
        env.subscriptionId = [] { return "sub-1"; };
        env.deviceGuid = [] { return "guid-1"; };
        env.meetingState = [this] { return meetingState; };
        env.platformTag = [] { return "linux"; };
        env.osVersion = [] { return Utils::Version(6, 1, 0); };
        env.appVersion = [] { return Utils::Version(1, 2, 3); };
        env.now = [this] { return now; };
        controller = std::make_shared<Controllers::AnalyticsController>(env);
        controller->initialize({{rz::Analytics::ProviderType::Cvn, {server.url(""), "", ""}}});
        if (start) {
            EXPECT_TRUE(controller->start(&io()));
        }
        return controller;
    }
    boost::asio::io_context& io() { return ioThread.ioService(); }
    // Pumps the main loop until the condition holds; false when the bound runs out.
    void drainIo() {
        // Posts a marker behind the work already queued on the io thread and blocks until it has
        // run; the main loop does not move meanwhile.
        std::promise<void> done;
        boost::asio::post(io(), [&done] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(cvn::testing::kWaitBound), std::future_status::ready);
    }
    std::vector<HttpRequest> sessions() const {
        std::vector<HttpRequest> found;
        for (const auto& r : server.requests())
            if (r.body.find("\"action\": \"session_gen\"") != std::string::npos) found.push_back(r);
        return found;
    }
    static std::string sessionIdOf(const std::string& body) {
        // An absent field gives an empty string, which the identifier pattern then rejects.
        std::smatch m;
        return std::regex_search(body, m, std::regex("\"session_id\": \"([^\"]*)\"")) ? m[1].str() : "";
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::HttpTestServer server{[](const HttpRequest&) { return HttpResponse::ok("{}", "application/json"); }};
    ASIO::Processor ioThread;
    cvn::testing::ManualTimerQueue clock{ioThread.ioService()};
    std::shared_ptr<Controllers::AnalyticsController> controller;
    ptime now = ptime(boost::gregorian::date(2026, 1, 1), hours(9));
    int meetingState = 0;
};

// The steps fall at 9:00, 10:00, 11:30, 13:30, 15:30 and 10:30. At 11:30 the session is two and a
// half hours old, but the last request came 90 minutes before, so it goes on. At 13:30 the gap is
// long enough and only the meeting prevents a new one. The step back to 10:30 makes the elapsed
// time negative, which also starts a session.
TEST_F(AnalyticsControllerTest, SessionStartsOnlyAfterTwoIdleHoursOutsideMeetings) {
    struct Step {
        const char* name;
        boost::posix_time::time_duration later;
        int meetingState;
        bool newSession;
    };
    const Step steps[] = {
        {"first request", minutes(0), 0, true},
        {"one hour later", hours(1), 0, false},
        {"90 minutes after that, counted from the last request", minutes(90), 0, false},
        {"two hours idle, but in a meeting", hours(2), 2, false},
        {"two hours idle after the meeting's request", hours(2), 0, true},
        {"clock went back", -hours(5), 0, true},
    };
    auto analytics = make();
    size_t expected = 0;
    std::vector<std::string> ids;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        now += s.later;
        meetingState = s.meetingState;
        analytics->trackAppInitiationEvent("session_gen", "", "v", false);
        if (s.newSession) {
            ++expected;
            ASSERT_TRUE(server.waitForRequests(expected));
        }
        // Steps without a new session have no request to wait for, so draining gives a wrongly
        // sent event its chance to go out before the count.
        drainIo();
        ASSERT_EQ(sessions().size(), expected);
        if (s.newSession) ids.push_back(sessionIdOf(sessions().back().body));
    }
    // A random UUID has 4 as its version digit and 8, 9, a or b at the start of the fourth group.
    const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (const auto& id : ids) EXPECT_TRUE(std::regex_match(id, uuid4)) << id;
    EXPECT_NE(ids.at(0), ids.at(1));
    // The session event carries the whole context and the machine's description.
    const std::string body = sessions().front().body;
    for (const char* part : {"\"short_message\": \"plenaro desktop event\"", "\"os_platform\": \"linux\"",
                             "\"os_version\": \"6.1.0\"", "\"app_version\": \"1.2.3\"", "\"device_id\": \"guid-1\"",
                             "\"value\": \"v\"", "\"category\": \"app_initiation\""})
        EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
    EXPECT_EQ(body.find("\"gfx\""), std::string::npos);
}

TEST_F(AnalyticsControllerTest, TrackedEventsAreQueuedForTheNextPass) {
    struct Case {
        const char* name;
        std::function<void(Controllers::AnalyticsController&)> track;
        std::string body;
    };
    // Attributes are written in alphabetical order and empty ones are left out. This run of keys
    // fits only events without a label, since a label would come between client and service; the
    // cases that have one spell their body out.
    const std::string common = R"("client": "desktop","service": "plenaro","subscription_id": "sub-1")";
    const Case cases[] = {
        {"enter meeting", [](auto& a) { a.trackEnterMeetingEvent("join_meeting", "l"); },
         R"({"action": "join_meeting","category": "enter_meeting","client": "desktop","label": "l",)"
         R"("service": "plenaro","subscription_id": "sub-1"})"},
        {"in meeting drops its third string", [](auto& a) { a.trackInMeetingEvent("mute", "", "ignored"); },
         R"({"action": "mute","category": "in_meeting",)" + common + "}"},
        {"team chat", [](auto& a) { a.trackMeetingTeamchatEvent("open"); },
         R"({"action": "open","category": "meeting_teamchat",)" + common + "}"},
        {"post-meeting popup", [](auto& a) { a.trackPostMeetingPopupEvent("rate", "", "5"); },
         R"({"action": "rate","category": "post_meeting_popup",)" + common + R"(,"value": "5"})"},
        {"login", [](auto& a) { a.trackLoginEvent("sign_in", "sso"); },
         R"({"action": "sign_in","category": "login","client": "desktop","label": "sso",)"
         R"("service": "plenaro","subscription_id": "sub-1"})"},
        {"purchase", [](auto& a) { a.trackPurchaseEvent("buy", ""); },
         R"({"action": "buy","category": "purchase",)" + common + "}"},
    };
    auto analytics = make();
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.track(*analytics);
        drainIo();
        // The server keeps the requests of earlier cases: the third case must still find 2 here,
        // and 3 once the pass has run.
        EXPECT_EQ(server.requests().size(), sent);
        clock.advance(rz::Analytics::Dispatcher::kPassDelayMs);
        ASSERT_TRUE(server.waitForRequests(++sent));
        EXPECT_EQ(server.requests().back().body, c.body);
    }
    // None of them is waited for on close.
    bool idle = false;
    analytics->waitForComplete([&](unsigned int) { idle = true; });
    EXPECT_TRUE(idle);
}

// An event sent directly counts as pending until its answer is back, so both waits stay open here,
// unlike the idle one at the start.
TEST_F(AnalyticsControllerTest, WaitEndsWhenTheCallbacksHaveComeBack) {
    auto analytics = make();
    // The start's own lines on the io thread come first, so only the wait's can land in the capture.
    drainIo();
    cvn::testing::LogCapture log;
    std::vector<std::string> calls;
    analytics->waitForComplete([&](unsigned int code) { calls.push_back("idle " + std::to_string(code)); });
    EXPECT_EQ(calls, std::vector<std::string>{"idle 0"});
    for (const auto& line : log.lines())
        EXPECT_EQ(line.text.find("[analytics]"), std::string::npos) << "an idle wait logs nothing: " << line.text;

    analytics->trackAppInitiationEvent("app_close", "", "", false);
    analytics->waitForComplete([&](unsigned int code) { calls.push_back("first " + std::to_string(code)); });
    analytics->waitForComplete([&](unsigned int code) { calls.push_back("second " + std::to_string(code)); });
    // The completion comes back to the main thread as the one function posted there.
    ASSERT_TRUE(cvn::testing::eventually([&] { return loop.runPending() > 0; }, cvn::testing::kWaitBound));
    // The completion has lowered the count, but the waiting functions are not called from it; they
    // run on the next beat, in the order they were added.
    EXPECT_EQ(calls.size(), 1u);
    loop.advance(kSchedulerBeatPeriod);
    EXPECT_EQ(calls, (std::vector<std::string>{"idle 0", "first 0", "second 0"}));
    size_t waits = 0;
    for (const auto& line : log.lines())
        if (line.text.find("[analytics] Wait for complete") != std::string::npos) ++waits;
    // Two functions waited but one line was logged: the second joined the wait already in
    // progress.
    EXPECT_EQ(waits, 1u);
    EXPECT_TRUE(log.contains(Log::EVT, "[analytics] Completed. Success=yes"));
}

// The direct event is counted as pending even though no dispatcher takes it, so its completion
// never arrives and only the timeout can end the wait.
TEST_F(AnalyticsControllerTest, WithoutDispatcherNothingIsSentAndTheWaitTimesOut) {
    cvn::testing::LogCapture log;
    auto analytics = make(false);
    analytics->setContext({});
    analytics->trackLoginEvent("login", "");
    analytics->trackAppInitiationEvent("app_start_new", "", "", false);
    EXPECT_TRUE(log.contains(Log::FLT, "[analytics] Couldn't set context - no dispatcher"));
    EXPECT_TRUE(log.contains(Log::FLT, "[analytics] Couldn't post event - no dispatcher"));
    EXPECT_TRUE(log.contains(Log::FLT, "[analytics] Couldn't send event - no dispatcher"));
    bool called = false;
    // The code is 0 after a timeout as well; only the log line tells the two endings apart.
    analytics->waitForComplete([&](unsigned int code) { called = code == 0; });
    loop.advance(std::chrono::milliseconds(2900));
    EXPECT_FALSE(called);
    // 2900 ms is just short of the 3000 ms limit. The next 400 ms reach 3300, which leaves room
    // for the beat that notices the timeout.
    loop.advance(std::chrono::milliseconds(400));
    EXPECT_TRUE(called);
    EXPECT_TRUE(log.contains(Log::EVT, "[analytics] Completed. Success=no"));
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(AnalyticsControllerTest, OwnThreadSendsAndStopDropsTheQueue) {
    auto analytics = make(false);
    // With a null context the dispatcher runs on the controller's own thread, so the fixture's
    // manual clock has no say here.
    ASSERT_TRUE(analytics->start(nullptr));
    analytics->trackPurchaseEvent("buy", "");  // queued: 30 s on the real clock, so never sent here
    analytics->trackAppInitiationEvent("app_start_new", "", "", false);
    ASSERT_TRUE(server.waitForRequests(1));
    analytics->stop();
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].body.find("\"action\": \"app_start_new\""), std::string::npos);
    analytics->trackLoginEvent("after", "");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AnalyticsControllerTest, FailedInitialisationSendsQueuedEventsAtOnce) {
    auto analytics = make(false);
    // This second call replaces the configuration given by make, which is possible because the
    // controller has not been started. The Cvn entry is the one that other tests start with, so
    // the rejection comes from the Ga entry.
    analytics->initialize({{rz::Analytics::ProviderType::Cvn, {server.url(""), "", ""}},
                           {rz::Analytics::ProviderType::Ga, {server.url(""), "", ""}}});
    EXPECT_FALSE(analytics->start(&io()));
    analytics->trackLoginEvent("login", "");
    // The clock is not advanced: without a working pass the event must go out directly, through
    // the provider that accepted its configuration.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(server.requests()[0].target, "/gelf");
}

TEST_F(AnalyticsControllerTest, AttributesShareTheEmptyKeyWithoutConfiguration) {
    // No shared pointer owns this controller, so it could not hand out callbacks; generating an
    // event needs none. Without configured key names the attributes are all written to one entry,
    // and a single value remains.
    Controllers::AnalyticsController analytics;
    const auto event = analytics.generateEvent("n", "a", "l", "v");
    ASSERT_EQ(event.attributes.size(), 1u);
    EXPECT_EQ(event.attributes.at(""), "plenaro");
}

TEST(VersionTest, TextForms) {
    struct Case {
        Utils::Version version;
        const char* format;
        const char* text;
    };
    // An empty format selects the dotted default, and 4410 shows that numbers are neither padded
    // nor grouped.
    const Case cases[] = {
        {{1, 2, 3}, "", "1.2.3"},
        {{10, 0, 4410}, "", "10.0.4410"},
        {{1, 2, 3}, "%1%-%2%(%3%)", "1-2(3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Version(c.version).string(c.format), c.text);
    }
}

}  // namespace
