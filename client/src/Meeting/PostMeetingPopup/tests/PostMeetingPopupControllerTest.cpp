/*
 * Drives PostMeetingPopupController through whole sessions: start, selection, one popup after
 * another, and letting go at the end. Starting makes the screen, played by PopupWorld, hold the
 * controller; the selection then runs in scheduler beats that the tests bring by advancing a test
 * clock, and moving on from the last popup clears the hold. Weak pointers show that nothing else
 * keeps a finished controller alive. Further cases cover what blocks the popups, a second session
 * while one is pending, and feedback sent again while a post is under way.
 */
#include "Meeting/PostMeetingPopup/impl/PostMeetingPopupController.h"
#include "Meeting/PostMeetingPopup/impl/SurveyPopup.h"

#include "PopupTesting.h"

#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/ServiceTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace popup_controller_test {

using Meeting::PopupBoxType;
using Meeting::PostMeetingPopupController;
using popup_testing::PopupWorld;

// A popup of the test's own that records its display.
class MarkerPopup final : public Meeting::IPostMeetingPopup {
public:
    explicit MarkerPopup(std::vector<std::string>& shown) : m_shown(shown) {}
    bool calcShouldDisplay(const Meeting::MeetingCompleteInfo&) override { return true; }
    // Doesn't ask the controller to move on, so the queue stops at this popup until something else
    // calls displayNext(). The vector belongs to the test and must still exist when this runs.
    void display() override { m_shown.push_back("marker"); }

private:
    std::vector<std::string>& m_shown;
};

class PostMeetingPopupControllerTest : public ::testing::Test {
protected:
    PostMeetingPopupControllerTest() {
        loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
    }
    ~PostMeetingPopupControllerTest() override {
        // The controller is let go first, while the world its callbacks point to is still whole;
        // the tasks that are left are dropped next, before the members are destroyed.
        world.held.reset();
        async::force_clear();
    }

    // A meeting terminated without a reason: the selection queues the unexpected-termination box at once.
    Meeting::MeetingCompleteInfo terminated() {
        auto info = popup_testing::endedMeeting(conference);
        info.endNotification = Meeting::TerminatedWithoutReason;
        return info;
    }
    // A caller that stores the result as a weak pointer leaves the controller to its other owners,
    // the world's hold and any running jobs. Without those it is gone as soon as the statement
    // ends.
    std::shared_ptr<PostMeetingPopupController> start(const Meeting::MeetingCompleteInfo& info) {
        auto popups = std::make_shared<PostMeetingPopupController>(info, world.services());
        popups->start();
        return popups;
    }
    void beats(int n) {
        for (int i = 0; i < n; ++i) loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
    }
    // The scheduler lets go of a finished job when the next beat begins: one more job brings that beat.
    void releaseFinishedJobs() {
        async::post([] {});
        beats(2);
    }

    cvn::mainloop::TestMainLoop loop;
    PopupWorld world;
    std::shared_ptr<popup_testing::EndedConference> conference = std::make_shared<popup_testing::EndedConference>();
};

TEST_F(PostMeetingPopupControllerTest, ShowsTheSelectedPopupAndEndsWithTheLast) {
    cvn::testing::LogCapture log;
    // Weak, so the check at the end is about the controller's real owners and not about this
    // variable.
    std::weak_ptr<PostMeetingPopupController> weak = start(terminated());
    EXPECT_EQ(world.holds, (std::vector<std::string>{"hold"}));
    EXPECT_TRUE(world.boxes.empty()) << "the selection runs in the scheduler's beats";
    beats(3);
    ASSERT_EQ(world.boxes.size(), 1u);
    EXPECT_EQ(world.boxes[0].type, PopupBoxType::meeting_unexpected_termination);

    // A popup may queue another while it is on screen: it follows the first.
    std::vector<std::string> shown;
    auto popups = weak.lock();
    ASSERT_TRUE(popups);
    popups->addPopup(std::make_shared<MarkerPopup>(shown));
    // Given up before the session ends; a strong pointer kept here would make the last check fail.
    popups.reset();
    // Answering the box moves the controller on to the queued marker within this call, with no
    // beat needed.
    world.lastBox().answer("ok");
    EXPECT_EQ(shown, (std::vector<std::string>{"marker"}));
    EXPECT_FALSE(log.contains(Log::EVT, "[pmp] End PMP session"));
    // The marker doesn't move on by itself, so the test does it. The queue is now empty, which
    // ends the session and clears the hold.
    weak.lock()->displayNext();
    EXPECT_TRUE(log.contains(Log::EVT, "[pmp] End PMP session"));
    EXPECT_EQ(world.holds, (std::vector<std::string>{"hold", "clear"}));
    releaseFinishedJobs();
    EXPECT_TRUE(weak.expired()) << "the screen's reference was the last";
}

