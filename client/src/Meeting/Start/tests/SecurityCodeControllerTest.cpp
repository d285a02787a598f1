/*
 * Follows a meeting's security code from the question on the screen to the password handed to the
 * SDK session. The controller creates a task for a joiner, enterSecurityCode feeds it answers, a
 * fake REST service checks them, and the session's later password request receives the accepted
 * code or an empty one. The tests drive everything by beats: each steps the scheduler, and
 * pumpUntil repeats them until a condition holds. `screens` records the order of the screen's
 * changes, and the captured log shows the outcomes.
 */
#include "Meeting/Start/SecurityCodeController.h"

#include "ServiceFixture.h"

#include "Meeting/Events/MeetingEvents.h"
#include "Teamchat/TeamChat.h"
#include "WebAPI/Data/ValueStatus.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/TaskList.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"
#include "cvn_testing/app/FakeTeamChat.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/RecordingMeetingSession.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <memory>
#include <string>
#include <vector>

namespace security_code_controller_test {

using cvn::testing::FakeRestService;
using cvn::testing::HttpResponse;

constexpr char kRoom[] = "locked-room";
// Both codes begin with "K7-", the text that expectNoCodeLogged searches for. A code without that
// prefix could be logged unnoticed.
constexpr char kCode[] = "K7-RIGHT";
constexpr char kWrong[] = "K7-WRONG";
// Contains the text of kRoom, so the two must be changed together.
constexpr char kCheckPath[] = "/api/v4/meeting_url/locked-room/check_password";

std::shared_ptr<web::Subscription> protectedPlan() {
    auto plan = std::make_shared<web::Subscription>();
    plan->meeting_url = kRoom;
    plan->resource_password = kCode;
    // The "meeting" scope is what makes the password apply to joining; a plan with just
    // "recording" asks nobody.
    plan->resource_password_scope = {"meeting"};
    return plan;
}

// The controller against the fake service's password check through the real web services, with the screen's
// changes written to `screens` and the SDK's session a recording one.
class SecurityCodeTest : public cvn::testing::ServiceFixture {
protected:
    void SetUp() override {
        // The session and the client factory are in place before the base set-up, so anything it
        // starts already finds them.
        client->session = session;
        meetingClient = [c = client] { return boost::shared_ptr<rz::meeting::MeetingClient>(c); };
        ServiceFixture::SetUp();
        Meeting::SecurityCodeScreen screen;
        screen.show = [this](bool progress, bool error) {
            // Gives "show", "show progress" or "show error", the words that the tests compare.
            screens.push_back(std::string("show") + (progress ? " progress" : "") + (error ? " error" : ""));
        };
        screen.hide = [this] { screens.push_back("hide"); };
        Meeting::setSecurityCodeScreen(std::move(screen));
        fake.serveMeetingPasswordCheck(kRoom, kCode);
    }
    void TearDown() override {
        // The screen's functions capture this fixture, so they are taken out before it is
        // destroyed; a later call would write to a dead `screens`.
        Meeting::setSecurityCodeScreen({});
        ServiceFixture::TearDown();
    }

    // A joiner's task, scheduled as the start schedules it, after its first step.
    std::shared_ptr<Meeting::TaskSecurityCode> joinerTask() {
        // Filled for a host only, so a joiner's call can drop it.
        std::string code;
        auto task = controller->createTask(false, protectedPlan(), code);
        if (!task) return nullptr;
        async::add_task(task);
        // The first step puts up the screen, so "show" is recorded by the time the task is
        // returned.
        beat();
        return task;
    }
    // Beats the scheduler, delivering the fake's answers, until the condition holds; bounded.
    bool beatUntil(const std::function<bool()>& condition) {
        return pumpUntil([&] {
            beat();
            return condition();
        });
    }
    // The password request of the session, as the SDK raises it, delivered on the main loop.
    void passwordRequired() {
        Meeting::getMeetingEvents().session.sessionPasswordRequired();
        // The notification is queued for the main loop, so without this the listeners would not
        // have heard it yet.
        loop.runPending();
    }
    void expectNoCodeLogged() const {
        for (const auto& line : logs.lines()) {
            EXPECT_EQ(line.text.find("K7-"), std::string::npos) << line.text;
        }
    }

