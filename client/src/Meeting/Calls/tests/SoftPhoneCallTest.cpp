/*
 * These tests drive a Meeting::SoftPhoneCall through start, the session's reports and stop, with a
 * counting phone call on one side and the fixture's session on the other. A session report is
 * raised through events and followed by deliver() before its effect is checked, while the outcome
 * of a direct start or stop is often checked without it. The meeting passes on what happened to
 * two listeners, the controller and the phone call, and much of the checking concerns how often
 * and in what order they hear it. Whether the session had joined decides if an ending counts as a
 * failed start or as the end of a meeting.
 */
#include "Meeting/Calls/SoftPhoneCall.h"

#include "MeetingSessionFixture.h"
#include "Phone/Call/Call.h"

#include "Composition/Composition.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_testing/app/FakeAccount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// Stands in for the phone call that carries the meeting. It counts the drops and completions, and
// keeps the start results as a string, so "1" means exactly one success and a repeated report
// would show as "11".
class CountingCall final : public Phone::Call {
public:
    void drop() override { ++drops; }
    bool isAlive() const override { return alive; }
    void onMeetingSessionStartResult(bool ok) override {
        results += ok ? "1" : "0";
        if (log) log->record(std::string("call.startResult ") + (ok ? "1" : "0"));
    }
    void onMeetingSessionComplete() override {
        ++completes;
        if (log) log->record("call.complete");
    }
    // The first value ends up as the session's wsURL and the second as its phoneNumber, which the
    // credentials test checks.
    std::pair<std::string, std::string> getMeetingCredentials() const override {
        return {"sbc.example:5061", "15550100_4321"};
    }
    int drops = 0;
    bool alive = true;
    std::string results;
    int completes = 0;
    // Where the reports to the call go beside the controller's, in order; null: nowhere.
    cvn::testing::CallLog* log = nullptr;
};