// What keeps the popups away: each row ends with no box at all; the selection may run and drop its popup.
TEST_F(PostMeetingPopupControllerTest, NoPopupWhenSomethingElseHoldsTheScreen) {
    struct Case {
        const char* name;
        // This change is made before the controller starts. The one named during comes after
        // start() and before the first beat, when the session has begun but its popup has not been
        // selected.
        std::function<void(PopupWorld&, Meeting::MeetingCompleteInfo&)> before;
        std::function<void(PopupWorld&)> during;
        // An empty list means that the session did not take the screen at all; hold and clear mean
        // that it began and then gave up without showing a box.
        std::vector<std::string> holds;
        const char* fault;
    };
    const Case cases[] = {
        {"rejoining", [](PopupWorld&, Meeting::MeetingCompleteInfo& i) { i.rejoining = true; }, nullptr, {}, nullptr},
        {"suppressed by the application's close",
         [](PopupWorld&, Meeting::MeetingCompleteInfo& i) { i.suppressPopups = true; },
         nullptr,
         {},
         nullptr},
        {"settings open",
         [](PopupWorld& w, Meeting::MeetingCompleteInfo&) { w.screen.settingsShown = true; },
         nullptr,
         {},
         nullptr},
        {"issue report open",
         [](PopupWorld& w, Meeting::MeetingCompleteInfo&) { w.screen.reportIssueWindowShown = true; },
         nullptr,
         {},
         nullptr},
        {"settings opened during the selection",
         nullptr,
         [](PopupWorld& w) { w.screen.settingsShown = true; },
         {"hold", "clear"},
         nullptr},
        {"main window hidden",
         nullptr,
         [](PopupWorld& w) { w.screen.mainWindowShown = false; },
         {"hold", "clear"},
         nullptr},
        {"a new meeting starting",
         nullptr,
         [](PopupWorld& w) { w.meetings->state = Meeting::Starting; },
         {"hold", "clear"},
         nullptr},
        {"a new meeting running",
         nullptr,
         [](PopupWorld& w) { w.meetings->state = Meeting::InMeeting; },
         {"hold", "clear"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the flags, boxes and holds of the row before. The object keeps its address, which
        // callbacks handed out by services() depend on.
        world = PopupWorld();
        auto info = terminated();
        if (c.before) c.before(world, info);
        std::weak_ptr<PostMeetingPopupController> weak = start(info);
        if (c.during) c.during(world);
        beats(3);
        EXPECT_TRUE(world.boxes.empty());
        EXPECT_EQ(world.holds, c.holds);
        releaseFinishedJobs();
        EXPECT_TRUE(weak.expired());
        // A blocked session must not leave a job behind in the scheduler either.
        EXPECT_EQ(async::active_tasks(), 0u);
    }
}

TEST_F(PostMeetingPopupControllerTest, APendingSessionGoesOnUntouched) {
    cvn::testing::LogCapture log;
    auto first = start(terminated());
    beats(3);
    // This box stays unanswered, so the first session is still pending when the next one starts.
    ASSERT_EQ(world.boxes.size(), 1u);
    std::weak_ptr<PostMeetingPopupController> second = start(terminated());
    beats(3);
    EXPECT_TRUE(log.contains(Log::FLT, "[pmp] Pending PMP"));
    // The second controller was not handed to the world and no job holds it, so it went away with
    // the pointer that start() returned.
    EXPECT_TRUE(second.expired());
    EXPECT_EQ(world.boxes.size(), 1u);
    EXPECT_EQ(world.held, first);
}

TEST_F(PostMeetingPopupControllerTest, ASecondFeedbackWhileOneIsSentIsIgnored) {
    cvn::testing::Gate gate;
    // The gate is captured by copy, and its copies act as one: opening the local gate below lets
    // this handler go on.
    cvn::testing::HttpTestServer feedback([gate](const cvn::testing::HttpRequest&) {
        gate.wait();
        return cvn::testing::HttpResponse::ok("{}", "application/json");
    });
    // Set before services() is called, because the address is copied there.
    world.appServerUrl = feedback.url("");
    // The controller is not started, so no selection runs and the queue holds just the two markers
    // added below.
    auto popups = std::make_shared<PostMeetingPopupController>(terminated(), world.services());
    popups->copyRecordingURL();  // no recording popup: nothing
    // The survey gets a plain pointer back to the controller, which holds the survey in turn;
    // shared pointers both ways would keep the two alive for good.
    auto survey = std::make_shared<Meeting::SurveyPopup>(
        popups.get(), terminated(), std::make_shared<const Meeting::PostMeetingPopupServices>(world.services()));
    popups->setSurveyPopup(survey);
    std::vector<std::string> shown;
    popups->addPopup(std::make_shared<MarkerPopup>(shown));
    popups->addPopup(std::make_shared<MarkerPopup>(shown));

    popups->sendPositiveFeedback();
    // Busy is set within the call, before any beat, so the two sends that follow meet it and are
    // dropped.
    EXPECT_TRUE(popups->getState().busy);
    Meeting::Feedback form;
    popups->sendNegativeFeedback(form);
    popups->sendPositiveFeedback();
    // Waits until the post has reached the server, where the closed gate keeps it from finishing.
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        beats(1);
        return !feedback.requests().empty();
    }));
    gate.open();
    ASSERT_TRUE(cvn::testing::pumpUntil(loop, [&] {
        beats(1);
        return !popups->getState().busy;
    }));
    // Extra beats let a second post or a second move to the next popup show up before the counts
    // are read.
    beats(3);
    EXPECT_EQ(feedback.requests().size(), 1u);
    // Two markers were queued and one was shown, so the finished post moved the queue on exactly
    // once.
    EXPECT_EQ(shown, (std::vector<std::string>{"marker"})) << "the next popup follows the post";
    EXPECT_TRUE(world.calls.empty()) << "copying without a recording popup does nothing";
}

}  // namespace popup_controller_test
