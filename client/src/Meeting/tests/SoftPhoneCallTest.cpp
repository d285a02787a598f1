/*
 * Takes a phone meeting through start, join, stop and end, and checks what it tells its controller
 * and the phone call it was built with. Session events change its state once deliver() has run,
 * while a stop without an active session and a start on a dead call take effect at once. Reports
 * are counted in the recorded log, and a counting call keeps its own tally of drops, start results
 * and completions.
 */
#include "Meeting/SoftPhoneCall.h"

#include "MeetingSessionFixture.h"
#include "Phone/Call.h"

#include "cvn_common/Log/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// Records what the meeting tells its call. Each start result adds one character, so "1" means
// exactly one successful start, and a failure followed by a success would read "01".
class CountingCall final : public Phone::Call {
public:
    void drop() override { ++drops; }
    bool isAlive() const override { return alive; }
    void onMeetingSessionStartResult(bool ok) override { results += ok ? "1" : "0"; }
    void onMeetingSessionComplete() override { ++completes; }
    int drops = 0;
    bool alive = true;
    std::string results;
    int completes = 0;
};

class SoftPhoneCallTest : public cvn::testing::MeetingSessionFixture {
protected:
    // Searching with rfind from position 0 matches at the start of the text only, so
    // "control.ended" counts whatever arguments follow it.
    size_t reports(const std::string& prefix) const {
        const auto calls = log.calls();
        return static_cast<size_t>(
            std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }

    // Must stay declared before the meeting: members are initialised in declaration order, and the
    // meeting's initialiser uses this pointer.
    std::shared_ptr<CountingCall> call = std::make_shared<CountingCall>();
    std::shared_ptr<Meeting::SoftPhoneCall> meeting = std::make_shared<Meeting::SoftPhoneCall>(controller.get(), call);
};

TEST_F(SoftPhoneCallTest, FollowsItsSessionAndEndsThroughIt) {
    meeting->start(std::nullopt);
    EXPECT_EQ(meeting->state, Meeting::Starting);
    events.sessionJoined();
    deliver();
    EXPECT_EQ(meeting->state, Meeting::InMeeting);
    EXPECT_EQ(reports("control.started state=2"), 1u);

    meeting->stop(Meeting::StopMeeting{});
    EXPECT_EQ(sessionCalls(), std::vector<std::string>{"session.close"});
    // With an active session the stop closes the session and leaves the call alone.
    EXPECT_EQ(call->drops, 0);
    // The end and the termination that follows it are one end.
    events.sessionEnded(0);
    events.sessionTerminatedWithReason(0, "Hangup");
    deliver();
    EXPECT_EQ(reports("control.ended"), 1u);
    EXPECT_TRUE(log.contains(Log::EVT, "[meeting][phone] Stop meeting"));
}

TEST_F(SoftPhoneCallTest, WithoutAnActiveSessionTheStopDropsTheCallAndEnds) {
    meeting->start(std::nullopt);
    events.sessionJoined();
    deliver();
    session->active = false;
    meeting->stop(Meeting::StopMeeting{});
    // No deliver() between the stop and these checks: the drop and the end report happen within
    // stop() itself.
    EXPECT_EQ(call->drops, 1);
    EXPECT_EQ(reports("control.ended"), 1u);
    EXPECT_TRUE(sessionCalls().empty());
}

TEST_F(SoftPhoneCallTest, ASessionThatNeverJoinsFailsTheStart) {
    for (const bool failed : {true, false}) {
        SCOPED_TRACE(failed ? "start failed" : "ended while starting");
        auto other = std::make_shared<Meeting::SoftPhoneCall>(controller.get(), call);
        // The log carries over from the first round to the second, so the check is for one more
        // report than before.
        const size_t before = reports("control.startFailed");
        other->start(std::nullopt);
        if (failed)
            events.sessionStartFailed(3);
        else
            events.sessionEnded(0);
        deliver();
        EXPECT_EQ(other->state, Meeting::Idle);
        EXPECT_EQ(reports("control.startFailed result=6 state=0"), before + 1);
        EXPECT_EQ(reports("control.ended"), 0u);
    }
}

}  // namespace

TEST_F(SoftPhoneCallTest, StartsItsControlsWithTheParticipantAndReportsTheSessionToTheCall) {
    // The same number as in the attendee events below, which are addressed by session id.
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
    EXPECT_EQ(call->completes, 1);
    // Stopped at the end: the controls hear no more.
    attendees.onAttendeeHoldStateChanged(rz::types::SessionId(5), false, false, false);
    deliver();
    EXPECT_TRUE(meeting->getHoldController()->getState().hold);
}

TEST_F(SoftPhoneCallTest, ACallThatAlreadyEndedFailsTheStartAtOnce) {
    // Set before the start, which then fails inside start() with no session event needed.
    call->alive = false;
    meeting->start(std::nullopt);
    EXPECT_EQ(meeting->state, Meeting::Idle);
    EXPECT_EQ(call->results, "0");
    EXPECT_EQ(reports("control.startFailed"), 1u);
    // A session that never started completes nothing.
    events.sessionEnded(0);
    deliver();
    EXPECT_EQ(call->completes, 0);
}