class SoftPhoneCallTest : public cvn::testing::MeetingSessionFixture {
protected:
    // Matches only at the start of a recorded line, so "control.ended" counts ends in whatever
    // state, while a longer prefix such as "control.started state=2" also pins the state.
    size_t reports(const std::string& prefix) const {
        const auto calls = log.calls();
        return static_cast<size_t>(
            std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }

    std::shared_ptr<CountingCall> call = std::make_shared<CountingCall>();
    // Must stay below call: members are initialised in declaration order, and this initialiser
    // copies the call pointer.
    std::shared_ptr<Meeting::SoftPhoneCall> meeting = std::make_shared<Meeting::SoftPhoneCall>(controller.get(), call);
};

// The normal life of a call. While the session is active, stop only closes it, and the end is
// reported when the session itself says it is over.
TEST_F(SoftPhoneCallTest, FollowsItsSessionAndEndsThroughIt) {
    meeting->start(std::nullopt);
    EXPECT_EQ(meeting->state, Meeting::Starting);
    events.sessionJoined();
    deliver();
    EXPECT_EQ(meeting->state, Meeting::InMeeting);
    EXPECT_EQ(reports("control.started state=2"), 1u);

    meeting->stop(Meeting::StopMeeting{});
    EXPECT_EQ(sessionCalls(), (std::vector<std::string>{"session.start", "session.close"}));
    // Closing the session is enough here; the call is dropped only when there is no active session
    // to end it through.
    EXPECT_EQ(call->drops, 0);
    // The end and the termination that follows it are one end.
    events.sessionEnded(0);
    // Two session events describe the same end, so the count of one below shows that the second is
    // ignored.
    events.sessionTerminatedWithReason(0, "Hangup");
    deliver();
    EXPECT_EQ(reports("control.ended"), 1u);
    EXPECT_TRUE(log.contains(Log::EVT, "[meeting][phone] Stop meeting"));
}

// After the join an inactive session can no longer report an end, so stop has to finish by itself.
// The checks follow without deliver(), which shows that the end is reported within stop.
TEST_F(SoftPhoneCallTest, WithoutAnActiveSessionTheStopDropsTheCallAndEnds) {
    meeting->start(std::nullopt);
    events.sessionJoined();
    deliver();
    session->active = false;
    meeting->stop(Meeting::StopMeeting{});
    EXPECT_EQ(call->drops, 1);
    EXPECT_EQ(reports("control.ended"), 1u);
    EXPECT_EQ(sessionCalls(), std::vector<std::string>{"session.start"}) << "no close of an inactive session";
}

// A stop before the join differs from one after it: the session is closed although it is inactive,
// since it could still join later, and the call is dropped as well.
TEST_F(SoftPhoneCallTest, AStopWhileTheSessionJoinsClosesItAndEndsAtOnce) {
    meeting->start(std::nullopt);
    session->active = false;  // connecting: the join has not been heard
    meeting->stop(Meeting::StopMeeting{});
    EXPECT_EQ(sessionCalls(), (std::vector<std::string>{"session.start", "session.close"}));
    EXPECT_EQ(call->drops, 1);
    EXPECT_EQ(meeting->state, Meeting::Idle);
    // A join that was already on its way starts nothing.
    events.sessionJoined();
    deliver();
    EXPECT_EQ(meeting->state, Meeting::Idle);
    EXPECT_EQ(reports("control.started"), 0u);
    // The meeting never began, so the controller is told of a failed start, and the late join adds
    // no second report.
    EXPECT_EQ(reports("control.startFailed"), 1u);
}

// The order matters to both listeners: for each outcome the controller's line must come before the
// call's. Surplus events stay in the lists to show that they add nothing, such as the join that
// arrives after "ended while starting" has already failed the start.
TEST_F(SoftPhoneCallTest, TheControllerHearsFirstAndTheCallAfterAndEachEndCountsOnce) {
    struct Case {
        const char* name;
        // What the session reports after the start, in order: "joined", "failed", "ended".
        std::vector<const char*> reports;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"joined then ended",
         {"joined", "ended", "ended"},
         {"control.started state=2", "call.startResult 1", "control.ended state=2", "call.complete"}},
        {"start failed", {"failed", "ended"}, {"control.startFailed result=6 state=0", "call.startResult 0"}},
        {"ended while starting",
         {"ended", "joined", "ended"},
         {"control.startFailed result=6 state=0", "call.startResult 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto carried = std::make_shared<CountingCall>();
        // Sharing the fixture's log puts the call's reports in one sequence with the controller's,
        // which is what makes their order comparable.
        carried->log = &log;
        auto m = std::make_shared<Meeting::SoftPhoneCall>(controller.get(), carried);
        m->start(std::nullopt);
        // Taken after start, so only lines caused by the session's reports are compared, and lines
        // of earlier cases are skipped.
        const size_t before = log.calls().size();
        for (const char* report : c.reports) {
            if (std::string(report) == "joined") events.sessionJoined();
            if (std::string(report) == "failed") events.sessionStartFailed(3);
            if (std::string(report) == "ended") events.sessionEnded(0);
            // Delivered one by one, so each report meets the state that the one before it left
            // behind.
            deliver();
        }
        std::vector<std::string> order;
        const auto calls = log.calls();
        // Session calls land in the same log and are filtered out here, leaving the two listeners.
        for (size_t i = before; i < calls.size(); ++i)
            if (calls[i].rfind("control.", 0) == 0 || calls[i].rfind("call.", 0) == 0) order.push_back(calls[i]);
        EXPECT_EQ(order, c.heard);
    }
}

// A failure report and an end before the join lead to the same result: the meeting is idle again
// and the controller hears of one failed start, not of an end.
TEST_F(SoftPhoneCallTest, ASessionThatNeverJoinsFailsTheStart) {
    for (const bool failed : {true, false}) {
        SCOPED_TRACE(failed ? "start failed" : "ended while starting");
        auto other = std::make_shared<Meeting::SoftPhoneCall>(controller.get(), call);
        const size_t before = reports("control.startFailed");
        other->start(std::nullopt);
        if (failed)
            events.sessionStartFailed(3);
        else
            events.sessionEnded(0);
        deliver();
        EXPECT_EQ(other->state, Meeting::Idle);
        // The log keeps growing across the two rounds, so the count is compared with the one taken
        // before: 1 in the first round, 2 in the second.
        EXPECT_EQ(reports("control.startFailed result=6 state=0"), before + 1);
        EXPECT_EQ(reports("control.ended"), 0u);
    }
}

}  // namespace

TEST_F(SoftPhoneCallTest, StartsItsControlsWithTheParticipantAndReportsTheSessionToTheCall) {
    // This is the participant id the controls are expected to follow; the hold events below carry
    // the same 5 and would otherwise concern somebody else.
    session->clientId = 5;
    meeting->start(std::nullopt);
    events.sessionJoined();
    deliver();
    EXPECT_EQ(call->results, "1");
    auto& attendees = Meeting::getMeetingEvents().bundledAttendee;
    attendees.onAttendeeHoldStateChanged(rz::types::SessionId(5), true, false, true);
    deliver();
    EXPECT_TRUE(meeting->getHoldController()->getState().hold);

    events.sessionEnded(0);
    events.sessionTerminatedWithReason(0, "Hangup");
    deliver();
    // Two events end the session, but the call is told of its completion once.
    EXPECT_EQ(call->completes, 1);
    // Stopped at the end: the controls hear no more.
    attendees.onAttendeeHoldStateChanged(rz::types::SessionId(5), false, false, false);
    deliver();
    // The event above said the hold was released. The state still reads held because the controls
    // stopped listening when the session ended.
    EXPECT_TRUE(meeting->getHoldController()->getState().hold);
}

// The call is checked before the session is touched, so the failure is reported inside start, with
// no event to wait for.
TEST_F(SoftPhoneCallTest, ACallThatAlreadyEndedFailsTheStartAtOnce) {
    call->alive = false;
    meeting->start(std::nullopt);
    EXPECT_TRUE(sessionCalls().empty()) << "no session for a call that is gone";
    EXPECT_EQ(meeting->state, Meeting::Idle);
    EXPECT_EQ(call->results, "0");
    EXPECT_EQ(reports("control.startFailed"), 1u);
    // A session that never started completes nothing.
    events.sessionEnded(0);
    deliver();
    EXPECT_EQ(call->completes, 0);
}

// The meeting joins the session on the call's border controller by the call's host number, as moderator and
// without the prompts of a conference; with no session to start, the start fails at once.
TEST_F(SoftPhoneCallTest, StartsTheSessionWithTheCallsCredentialsOrFailsWithoutOne) {
    meeting->start(std::nullopt);
    // An assert rather than an expect, as the parameters read below mean something only once the
    // session has been started.
    ASSERT_EQ(sessionCalls(), std::vector<std::string>{"session.start"});
    const rz::MeetingSessionParameters& p = session->parameters;
    EXPECT_EQ(p.wsURL, "sbc.example:5061");
    EXPECT_EQ(p.phoneNumber, "15550100_4321");
    EXPECT_TRUE(p.isModerator);
    EXPECT_FALSE(p.enableWelcomePrompt);
    EXPECT_FALSE(p.enableRingingTone);
    EXPECT_FALSE(p.enableBusyTone);
    EXPECT_EQ(p.mediaMask, 1u) << "the call's voice goes up with the session; there is no lobby to start it";
    EXPECT_TRUE(p.userToken.empty()) << "nobody is signed in";
    EXPECT_EQ(meeting->state, Meeting::Starting);

    // Signed in, the session carries the identity's token, and no line carries it.
    auto account = std::make_shared<cvn::testing::FakeAccount>(log);
    account->loggedIn = true;
    account->identity.ws_token = "WS-TOKEN-7";
    // The account is set after the first start, so one test covers both the empty token and the
    // signed-in one. The token is read at each start.
    Application::setAccount(account);
    auto signedIn = std::make_shared<Meeting::SoftPhoneCall>(controller.get(), call);
    signedIn->start(std::nullopt);
    EXPECT_EQ(session->parameters.userToken, "WS-TOKEN-7");
    for (const auto& line : log.lines({""})) {
        EXPECT_EQ(line.find("WS-TOKEN-7"), std::string::npos) << line;
    }

    // The SDK is gone: there is no session at all.
    RURevodore::instance().destroy();
    auto other = std::make_shared<Meeting::SoftPhoneCall>(controller.get(), call);
    other->start(std::nullopt);
    EXPECT_EQ(other->state, Meeting::Idle);
    // The three meetings share one call, yet one "0" is expected: the first two were started but
    // never heard back from their session, so only the last reports a result.
    EXPECT_EQ(call->results, "0");
    EXPECT_TRUE(log.contains(Log::WRN, "[meeting][phone] No meeting session to start"));
}

// Dial-pad digits reach the session's voice call only while it runs.
TEST_F(SoftPhoneCallTest, DialPadDigitsGoToTheSessionsVoiceCallOnlyWhileItRuns) {
    struct Case {
        const char* name;
        bool voice;
        bool active;
        std::vector<std::string> sent;
    };
    const std::vector<Case> cases{
        {"no voice feature", false, false, {}},
        {"no voice call", true, false, {}},
        {"a voice call", true, true, {"sendDTMFCommand 12#"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cvn::testing::FakeVoIPFeature voip;
        voip.callActive = c.active;
        session->voipFeature = c.voice ? &voip : nullptr;
        meeting->sendDTMFCommand("12#");
        // The recorded calls are read under the fake's own lock, which is held until the end of
        // the round.
        std::lock_guard<std::mutex> guard(voip.lock);
        EXPECT_EQ(voip.calls, c.sent);
    }
    // The session holds a plain pointer to a fake that lives for one round of the loop, so it is
    // cleared before anything else can use the session.
    session->voipFeature = nullptr;
}
