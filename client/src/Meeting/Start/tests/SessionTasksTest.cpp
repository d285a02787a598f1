/*
 * Checks how a session start and a session end wait for the meeting session, first with a recorded
 * session and then with the real one against a fake bridge. In the recorded tests, calling a task
 * stands for one step of its owner, and events raised on `events` show their effect on the task
 * after `deliver()`. A start that joins is finished by the delivery itself, while a failed start
 * holds its result until the owner steps it once more. In the real-session tests the tasks run on
 * the async loop and `pumpUntil` waits for their outcome. Counters there are compared with values
 * read beforehand, because one server serves several calls.
 */
#include "Meeting/Start/TaskEndMeetingSession.h"
#include "Meeting/Start/TaskMeetingStartSession.h"

#include "MeetingSessionFixture.h"
#include "RealSessionFixture.h"

#include "cvn_common/Log/Logger.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::testing::MeetingSessionFixture;

class SessionTasksTest : public MeetingSessionFixture {};

TEST_F(SessionTasksTest, JoinedStartReadsTheSessionAndFinishesWithoutWaitingForABeat) {
    // The session's values are set before the task runs, so the checks below can show that the
    // task copied them and did not invent defaults.
    session->clientId = 41;
    session->guid = "guid-1";
    session->conferenceId = 7001;
    session->conferenceNumber = 12345678901ull;
    auto task = std::make_shared<Meeting::TaskMeetingStartSession>();
    task->parameters.meetingId = "5551234";
    (*task)();
    // The first step asks the session for its start and hands over the parameters. Everything
    // after that depends on events.
    EXPECT_EQ(sessionCalls(), std::vector<std::string>{"session.start"});
    EXPECT_EQ(session->parameters.meetingId, "5551234");

    events.sessionStarted();
    events.sessionJoined();
    deliver();

    // No second `(*task)()` is needed here: a join completes the task during delivery, unlike the
    // failures tested below.
    EXPECT_TRUE(task->is_done());
    EXPECT_EQ(task->result, 0);
    EXPECT_EQ(task->clientId, 41u);
    EXPECT_EQ(task->guid, "guid-1");
    EXPECT_EQ(task->conferenceId, 7001);
    EXPECT_EQ(task->conferenceNumber, 12345678901ull);
    EXPECT_TRUE(log.contains(Log::EVT, "[meeting] session joined. SessionID=41"));

    // No longer listening: a later end changes nothing.
    events.sessionEnded(3);
    deliver();
    EXPECT_EQ(task->result, 0);
}

