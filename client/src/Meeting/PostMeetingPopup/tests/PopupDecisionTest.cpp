/*
 * Tests two stages of choosing a popup after a meeting: the request sent to the decision service,
 * and the selection that turns the answer into a queued popup. The tasks run on the async
 * scheduler, which a timer of the test main loop beats, while a local HTTP server answers in real
 * time, so tests move the clock by hand as they wait for the network. Request parameters come from
 * the popup world's account state through callbacks. The time-out is a plain value in the services
 * and has to be set before a task is built from them.
 */
#include "Meeting/PostMeetingPopup/impl/AdsPopups.h"
#include "Meeting/PostMeetingPopup/impl/MeetingEndedPopup.h"
#include "Meeting/PostMeetingPopup/impl/TaskGetPostMeetingPopupToShow.h"
#include "Meeting/PostMeetingPopup/impl/TaskRequestPopup.h"

#include "PopupTesting.h"

#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/app/ServiceTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace popup_decision_test {

using cvn::testing::HttpResponse;
using cvn::testing::HttpTestServer;
using popup_testing::PopupWorld;

// Read from default-built services, so the time-out tests follow the program's own value;
// PopupWorld replaces it with ten minutes for the others.
const uint32_t kProgramTimeOutMs = Meeting::PostMeetingPopupServices{}.decisionTimeoutMs;

class PopupDecisionTest : public ::testing::Test {
protected:
    PopupDecisionTest() {
        // The timer fires on the test clock, so scheduled work stands still until a test advances
        // the loop. Beats are skipped while no task is active.
        loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
    }
    // The task list is reached through free functions and is not a member here, so tasks left over
    // after a failed assertion are dropped before the server, loop and world they use are
    // destroyed.
    ~PopupDecisionTest() override { async::force_clear(); }

    // Runs the task to its end on the scheduler: beats on the test clock while real answers arrive.
    template <class Task>
    bool finish(const std::shared_ptr<Task>& task) {
        async::add_task(task);
        // The predicate has a side effect: each check advances the clock by one beat. Seconds of
        // test time can therefore pass in far less real time while the answer is on its way.
        return cvn::testing::pumpUntil(loop, [&] {
            loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
            return task->is_done();
        });
    }
    Meeting::MeetingCompleteInfo facts() {
        auto info = popup_testing::endedMeeting(conference);
        info.quorvexUrl = decision.server.url("/popups");
        return info;
    }
    std::shared_ptr<Meeting::TaskRequestPopup> request(int32_t role, std::string meetingSubscription, bool meaningful) {
        return std::make_shared<Meeting::TaskRequestPopup>(decision.server.url("/popups"), "5e55-10n",
                                                           std::move(meetingSubscription), meaningful, role, services);
    }

    cvn::mainloop::TestMainLoop loop;
    PopupWorld world;
    popup_testing::DecisionService decision;
    // Built from world, which must stay declared above it. The callbacks read world's fields when
    // called, so tests may change those later, but decisionTimeoutMs was copied here and has to be
    // changed in services itself.
    Meeting::PostMeetingPopupServices services = world.services();
    std::shared_ptr<popup_testing::EndedConference> conference = std::make_shared<popup_testing::EndedConference>();
};

// Role 129 is sent as cohost, the space in the meeting subscription becomes %20, and the signed-in
// plan supplies both subscription_id=77 and country=us in place of the local country de. The whole
// target is compared, so a changed order fails as well as a changed value.
TEST_F(PopupDecisionTest, TheRequestCarriesTheTwelveParametersInOrder) {
    world.loggedIn = true;
    world.subscription = std::make_shared<web::Subscription>();
    world.subscription->id = "77";
    world.subscription->country_code = "us";
    auto task = request(129, "m 9", true);
    ASSERT_TRUE(finish(task));
    EXPECT_TRUE(task->succeeded());
    ASSERT_EQ(decision.server.requests().size(), 1u);
    const auto r = decision.server.requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target,
              "/popups?client=desktop&os_platform=linux&locale=en&service=cvn&categories=post_meeting_popups"
              "&session_id=5e55-10n&role=cohost&subscription_id=77&country=us&app_uid=app-1"
              "&meeting_subscription_id=m%209&meeting_type=meaningful");
}

