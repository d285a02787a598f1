/*
 * Checks which timer commands the controller writes and how it reacts to their answers. A command
 * goes out through the stub link, which records its text and its id; the test then feeds a
 * response line with that id into the notifications controller, and that leads back to the timers
 * controller. Timers are kept under the number in an accepted answer, so a test has to set a timer
 * and answer it before it can delete or execute a stored one.
 */
#include "cvn_meetingclient/rz/ConferenceTimersController.h"

#include "CallLinkStub.h"
#include "cvn_meetingclient/rz/ConferenceDescriptor.h"
#include "cvn_meetingclient/rz/TimerAction.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <string>
#include <vector>

namespace rz {
namespace {

using cvn::testing::CallLinkStub;
using cvn::testing::LogCapture;

// Stands in for the session delegate and keeps the ids in the order they were reported, so a test
// can compare the whole sequence.
struct ExecRecorder : SessionNotificationsNullDelegate {
    void sessionExecTimer(unsigned long long id) override { executed.push_back(id); }
    std::vector<unsigned long long> executed;
};

class ConferenceTimersControllerTest : public ::testing::Test {
protected:
    // Both controllers are built on the link, so it is declared before them and outlives them. The
    // link gets its pointers to the notifications controller and the recorder only in the body,
    // once those exist.
    ConferenceTimersControllerTest()
        : rt(boost::make_shared<RTNotificationsController>(link, boost::make_shared<ConferenceDescriptor>(), nullptr)),
          timers(boost::make_shared<ConferenceTimersController>(link)) {
        link.rt = rt;
        link.session = &exec;
    }

    // Answers the newest command only, because it takes the link's last id; older commands stay
    // pending. With last id 4 and "0 17" it delivers "RESPONSE 4 0 17": code 0, then the text 17.
    void answerLast(const std::string& codeAndText) {
        rt->onRTMessageReceived("RESPONSE " + std::to_string(link.lastId) + " " + codeAndText);
    }