TEST_F(SessionTasksTest, FailuresEndTheStartWithSixOnTheOwnersNextStep) {
    // Three ways to fail lead to the same result, 6. They differ in the text they bring: the
    // termination with a reason carries one, the other two leave the message empty.
    struct Case {
        const char* name;
        std::function<void(Meeting::SessionAdaptor&)> fail;
        std::string message;
    };
    const Case cases[] = {
        {"terminated with a reason", [](auto& e) { e.sessionTerminatedWithReason(5, "conference is locked"); },
         "conference is locked"},
        {"start failed", [](auto& e) { e.sessionStartFailed(12); }, ""},
        {"ended", [](auto& e) { e.sessionEnded(5); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The id is in place before the start, and the failed task must still report it, so that a
        // failed session can be identified afterwards.
        session->clientId = 77;
        auto task = std::make_shared<Meeting::TaskMeetingStartSession>();
        (*task)();
        // The session has to begin first. An end or a termination that arrives before this event
        // is taken for the previous session's and ignored.
        events.sessionStarted();
        c.fail(events);
        deliver();

        // `done` and `is_done()` differ at this point. Delivery records the outcome, with `done`
        // true and `result` 6, but completion is left to the next call of the task, so code that
        // waits on `is_done()` must keep stepping it.
        EXPECT_TRUE(task->done);
        EXPECT_EQ(task->result, 6);
        EXPECT_FALSE(task->is_done());  // the owner's next step finishes it
        (*task)();
        EXPECT_TRUE(task->is_done());
        EXPECT_EQ(task->failureMessage, c.message);
        EXPECT_EQ(task->clientId, 77u);
        EXPECT_TRUE(log.contains(Log::EVT, "[meeting] session failed. Message=" + c.message));
    }
}

// The last session's closing reports can come after the next start has begun waiting: until the SDK has begun the
// new session, an end is not this start's.
TEST_F(SessionTasksTest, EndsBeforeTheSessionBeganBelongToTheSessionBefore) {
    struct Case {
        const char* name;
        // Either event is enough to mark the session as begun; after it, an end counts against
        // this start.
        std::function<void(Meeting::SessionAdaptor&)> begin;
    };
    const Case cases[] = {
        {"start initiated", [](auto& e) { e.sessionStartInitiated(); }},
        {"started", [](auto& e) { e.sessionStarted(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = std::make_shared<Meeting::TaskMeetingStartSession>();
        (*task)();
        // Both forms of a late end are sent, with and without a reason text, since the earlier
        // session can report either.
        events.sessionTerminatedWithReason(3, "");
        events.sessionEnded(3);
        deliver();
        EXPECT_FALSE(task->done);
        EXPECT_TRUE(log.contains(Log::EVT, "[meeting] End of an earlier session ignored by the start"));

        c.begin(events);
        // The same kind of event that was ignored a moment ago now fails the start with 6. The one
        // thing that changed is that the session has begun.
        events.sessionEnded(4);
        deliver();
        EXPECT_TRUE(task->done);
        EXPECT_EQ(task->result, 6);
    }
}

// The session follows the bridge's termination with its own, without a reason, and then its end: the bridge's
// reason is what the start reports.
TEST_F(SessionTasksTest, FirstFailureStandsUntilTheOwnersNextStep) {
    session->clientId = 41;
    auto task = std::make_shared<Meeting::TaskMeetingStartSession>();
    (*task)();
    events.sessionStarted();
    // All three reports wait for a single `deliver()`. The first one settles the failure, so
    // neither the empty reason nor the plain end that follows may overwrite "Conference-Locked".
    events.sessionTerminatedWithReason(5, "Conference-Locked");
    events.sessionTerminatedWithReason(5, "");
    events.sessionEnded(5);
    deliver();
    (*task)();
    EXPECT_TRUE(task->is_done());
    EXPECT_EQ(task->result, 6);
    EXPECT_EQ(task->failureMessage, "Conference-Locked");
    EXPECT_EQ(task->clientId, 41u);
    // The whole list is compared, so three closing reports must produce one failure line, not
    // three.
    EXPECT_EQ(log.lines({"[meeting] session failed."}),
              std::vector<std::string>{"[meeting] session failed. Message=Conference-Locked"});
}

TEST_F(SessionTasksTest, StartWithoutASessionFailsAtOnce) {
    // The reset leaves the application without a session to start. The task then has no event to
    // wait for and must fail within its first step, or its owner would wait without end.
    Application::resetForTesting();
    Meeting::TaskMeetingStartSession task;
    task();
    EXPECT_TRUE(task.is_done());
    EXPECT_EQ(task.result, 6);
}

TEST_F(SessionTasksTest, TasksDestroyedWhileWaitingStopListening) {
    {
        // The inner block makes both tasks go out of scope while they still wait for the session.
        // Their destructors have to end the listening, because the events below are raised after
        // the block.
        auto start = std::make_shared<Meeting::TaskMeetingStartSession>();
        (*start)();
        auto end = std::make_shared<Meeting::TaskEndMeetingSession>();
        (*end)();
        EXPECT_FALSE(start->is_done());
        EXPECT_FALSE(end->is_done());
    }
    // Under the address sanitizer a delivery to a destroyed listener fails the test.
    events.sessionTerminatedWithReason(1, "gone");
    // The termination is an event both kinds of task react to, while the join matters to the
    // start, so the two together reach for the listeners of both.
    events.sessionJoined();
    deliver();
}

TEST_F(SessionTasksTest, EndWithoutAnActiveSessionFinishesAtOnce) {
    // With an inactive session no end event would come, so the task must finish in its first step
    // and leave the session uncalled.
    session->active = false;
    for (const bool stopConference : {false, true}) {
        SCOPED_TRACE(stopConference);
        Meeting::TaskEndMeetingSession task;
        task.stopConference = stopConference;
        task();
        EXPECT_TRUE(task.is_done());
        // The request is logged even when there is nothing to end, with the flag written as 0 or
        // 1.
        EXPECT_TRUE(log.contains(Log::EVT, std::string("[meeting] Request to end meeting session. StopConference=") +
                                               (stopConference ? "1" : "0")));
    }
    EXPECT_TRUE(sessionCalls().empty());
}

TEST_F(SessionTasksTest, EndLeavesOrStopsAndFinishesWhenTheSessionReportsItsEnd) {
    // `stopConference` chooses the call made on the session: false leaves through `session.close`,
    // true ends the conference through `session.stopConference`. The event that completes the task
    // is independent of that choice, and a failed start counts as an end too.
    struct Case {
        bool stopConference;
        std::function<void(Meeting::SessionAdaptor&)> end;
        const char* call;
        std::string message;
    };
    const Case cases[] = {
        {false, [](auto& e) { e.sessionEnded(1); }, "session.close", ""},
        {true, [](auto& e) { e.sessionTerminatedWithReason(1, "conference dropped by moderator"); },
         "session.stopConference", "conference dropped by moderator"},
        {false, [](auto& e) { e.sessionStartFailed(3); }, "session.close", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        auto task = std::make_shared<Meeting::TaskEndMeetingSession>();
        task->stopConference = c.stopConference;
        (*task)();
        // The recorded calls pile up over the cases, so the last one is the call this case made.
        EXPECT_EQ(sessionCalls().back(), c.call);
        (*task)();
        // A further step neither finishes the task nor replaces the wait: completion has to come
        // from the session's report.
        EXPECT_FALSE(task->is_done());

        c.end(events);
        deliver();
        // Delivery alone completes the end. The owner's extra step that a failed start needs is
        // not required here.
        EXPECT_TRUE(task->is_done());
        EXPECT_EQ(task->endMessage, c.message);
        EXPECT_TRUE(log.contains(Log::EVT, "[meeting] End meeting complete. Message=" + c.message));
    }
}

// Through the real session against the fake bridge.
using cvn::testing::RealSessionTest;

// The gateway's stop commands the client sent: its hang-ups.
size_t hangUps(cvn::testing::FakeConferenceServer& server) {
    // Both iterators below must come from one list, so the commands are held in a local first.
    const auto commands = server.signalling().commands();
    return size_t(std::count_if(commands.begin(), commands.end(),
                                [](const std::string& c) { return c.rfind("<stoped", 0) == 0; }));
}

TEST_F(RealSessionTest, StartJoinsAndEndEitherLeavesOrEndsTheConferenceForAll) {
    struct Case {
        bool stopConference;
        bool confDrop;        // CONF-DROP reached the bridge
        bool hangUp;          // the client hung up its own call (after an end for all it only confirms the bridge's)
        const char* message;  // the end's reason: the bridge's, for an end for all
    };
    // Leaving sends a hang-up and gives no reason. Ending for all sends CONF-DROP, and the bridge
    // answers with its own reason. The leave comes first, before this test has sent any CONF-DROP.
    const Case cases[] = {{false, false, true, ""}, {true, true, false, "Conference dropped by moderator"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopConference);
        const int callsBefore = server.calls();
        auto start = std::make_shared<Meeting::TaskMeetingStartSession>();
        start->parameters = callParameters();
        // From here the loop steps the task, so the owner's next step that a failure would need
        // comes without a call in the test.
        async::add_task(start);
        ASSERT_TRUE(pumpUntil([&] { return start->is_done(); })) << ::testing::PrintToString(seen.events);
        EXPECT_EQ(start->result, 0);
        EXPECT_EQ(server.calls(), callsBefore + 1);
        EXPECT_EQ(start->clientId, server.connectionId());
        EXPECT_EQ(start->conferenceId, 31337);
        EXPECT_EQ(start->conferenceNumber, 8005550100ull);
        EXPECT_EQ(start->guid, "0f3c-guid");
        EXPECT_TRUE(server.lastCallerIsModerator());

        // Both counts are read before the end begins. The server and `seen` are shared by the two
        // cases, and a later reading could already include what this end causes.
        const size_t hangUpsBefore = hangUps(server);
        const size_t cleanUps = seen.count("cleanUp");
        auto end = std::make_shared<Meeting::TaskEndMeetingSession>();
        end->stopConference = c.stopConference;
        async::add_task(end);
        ASSERT_TRUE(pumpUntil([&] { return end->is_done(); }));
        EXPECT_EQ(end->endMessage, c.message);
        EXPECT_TRUE(log.contains(Log::EVT, std::string("[meeting] End meeting complete. Message=") + c.message));
        ASSERT_TRUE(callOver(cleanUps)) << ::testing::PrintToString(seen.events);
        if (c.hangUp) {
            // The hang-up can reach the bridge after the task has finished, so it is waited for
            // and not read once.
            EXPECT_TRUE(pumpUntil([&] { return hangUps(server) == hangUpsBefore + 1; }));
        }
        EXPECT_EQ(server.clientSent("CONF-DROP "), c.confDrop);
    }

    // With no call left, an end asks the session for nothing and the bridge hears nothing more. The last call's own
    // closing lines can still be on their way: count from when the bridge has heard nothing new for 200 ms.
    auto heard = [this] { return server.clientLines().size() + server.signalling().commands().size(); };
    size_t before = heard();
    // The wait is bounded: 25 rounds of 200 ms give at most about 5 seconds, even if the bridge
    // keeps hearing something.
    for (int round = 0; round < 25; ++round) {
        // The condition is never true, so this pumps the loop for the full 200 ms instead of
        // returning early.
        pumpUntil([] { return false; }, std::chrono::milliseconds(200));
        const size_t now = heard();
        if (now == before) break;
        before = now;
    }
    const auto linesBefore = server.clientLines().size();
    const auto commandsBefore = server.signalling().commands().size();
    for (const bool stopConference : {false, true}) {
        Meeting::TaskEndMeetingSession end;
        end.stopConference = stopConference;
        end();
        EXPECT_TRUE(end.is_done());
    }
    // Unwanted traffic would need time to arrive. Comparing the counts at once could pass before
    // it did.
    pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(server.clientLines().size(), linesBefore);
    EXPECT_EQ(server.signalling().commands().size(), commandsBefore);
}

TEST_F(RealSessionTest, TerminationWhileStartingEndsTheStartWithTheReasonAndKeepsTheClientId) {
    // This bridge starts the conference but ends the call before anyone joins.
    cvn::testing::FakeConferenceServer::Options options;
    // Without the automatic join the start stays in its waiting phase, which leaves room for the
    // termination below.
    options.autoJoin = false;
    cvn::testing::FakeConferenceServer bridge(options);
    auto start = std::make_shared<Meeting::TaskMeetingStartSession>();
    start->parameters = callParameters(false);
    // The call goes to the local `bridge`, whose options differ, and not to the fixture's own
    // server.
    start->parameters.wsURL = bridge.wsURL();
    async::add_task(start);
    ASSERT_TRUE(pumpUntil([&] { return bridge.calls() == 1 && bridge.signalling().offers().size() == 1; }));
    // A bridge tells of the conference after its answer; the session has the answer's client id by then.
    ASSERT_TRUE(pumpUntil([] {
        const auto session = RURevodore::instance().session();
        return session && session->getClientId().value() != 0;
    }));
    // This line makes the session report that it has started. The start ignores ends that come
    // before that report, so the termination must wait until `started` has been seen.
    bridge.send("NOTIFY-CONFERENCE 8005550100 31337 False False False 1700000000");
    ASSERT_TRUE(pumpUntil([&] { return seen.count("started") == 1; }));
    // The session follows the bridge's termination with one of its own, without a reason.
    bridge.terminate("Conference-Locked");
    // This waits for `done`, not `is_done()`, so the result and the reason are checked as soon as
    // the failure is recorded.
    ASSERT_TRUE(pumpUntil([&] { return start->done; }));
    EXPECT_EQ(start->result, 6);
    EXPECT_EQ(start->failureMessage, "Conference-Locked") << ::testing::PrintToString(seen.events);
    EXPECT_EQ(start->clientId, bridge.connectionId());
    EXPECT_TRUE(pumpUntil([&] { return start->is_done(); })) << "the next beat finishes it";
    EXPECT_TRUE(log.contains(Log::EVT, "[meeting] session failed. Message=Conference-Locked"));
    EXPECT_TRUE(callOver(0));
    // Checked a second time once the call is over, when the session's own termination without a
    // reason has had its chance to replace the text.
    EXPECT_EQ(start->failureMessage, "Conference-Locked");
    EXPECT_EQ(seen.count("terminated "), 1u) << "the session's own termination came too";
}

}  // namespace