// The plan is used when the user is signed in and has one: the last row gives subscription_id=5
// and country=fr. Signed out with a plan, or signed in without one, the id is left out and the
// country is the local de. Roles 0 and 2 are both sent as participant.
TEST_F(PopupDecisionTest, RoleAccountAndMeetingDecideTheVariableParameters) {
    struct Case {
        const char* name;
        int32_t role;
        bool loggedIn;
        bool subscription;
        const char* tail;
    };
    const Case cases[] = {
        {"host, guest", 1, false, false, "&role=host&country=de&app_uid=app-1"},
        {"panelist, signed in without a plan", 130, true, false, "&role=panelist&country=de&app_uid=app-1"},
        {"role 0, plan but signed out", 0, false, true, "&role=participant&country=de&app_uid=app-1"},
        {"role 2", 2, true, true, "&role=participant&subscription_id=5&country=fr&app_uid=app-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.loggedIn = c.loggedIn;
        // The rows share one world, so the plan of an earlier row has to go first.
        world.subscription.reset();
        if (c.subscription) {
            world.subscription = std::make_shared<web::Subscription>();
            world.subscription->id = "5";
            world.subscription->country_code = "fr";
        }
        // The URL is taken from a task that is not scheduled, so this test needs no beats and
        // sends no request.
        const std::string url = request(c.role, "", false)->makeUrl();
        const std::string head = decision.server.url("/popups") +
                                 "?client=desktop&os_platform=linux&locale=en&service=cvn"
                                 "&categories=post_meeting_popups&session_id=5e55-10n";
        EXPECT_EQ(url, head + c.tail);
    }
}

TEST_F(PopupDecisionTest, SilencePastTheTimeOutOnTheTestClockFails) {
    // The fixture's services carry the ten-minute limit, which must be replaced before request()
    // hands them to the task.
    services.decisionTimeoutMs = kProgramTimeOutMs;
    decision.set("{}", true);
    auto task = request(1, "", false);
    async::add_task(task);
    loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
    // Waits while the test clock stands still, so the failure below comes from a missing answer
    // and not from a request that had yet to arrive.
    ASSERT_TRUE(decision.server.waitForRequests(1));
    // The answer never comes: 3 s of the main loop's clock from the start end the wait.
    for (int i = 0; i < 24; ++i) loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
    EXPECT_FALSE(task->is_done());
    // Together with the beat before the request check, 25 beats leave the task waiting and 28 have
    // ended it, so the limit falls within these three.
    for (int i = 0; i < 3; ++i) loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
    EXPECT_TRUE(task->is_done());
    EXPECT_FALSE(task->succeeded());
    EXPECT_EQ(task->getResponse(), "");
}

// The answer of the service decides between the advertisement, the sign-up offer and the local offers, which here
// give the meeting-ended box of a terminated meeting with a known reason.
TEST_F(PopupDecisionTest, TheAnswerChoosesThePopup) {
    struct Case {
        const char* name;
        const char* answer;
        bool silent;
        const char* kind;
        const char* warning;
    };
    // The first ad alone decides: with an unknown type in front, the image ad behind it is not
    // tried and the local box appears with a warning. An empty ads list and text that is not JSON
    // lead to the same box and share one warning.
    const Case cases[] = {
        {"image", R"({"ads":[{"content":{"type":"image"}}]})", false, "ads", nullptr},
        {"signup", R"({"ads":[{"content":{"type":"signup","title":"Join"}}]})", false, "signup", nullptr},
        {"unknown first ad", R"({"ads":[{"content":{"type":"video"}},{"content":{"type":"image"}}]})", false, "ended",
         "[quorvex] can't recognize popup type"},
        {"empty ads", R"({"ads":[]})", false, "ended", "[quorvex] empty response or failed to parse"},
        {"not JSON", "<html>", false, "ended", "[quorvex] empty response or failed to parse"},
        {"silence", "{}", true, "ended", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        decision.set(c.answer, c.silent);
        // Must come before the services are copied for the selection below, since a later change
        // would not reach that copy.
        services.decisionTimeoutMs = c.silent ? kProgramTimeOutMs : world.decisionTimeoutMs;
        // A new capture for each row, so a message logged by an earlier row can't satisfy the
        // checks.
        cvn::testing::LogCapture log;
        auto info = facts();
        info.endNotification = Meeting::TerminatedWithReason;
        info.endReason = "conference dropped by moderator";
        popup_testing::ControlRecorder control;
        auto selection = std::make_shared<Meeting::TaskGetPostMeetingPopupToShow>(
            info, &control, std::make_shared<const Meeting::PostMeetingPopupServices>(services));
        ASSERT_TRUE(finish(selection));
        ASSERT_EQ(control.queued.size(), 1u);
        // The recorder's queue owns the popup, so the plain pointer stays good for the casts.
        const auto* popup = control.queued[0].get();
        const std::string kind = dynamic_cast<const Meeting::AdsPopup*>(popup)            ? "ads"
                                 : dynamic_cast<const Meeting::SignupPopup*>(popup)       ? "signup"
                                 : dynamic_cast<const Meeting::MeetingEndedPopup*>(popup) ? "ended"
                                                                                          : "other";
        EXPECT_EQ(kind, c.kind);
        // A null warning means that the row makes no claim about warnings, not that none is
        // logged.
        if (c.warning != nullptr) {
            EXPECT_TRUE(log.contains(Log::WRN, c.warning));
        }
        if (!c.silent) {
            EXPECT_TRUE(log.contains(Log::EVT, std::string("[quorvex] receive json: ") + c.answer));
        }
        decision.gate.open();
    }
}

}  // namespace popup_decision_test