    CallLinkStub link;
    ExecRecorder exec;
    boost::shared_ptr<RTNotificationsController> rt;
    boost::shared_ptr<ConferenceTimersController> timers;
};

TEST_F(ConferenceTimersControllerTest, SendsEachActionsWords) {
    struct Case {
        boost::shared_ptr<TimerAction> action;
        const char* arguments;
    };
    // The extreme values guard the number formatting: 4294967295 is the largest unsigned 32-bit
    // value and would print as -1 if it passed through a signed type, while -2 has to keep its
    // sign.
    const Case cases[] = {
        {boost::make_shared<TimerAction>(5), "5"},
        {boost::make_shared<DropCallTimerAction>(30, 12), "30 DROP 12"},
        {boost::make_shared<DropConferenceTimerAction>(300), "300 CONF-DROP"},
        {boost::make_shared<SubconfStopTimerAction>(60, -2), "60 SUBCONF-STOP -2"},
        {boost::make_shared<SubconfCloseTimerAction>(4294967295u, 3), "4294967295 SUBCONF-ROOM-CLOSE 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        timers->setTimer(c.action);
        // The link is shared by all rows and its sent list grows, so the newest entry is the one
        // to compare.
        EXPECT_EQ(link.sent.back(), "SET-TIMER " + std::to_string(link.lastId) + " " + c.arguments);
    }
}

TEST_F(ConferenceTimersControllerTest, KeepsTimersTheBridgeAccepted) {
    struct Case {
        const char* response;
        bool stored;
        bool fault;
    };
    // Code 0 alone is not enough to store a timer, since the text must also yield a number. The
    // row of twenty nines exceeds the largest 64-bit value, 18446744073709551615, and is refused
    // rather than wrapped.
    const Case cases[] = {
        {"0 17", true, false},
        {"0 \"  17 seconds\"", true, false},  // leading digits after white space
        {"0", false, true},                   // accepted without a number: nothing to keep
        {"0 soon", false, true},
        {"0 -17", false, true},
        {"0 99999999999999999999", false, true},
        {"3 \"no room\"", false, true},
        {"9 odd", false, false},  // outside 0 to 5: treated like a release
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        // A new controller for each row, so that a timer stored as 17 by an earlier row cannot
        // satisfy this one.
        timers = boost::make_shared<ConferenceTimersController>(link);
        timers->setTimer(boost::make_shared<DropConferenceTimerAction>(300));
        const uint32_t id = link.lastId;
        LogCapture logs;
        answerLast(c.response);
        EXPECT_EQ(timers->timers().count(17), c.stored ? 1u : 0u);
        // The size is checked besides the key, which would reveal a timer stored under some other
        // number.
        EXPECT_EQ(timers->timers().size(), c.stored ? 1u : 0u);
        const std::string fault = "Invalid setConferenceTimer response " + std::to_string(id) + " result=";
        EXPECT_EQ(logs.contains(Log::FLT, fault), c.fault);
    }
}

TEST_F(ConferenceTimersControllerTest, LaterTimerWithTheSameIdReplacesTheFirst) {
    auto first = boost::make_shared<DropCallTimerAction>(30, 12);
    auto second = boost::make_shared<TimerAction>(5);
    timers->setTimer(first);
    answerLast("0 17");
    timers->setTimer(second);
    answerLast("0 17");
    ASSERT_EQ(timers->timers().size(), 1u);
    // Compares pointers, so it proves that the second action object took the place of the first
    // under 17.
    EXPECT_EQ(timers->timers().at(17), second);
}

TEST_F(ConferenceTimersControllerTest, DeletesOnlyWhatTheBridgeCancelled) {
    timers->setTimer(boost::make_shared<TimerAction>(5));
    answerLast("0 17");
    timers->deleteTimer(17);
    EXPECT_EQ(link.sent.back(), "DELETE-TIMER " + std::to_string(link.lastId) + " 17");
    LogCapture logs;
    // A refused deletion leaves the timer stored and is logged with the same wording as a refused
    // set command.
    answerLast("2 busy");
    EXPECT_TRUE(
        logs.contains(Log::FLT, "Invalid setConferenceTimer response " + std::to_string(link.lastId) + " result=2"));
    EXPECT_EQ(timers->timers().count(17), 1u);
    timers->deleteTimer(17);
    // A deletion needs no number in its answer; code 0 is enough to forget the timer.
    answerLast("0");
    EXPECT_TRUE(timers->timers().empty());
}

TEST_F(ConferenceTimersControllerTest, PendingCommandsKeepTheControllerUntilReleased) {
    auto action = boost::make_shared<TimerAction>(5);
    timers->setTimer(action);
    timers->deleteTimer(3);
    boost::weak_ptr<ConferenceTimersController> weak = timers;
    // Drops the fixture's own reference. From here the two unanswered commands are what keeps the
    // controller alive.
    timers.reset();
    EXPECT_FALSE(weak.expired());
    LogCapture logs;
    rt->cleanup();  // code 255: nothing logged, nothing kept
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(logs.contains(Log::FLT, "Invalid setConferenceTimer"));
    // One reference is left, the local one, so the pending set command has let go of the action as
    // well.
    EXPECT_EQ(action.use_count(), 1);
}

TEST_F(ConferenceTimersControllerTest, ExecutedTimerIsForgottenAndReported) {
    timers->setTimer(boost::make_shared<TimerAction>(5));
    answerLast("0 17");
    timers->onTimerExecuted(17);
    // No timer 99 was ever stored, yet its execution is still passed on to the session delegate.
    timers->onTimerExecuted(99);
    EXPECT_TRUE(timers->timers().empty());
    EXPECT_EQ(exec.executed, (std::vector<unsigned long long>{17, 99}));
}

}  // namespace
}  // namespace rz
