/*
 * Steps the start and end session tasks by hand against the fixture's session. A test calls the
 * task, raises session events through the adaptor, and runs deliver() before it looks for their
 * effect. The outcome is read from the calls the session recorded, the task's own fields and the
 * log. A join finishes a start on delivery, whereas a failure is noted on delivery and finished by
 * the task's next step.
 */
#include "Meeting/TaskEndMeetingSession.h"
#include "Meeting/TaskMeetingStartSession.h"

#include "MeetingSessionFixture.h"

#include "cvn_common/Log/Logger.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using cvn::testing::MeetingSessionFixture;

class SessionTasksTest : public MeetingSessionFixture {};

TEST_F(SessionTasksTest, JoinedStartReadsTheSessionAndFinishesWithoutWaitingForABeat) {
    session->clientId = 41;
    session->guid = "guid-1";
    session->conferenceId = 7001;
    // Needs more than 32 bits: cut to 32 it would read 3755744309, so the comparison below also
    // catches a narrowed copy.
    session->conferenceNumber = 12345678901ull;
    auto task = std::make_shared<Meeting::TaskMeetingStartSession>();
    task->parameters.meetingId = "5551234";
    (*task)();
    EXPECT_EQ(sessionCalls(), std::vector<std::string>{"session.start"});
    EXPECT_EQ(session->parameters.meetingId, "5551234");

    events.sessionStarted();
    events.sessionJoined();
    deliver();

    // The task was stepped once, before the events; delivering the join finishes it with no second
    // step.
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
    struct Case {
        const char* name;
        std::function<void(Meeting::SessionAdaptor&)> fail;
        // Text is expected just from the termination that carries a reason; the other two failures
        // leave it empty and their numeric codes do not reach the result, which is 6 in each case.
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
        session->clientId = 77;
        auto task = std::make_shared<Meeting::TaskMeetingStartSession>();
        (*task)();
        events.sessionStarted();
        c.fail(events);
        deliver();

        // The done flag and the result are set by the delivery, while is_done() turns true after
        // the step that follows. Code that polls the task must therefore step it once more to see
        // a failure through.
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

TEST_F(SessionTasksTest, StartWithoutASessionFailsAtOnce) {
    // Takes the session away before the task exists, so the first step ends with the same result,
    // 6, as a session that failed.
    Application::resetForTesting();
    Meeting::TaskMeetingStartSession task;
    task();
    EXPECT_TRUE(task.is_done());
    EXPECT_EQ(task.result, 6);
}

TEST_F(SessionTasksTest, TasksDestroyedWhileWaitingStopListening) {
    {
        // The inner block holds the sole shared pointers the test has to these tasks, so both are
        // released at its end, before the events are raised.
        auto start = std::make_shared<Meeting::TaskMeetingStartSession>();
        (*start)();
        auto end = std::make_shared<Meeting::TaskEndMeetingSession>();
        (*end)();
        EXPECT_FALSE(start->is_done());
        EXPECT_FALSE(end->is_done());
    }
    // Under the address sanitizer a delivery to a destroyed listener fails the test.
    events.sessionTerminatedWithReason(1, "gone");
    events.sessionJoined();
    deliver();
}

TEST_F(SessionTasksTest, EndWithoutAnActiveSessionFinishesAtOnce) {
    session->active = false;
    for (const bool stopConference : {false, true}) {
        SCOPED_TRACE(stopConference);
        Meeting::TaskEndMeetingSession task;
        task.stopConference = stopConference;
        task();
        EXPECT_TRUE(task.is_done());
        // The request is logged with its flag as 1 or 0 even though there is no session to end.
        EXPECT_TRUE(log.contains(Log::EVT, std::string("[meeting] Request to end meeting session. StopConference=") +
                                               (stopConference ? "1" : "0")));
    }
    EXPECT_TRUE(sessionCalls().empty());
}

TEST_F(SessionTasksTest, EndLeavesOrStopsAndFinishesWhenTheSessionReportsItsEnd) {
    struct Case {
        bool stopConference;
        std::function<void(Meeting::SessionAdaptor&)> end;
        const char* call;
        // The reason given with a termination, or empty for the other events; a failed start also
        // counts as the end the task waits for.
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
        // Looks at the latest call alone, because the three rounds share one session.
        EXPECT_EQ(sessionCalls().back(), c.call);
        (*task)();
        // Asking the session to close is not enough: stepped again with no event delivered, the
        // task keeps waiting.
        EXPECT_FALSE(task->is_done());

        c.end(events);
        deliver();
        EXPECT_TRUE(task->is_done());
        EXPECT_EQ(task->endMessage, c.message);
        EXPECT_TRUE(log.contains(Log::EVT, "[meeting] End meeting complete. Message=" + c.message));
    }
}

}  // namespace