    cvn::testing::LogCapture logs;
    // Must stay above the session and the client: members are initialised in the order of
    // declaration, and both are built with this log.
    cvn::testing::CallLog sdkLog;
    boost::shared_ptr<cvn::testing::RecordingMeetingSession> session =
        boost::make_shared<cvn::testing::RecordingMeetingSession>(sdkLog);
    boost::shared_ptr<cvn::testing::FakeMeetingClient> client =
        boost::make_shared<cvn::testing::FakeMeetingClient>(sdkLog);
    std::shared_ptr<Meeting::SecurityCodeController> controller = std::make_shared<Meeting::SecurityCodeController>();
    std::vector<std::string> screens;
};

TEST_F(SecurityCodeTest, OnlyAJoinerOfAProtectedMeetingIsAsked) {
    struct Case {
        const char* name;
        bool present;
        std::vector<std::string> scope;
        bool isHost;
        bool task;
        // The value expected in `code` after the call. "before" means it was left untouched, as in
        // each case but the host of a protected meeting, who is given the plan's code without a
        // question.
        const char* code;
    };
    const Case cases[] = {
        {"no subscription", false, {}, false, false, "before"},
        {"no meeting password", true, {"recording"}, false, false, "before"},
        {"no meeting password, host", true, {"recording"}, true, false, "before"},
        {"host of a protected meeting", true, {"recording", "meeting"}, true, false, kCode},
        {"joiner of a protected meeting", true, {"meeting"}, false, true, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screens.clear();
        std::shared_ptr<web::Subscription> plan;
        if (c.present) {
            plan = protectedPlan();
            plan->resource_password_scope = c.scope;
        }
        std::string code = "before";
        auto task = controller->createTask(c.isHost, plan, code);
        EXPECT_EQ(bool(task), c.task);
        EXPECT_EQ(code, c.code);
        if (!task) {
            EXPECT_TRUE(screens.empty());
            continue;
        }
        // The task is stepped by hand instead of being scheduled. The first step shows the screen;
        // the second just waits and must not show it again.
        EXPECT_FALSE((*task)());
        EXPECT_FALSE((*task)()) << "waits for an answer";
        EXPECT_EQ(screens, (std::vector<std::string>{"show"}));
        EXPECT_FALSE(task->ok);
        // errorCode stays at -2 until a check has been refused.
        EXPECT_EQ(task->errorCode, -2);
    }
    // Creating and stepping the tasks must not reach the service: a check needs an entered code.
    EXPECT_TRUE(fake.calls().empty());
}

TEST_F(SecurityCodeTest, AWrongCodeAsksAgainAndTheRightOneIsKeptForTheSessionsOneRequest) {
    const auto task = joinerTask();
    ASSERT_TRUE(task);
    controller->enterSecurityCode(kWrong, false);
    // "show error" is the sign that the refusal has arrived. The same task stays alive and takes
    // the next answer.
    ASSERT_TRUE(beatUntil([&] { return screens.back() == "show error"; }));
    EXPECT_FALSE(task->is_done());
    EXPECT_EQ(task->errorCode, WebAPI::NotFound);
    controller->enterSecurityCode(kCode, false);
    ASSERT_TRUE(beatUntil([&] { return task->is_done(); }));
    EXPECT_TRUE(task->ok);
    EXPECT_EQ(task->code, kCode);
    EXPECT_EQ(screens, (std::vector<std::string>{"show", "show progress", "show error", "show progress", "hide"}));
    const auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The requests are signed with the code that was entered, so the first one does not verify
    // against kCode and the second one does.
    EXPECT_FALSE(FakeRestService::resourceSignatureValid(calls[0], kCode));
    EXPECT_TRUE(FakeRestService::resourceSignatureValid(calls[1], kCode));
    for (const auto& call : calls) {
        EXPECT_EQ(call.path, kCheckPath);
        EXPECT_EQ(call.param("resource"), "meeting");
    }
    EXPECT_TRUE(logs.contains(Log::EVT, "[security_code] Code is invalid"));
    EXPECT_TRUE(logs.contains(Log::EVT, "[security_code] Password OK"));

    // The completion keeps the code once the controller lets go of the task.
    ASSERT_TRUE(beatUntil([&] { return logs.contains(Log::EVT, "[meeting] Obtained security code OK"); }));
    passwordRequired();
    passwordRequired();
    // Two requests but one password: the kept code is used up by the first.
    EXPECT_EQ(session->providedPasswords, (std::vector<std::string>{kCode}));
    expectNoCodeLogged();
}

TEST_F(SecurityCodeTest, GivingUpEndsWithTheLastRefusalOrNone) {
    struct Case {
        const char* name;
        // The service's answer to a check before the user gives up; null: no check.
        std::optional<HttpResponse> answer;
        int errorCode;
    };
    // A refusal with retcode 1 ends as NotFound and an HTTP status of 500 as ServerError. The
    // user's giving up keeps that last error and does not replace it.
    const Case cases[] = {
        {"before any check", std::nullopt, -2},
        {"after a wrong code", FakeRestService::retcode(1, "invalid_password"), WebAPI::NotFound},
        {"after an error status", FakeRestService::json(R"({"error":"busy"})", 500), WebAPI::ServerError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screens.clear();
        // The check accepts, but only once the case lets it answer.
        cvn::testing::Gate gate;
        fake.on("POST", kCheckPath, [gate](const cvn::testing::RestCall&) {
            gate.wait();
            return FakeRestService::json(R"({"retcode":0})");
        });
        const auto task = joinerTask();
        ASSERT_TRUE(task);
        if (c.answer) {
            // Takes the place of the gated handler for this path. That gate is never opened in
            // this test, so a check that reached it would not be answered.
            fake.on("POST", kCheckPath, *c.answer);
            controller->enterSecurityCode(kWrong, false);
            ASSERT_TRUE(beatUntil([&] { return screens.back() == "show error"; }));
        }
        // The true flag means giving up, and the code is not used. It takes effect within the
        // call: the task is done below without another beat.
        controller->enterSecurityCode("", true);
        EXPECT_TRUE(task->is_done());
        EXPECT_FALSE(task->ok);
        EXPECT_EQ(task->errorCode, c.errorCode);
        EXPECT_EQ(screens.back(), "hide");
        EXPECT_TRUE(logs.contains(Log::EVT, "[security_code] Cancelled"));
    }
    // No code was ever accepted: the session's request gets the empty one.
    ASSERT_TRUE(beatUntil([] { return async::active_tasks() == 0; }));
    passwordRequired();
    // The request is still answered after a cancelled question, with an empty password.
    EXPECT_EQ(session->providedPasswords, (std::vector<std::string>{""}));
    expectNoCodeLogged();
}

TEST_F(SecurityCodeTest, AnAnswerWhileTheCheckRunsIsIgnored) {
    cvn::testing::Gate gate;
    fake.on("POST", kCheckPath, [gate](const cvn::testing::RestCall&) {
        gate.wait();
        return FakeRestService::json(R"({"retcode":0})");
    });
    const auto task = joinerTask();
    ASSERT_TRUE(task);
    controller->enterSecurityCode(kCode, false);
    // Once the call is counted, the request is at the service and held by the gate, so the next
    // answer is sure to arrive during the check.
    ASSERT_TRUE(fake.waitForCalls(1));
    controller->enterSecurityCode(kWrong, false);
    EXPECT_TRUE(logs.contains(Log::WRN, "[security_code] answer ignored"));
    gate.open();
    ASSERT_TRUE(beatUntil([&] { return task->is_done(); }));
    EXPECT_TRUE(task->ok);
    // The ignored answer must neither replace the code under check nor start a second check.
    EXPECT_EQ(task->code, kCode);
    EXPECT_EQ(fake.calls().size(), 1u);
}

TEST_F(SecurityCodeTest, AJoinerWhoLeavesWithoutAnsweringLeavesNothingRunning) {
    struct Case {
        const char* name;
        bool checkRunning;
        // How the joiner goes: the controller is told, or a new start asks again.
        bool askedAgain;
    };
    const Case cases[] = {
        {"while the screen waits", false, false},
        {"while the right code is being checked", true, false},
        {"when a new start asks again", false, true},
    };
    // Watches the controller without owning it, for the release check at the end.
    std::weak_ptr<Meeting::SecurityCodeController> kept = controller;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screens.clear();
        // The check accepts, but only once the case lets it answer.
        cvn::testing::Gate gate;
        fake.on("POST", kCheckPath, [gate](const cvn::testing::RestCall&) {
            gate.wait();
            return FakeRestService::json(R"({"retcode":0})");
        });
        const auto task = joinerTask();
        ASSERT_TRUE(task);
        if (c.checkRunning) {
            // Counted first: the check may reach the service before the count is read.
            const size_t before = fake.calls().size();
            controller->enterSecurityCode(kCode, false);
            ASSERT_TRUE(fake.waitForCalls(before + 1));
        }
        std::shared_ptr<Meeting::TaskSecurityCode> next;
        if (c.askedAgain) {
            // Creating the next task ends the first one, which nobody answered.
            next = joinerTask();
        } else {
            controller->leave();
        }
        // Checked without a beat in between when the controller is told to leave: the task is
        // finished by the time leave() returns.
        EXPECT_TRUE(task->is_done());
        EXPECT_FALSE(task->ok);
        EXPECT_EQ(task->errorCode, -2);
        // With a new start the screen belongs to the next task, so its "show" must come last and
        // not a "hide" from the task that was replaced.
        EXPECT_EQ(screens.back(), next ? "show" : "hide");
        EXPECT_EQ(controller->asking(), next != nullptr);
        // An answer now reaches nobody; a check's late acceptance is not read.
        controller->enterSecurityCode(kCode, false);
        // Opened in every case; a check held by the gate could not finish otherwise.
        gate.open();
        if (next) {
            // The second task waits for an answer too, and would keep active_tasks() above zero.
            controller->leave();
        }
        ASSERT_TRUE(beatUntil([] { return async::active_tasks() == 0; }));
        EXPECT_FALSE(task->ok);
        // The log covers all the cases so far. In the second one the service accepts the right
        // code, but only after the joiner has gone, so no "Password OK" may appear.
        EXPECT_FALSE(logs.contains(Log::EVT, "[security_code] Password OK"));
    }
    EXPECT_TRUE(logs.contains(Log::EVT, "[security_code] Left without an answer"));
    // No code was accepted, and once the start lets go nothing holds the controller.
    passwordRequired();
    EXPECT_EQ(session->providedPasswords, (std::vector<std::string>{""}));
    // Drops the fixture's own reference, so `kept` expires only if no task or listener still holds
    // the controller.
    controller.reset();
    // The scheduler lets go of the finished tasks of one beat at the next.
    async::heartbit();
    EXPECT_TRUE(kept.expired());
}

TEST_F(SecurityCodeTest, TheSessionsRequestIsAnsweredOnlyWhileItIsActiveAndOnlyOnce) {
    // A request raised while the session is inactive gets no password, and neither does the one
    // raised after it becomes active again.
    session->active = false;
    passwordRequired();
    session->active = true;
    passwordRequired();
    EXPECT_TRUE(session->providedPasswords.empty());
    EXPECT_FALSE(logs.contains(Log::EVT, "[meeting] providing security code"));

    // An answer with nobody asking.
    controller->enterSecurityCode(kCode, false);
    // An answer without a task leaves a warning and does not touch the screen.
    EXPECT_TRUE(logs.contains(Log::WRN, "[meeting] No security code task is in progress"));
    EXPECT_TRUE(screens.empty());
}

TEST(ChatCallInfoTest, OnlyATeamChatCallGivesItsMeetingFacts) {
    struct OtherCall final : UCC::UI::ACallInfo {
        using ACallInfo::ACallInfo;
        // Needed just to make the class concrete; the test never relies on a sync.
        bool sync(UCC::ConfInvite*) override { return false; }
    };
    // dynamic_cast gives null both for a null pointer and for another type, so a chat without a
    // call and a chat with a different kind of call look the same here.
    const auto teamChatCall = [](const UCC::UI::AChat& chat) {
        return dynamic_cast<const UCC::UI::TCCCallInfo*>(chat.callInfo());
    };
    cvn::testing::FakeTeamChat chat;
    EXPECT_EQ(teamChatCall(chat), nullptr);
    RefObj::Ptr<UCC::ConfInvite> invite(new UCC::ConfInvite);
    // Both call infos below are built from this one invite, so the class of the call info alone
    // decides whether the facts are found.
    invite->details = R"({"online_id":"room-1","access_code":"123456","pin":"9876"})";
    chat.setCall(RefObj::Ptr<UCC::UI::ACallInfo>(new OtherCall(invite.get())));
    EXPECT_EQ(teamChatCall(chat), nullptr);
    chat.setCall(RefObj::Ptr<UCC::UI::ACallInfo>(new UCC::UI::TCCCallInfo(invite.get())));
    // Asserted before the lines below dereference the pointer.
    ASSERT_NE(teamChatCall(chat), nullptr);
    EXPECT_EQ(teamChatCall(chat)->info().onlineId, "room-1");
    EXPECT_EQ(teamChatCall(chat)->info().accessCode, "123456");
    EXPECT_EQ(teamChatCall(chat)->info().pin, "9876");
}

}  // namespace security_code_controller_test
