/*
 * Checks how the survey's answers are posted as JSON to the poll of a call, and that the task
 * completes once whether the post succeeds or fails. A test main loop beats the async scheduler
 * while a local HTTP server records the requests. A counting callback is attached to the task and
 * the clock is driven until it has run; the tests then read the recorded request or beat on to
 * look for a second completion. The counter is captured by reference, so it has to stay alive
 * while beats can still run the callback.
 */
#include "Meeting/PostMeetingPopup/impl/TaskFeedback.h"

#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/FakeRestService.h"
#include "cvn_testing/HttpTestServer.h"
#include "cvn_testing/app/ServiceTesting.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>

namespace popup_feedback_test {

using cvn::testing::HttpResponse;
using cvn::testing::HttpTestServer;

class PopupFeedbackTest : public ::testing::Test {
protected:
    PopupFeedbackTest() {
        loop.addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            if (async::active_tasks() != 0) async::heartbit();
        });
    }
    // Runs before the members are destroyed, so a task left in the list can't outlive the server
    // and the loop.
    ~PopupFeedbackTest() override { async::force_clear(); }

    // Schedules the task as the survey popup does; true once its completion ran (counted).
    bool post(std::shared_ptr<Tools::TaskFeedback> task, int& completions) {
        // Attached before the task is queued, so a completion can't come before the counter is in
        // place.
        async::completionCallback(task, [&completions] { ++completions; });
        async::add_task(task);
        // The wait looks at the counter and not at is_done(), so a task that finishes without
        // calling back does not count as completed.
        return cvn::testing::pumpUntil(loop, [&] {
            loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
            return completions != 0;
        });
    }
    std::string base() const { return server.url(""); }

    cvn::mainloop::TestMainLoop loop;
    HttpTestServer server{[](const cvn::testing::HttpRequest&) { return HttpResponse::ok("{}", "application/json"); }};
};

// The quotes and the backslash need JSON escapes, the comment holds non-ASCII letters, and thumb
// says up although the test sends this form as negative.
Meeting::Feedback pageForm() {
    Meeting::Feedback f;
    f.data.thumb = "up";
    f.data.missing_features = "say \"hi\" \\ to me";
    f.data.additional_comment = "Grüße, 日本";
    f.data.issue_audio_not_hear_others = true;
    f.data.issue_video_poor_quality = true;
    f.conferenceNumber = 7001;
    f.callNumber = 42;
    return f;
}

TEST_F(PopupFeedbackTest, PostsTheAnswersAsJsonToTheCallsPoll) {
    struct Case {
        const char* name;
        Meeting::Feedback feedback;
        bool positive;
        const char* path;
        const char* thumb;
    };
    Meeting::Feedback zeros;
    // The positive flag given to the task sets thumb and overrides the form: the second row's up
    // goes out as down. Identifiers of 0 are not treated as missing and still give a path with
    // /conferences/0/calls/0.
    const Case cases[] = {
        {"positive, identifiers 0", zeros, true, "/api/v4/conferences/0/calls/0/user_polls", "up"},
        {"negative form whose thumb said up", pageForm(), false, "/api/v4/conferences/7001/calls/42/user_polls",
         "down"},
    };
    // The server keeps the requests of earlier rows, so the expected count grows: 1 after the
    // first row, 2 after the second.
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int completions = 0;
        ASSERT_TRUE(post(std::make_shared<Tools::TaskFeedback>(c.feedback, c.positive, base()), completions));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), ++seen);
        const auto& request = requests.back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.path);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.headerCount("Authorization"), 0u);
        rapidjson::Document body;
        body.Parse(request.body.c_str(), request.body.size());
        ASSERT_FALSE(body.HasParseError()) << request.body;
        // The keys in the record's order, texts and flags as the page gave them.
        const char* keys[] = {"thumb",
                              "missing_features",
                              "additional_comment",
                              "issue_audio_not_hear_me",
                              "issue_audio_not_hear_others",
                              "issue_audio_poor_quality",
                              "issue_video_not_see_me",
                              "issue_video_not_see_others",
                              "issue_video_poor_quality"};
        // The count and the loop by index together fix the order of the keys and rule out extra
        // ones, which reading by name alone would miss.
        ASSERT_EQ(body.MemberCount(), 9u);
        for (rapidjson::SizeType i = 0; i < body.MemberCount(); ++i) {
            EXPECT_STREQ((body.MemberBegin() + i)->name.GetString(), keys[i]);
        }
        EXPECT_STREQ(body["thumb"].GetString(), c.thumb);
        EXPECT_EQ(body["missing_features"].GetString(), c.feedback.data.missing_features);
        EXPECT_EQ(body["additional_comment"].GetString(), c.feedback.data.additional_comment);
        EXPECT_EQ(body["issue_audio_not_hear_others"].GetBool(), c.feedback.data.issue_audio_not_hear_others);
        EXPECT_EQ(body["issue_video_poor_quality"].GetBool(), c.feedback.data.issue_video_poor_quality);
        // Set in neither form, so an unset flag must still arrive, as an explicit false.
        EXPECT_FALSE(body["issue_audio_not_hear_me"].GetBool());
    }
    // Non-ASCII letters travel as UTF-8 bytes, not as escapes.
    EXPECT_NE(server.requests().back().body.find("Grüße, 日本"), std::string::npos);
}

TEST_F(PopupFeedbackTest, AFailedPostFinishesOnceAsASuccessfulOneDoes) {
    struct Case {
        const char* name;
        std::string base;
    };
    // Starts from a normal answer and changes the status, so this failure comes as a complete HTTP
    // response with a body.
    HttpTestServer error([](const cvn::testing::HttpRequest&) {
        HttpResponse r = HttpResponse::ok("broken");
        r.status = 500;
        return r;
    });
    // The two failures differ in kind: an answer with status 500, and a connection that is
    // refused, so that there is no answer at all.
    const Case cases[] = {
        {"server error", error.url("")},
        {"nobody listening", "http://127.0.0.1:" + std::to_string(cvn::testing::FakeRestService::refusedPort())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int completions = 0;
        auto task = std::make_shared<Tools::TaskFeedback>(Meeting::Feedback(), true, c.base);
        ASSERT_TRUE(post(task, completions));
        EXPECT_TRUE(task->is_done());
        // Five more beats give a repeated callback the chance to show; without them the count
        // would be read right after the first one.
        for (int i = 0; i < 5; ++i) loop.advance(cvn::mainloop::kSchedulerBeatPeriod);
        EXPECT_EQ(completions, 1);
    }
}

}  // namespace popup_feedback_test
