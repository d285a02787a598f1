/*
 * Drives the recording controller through a real session against a fake bridge and checks its
 * state, its change signals, the commands sent and the messages shown. The fixture's service
 * callbacks append to one list, so the order of analytics and notifications is checked along with
 * their text. Bridge answers arrive only while the main loop is pumped, which lets a test look at
 * the pending state first and then wait for the outcome.
 */
#include "Meeting/Recording/RecordingController.h"

#include "Composition/Composition.h"
#include "WebAPI/Data/WebData.h"

#include "RealSessionFixture.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_testing/app/FakeAccount.h"

#include <memory>
#include <string>
#include <vector>

namespace recording_controller_test {

// A host's recording at the fake bridge through the real session; what the user is shown and what the analytics
// count are written, in order, to `shown`.
class RecordingControllerTest : public cvn::testing::RealSessionTest {
protected:
    // The change counter is connected after construction, so it counts only what happens to a
    // finished controller. The callbacks write into the fixture, which has to outlive the
    // controller.
    std::shared_ptr<Meeting::RecordingController> make() {
        Meeting::RecordingController::Services s;
        s.notify = [this](const std::string& text) { shown.push_back("notify [" + text + "]"); };
        s.okBox = [this](const std::string& title, const std::string& text) {
            shown.push_back("box [" + title + "] [" + text + "]");
        };
        s.trackInMeeting = [this](const std::string& action, const std::string& label, const std::string& value) {
            shown.push_back("track " + action + " [" + label + "] [" + value + "]");
        };
        auto c = std::make_shared<Meeting::RecordingController>(std::move(s));
        c->stateChanged.connect([this] { ++changes; });
        return c;
    }

    // The user hosts the meeting on the own account's plan: the conference's plan is the account's, and the
    // attendee manager follows the session with the user's own attendee in it.
    void hostOnOwnAccount() {
        // One plan object serves both the conference and the account, which satisfies the
        // ownership half of the controller's host check. The moderator half is met once the
        // attendee manager has caught up with the session, hence the wait below.
        auto plan = std::make_shared<web::Subscription>();
        plan->id = "plan-1";
        conference->subscription = plan;
        account = std::make_shared<cvn::testing::FakeAccount>(log);
        account->subscription = plan;
        Application::setAccount(account);
        startAttendees(server.connectionId());
        ASSERT_TRUE(pumpUntil([this] {
            const auto self = conference->attendeeManager->getSelf();
            return self && self->getExtraRole() == rz::types::CallRole::Moderator;
        })) << "the user is not the meeting's moderator";
    }

    // The RECORDING commands the bridge got.
    std::vector<std::string> recordingCommands() const {
        // Each matching line is reduced to its first and last words: "RECORDING 5 True" would
        // become "RECORDING True". The prefix test includes the space, so a longer command name
        // that merely begins with RECORDING is not counted.
        std::vector<std::string> out;
        for (const auto& line : server.clientLines())
            if (line.rfind("RECORDING ", 0) == 0)
                out.push_back(line.substr(0, line.find(' ')) + line.substr(line.rfind(' ')));
        return out;
    }

    std::vector<std::string> shown;
    int changes = 0;
    std::shared_ptr<cvn::testing::FakeAccount> account;
};

// Walks one full cycle, off to on to off, with the user as host on the own plan.
TEST_F(RecordingControllerTest, ToggleStartsAndStopsAtTheBridgeAndASecondToggleWhilePendingIsIgnored) {
    ASSERT_TRUE(join());
    hostOnOwnAccount();
    const auto controller = make();
    EXPECT_TRUE(controller->getState().allowed);
    EXPECT_FALSE(controller->getState().on);

    // The second toggle comes before the main loop could deliver any answer.
    controller->toggleRecording();
    EXPECT_TRUE(controller->getState().progress);
    EXPECT_EQ(changes, 1);
    controller->toggleRecording();
    // The ignored toggle neither signals a change nor, as the command list below shows, reaches
    // the bridge: a single "RECORDING True" is there.
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(pumpUntil([&] { return controller->getState().on; }));
    EXPECT_FALSE(controller->getState().progress);
    EXPECT_EQ(recordingCommands(), (std::vector<std::string>{"RECORDING True"}))
        << ::testing::PrintToString(server.clientLines());
    // The analytics entry comes first because the started handler tracks before it notifies.
    EXPECT_EQ(shown, (std::vector<std::string>{"track record_on [] []", "notify [Recording has started]"}));
    EXPECT_EQ(controller->getRecordingConferenceId(), cvn::testing::FakeConferenceServer::Options().conferenceId);
    EXPECT_TRUE(log.contains(Log::EVT, "[recording] Recording started: 31337"));

    shown.clear();
    controller->toggleRecording();
    ASSERT_TRUE(pumpUntil([&] { return !controller->getState().on; }));
    EXPECT_FALSE(controller->getState().progress);
    EXPECT_EQ(recordingCommands(), (std::vector<std::string>{"RECORDING True", "RECORDING False"}));
    // Stopping adds no "track" entry; only a start is counted.
    EXPECT_EQ(shown, (std::vector<std::string>{"notify [Recording has stopped]"}));
}

// No toggle is made here, so progress is false when the notice arrives and no analytics entry is
// written. The notification is still shown, since it does not depend on who started the recording.
TEST_F(RecordingControllerTest, AnotherHostsRecordingIsShownAndKeepsNoId) {
    ASSERT_TRUE(join(false));
    const auto controller = make();
    server.send("NOTIFY-RECORDING True 31337 99");
    ASSERT_TRUE(pumpUntil([&] { return controller->getState().on; }));
    EXPECT_EQ(shown, (std::vector<std::string>{"notify [Recording has started]"}));
    // hostOnOwnAccount was not called, so the host check fails and the 31337 from the notice is
    // not kept.
    EXPECT_EQ(controller->getRecordingConferenceId(), 0u);
    EXPECT_GE(changes, 1);
}

TEST_F(RecordingControllerTest, StartKeepsTheIdLaterAndOnlyForAHostOnTheOwnAccount) {
    ASSERT_TRUE(join());
    hostOnOwnAccount();
    const auto own = conference->subscription;
    auto other = std::make_shared<web::Subscription>();
    other->id = "plan-2";
    struct Case {
        const char* name;
        std::shared_ptr<web::Subscription> accountPlan;
        uint32_t id;
        bool kept;
    };
    // The ids differ from row to row because the log is shared by all cases: a line written for 77
    // must not satisfy the check for 78.
    const Case cases[] = {
        {"no id", own, 0, false},
        {"host on the own account", own, 77, true},
        {"host under another account's plan", other, 78, false},
        {"signed out", nullptr, 79, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the account's plan changes. The conference stays on "plan-1" and the user stays
        // moderator, so the result depends on plan ownership alone, or on the zero id in the first
        // row.
        account->subscription = c.accountPlan;
        // A new controller for each row starts with id 0; otherwise the 77 kept in the second row
        // would still be there in the third.
        const auto controller = make();
        controller->start(c.id);
        // start() only posts a task, so even an id that will be accepted is not visible until
        // beat() runs the loop.
        EXPECT_EQ(controller->getRecordingConferenceId(), 0u) << "kept before the main loop ran";
        beat();
        EXPECT_EQ(controller->getRecordingConferenceId(), c.kept ? c.id : 0u);
        EXPECT_EQ(log.contains(Log::EVT, "[recording] Recording started: " + std::to_string(c.id)), c.kept);
    }
}

// One controller goes through all the rows, so its recording state carries over from one to the
// next and is adjusted at the top of the loop.
TEST_F(RecordingControllerTest, FailuresShowTheirNoticeAndNeverAnEmptyOne) {
    ASSERT_TRUE(join());
    const auto controller = make();
    const std::string disabledBox =
        "box [Recording was not started] [Recording could not be started because it is disabled for this account. "
        "Please contact account owner for assistance]";
    const std::string storageFull =
        "notify [Recording could not be started because your recording storage is full. Please upgrade your "
        "storage and/or delete old recordings]";
    const std::string almostFull =
        "notify [Your recording storage is almost full. Please consider upgrading and/or deleting old recordings]";
    struct Case {
        const char* name;
        // A toggle answered with this code and text, or, without a code, this notice from the bridge.
        int code;
        const char* text;
        const char* notice;
        bool recording;  // the meeting is being recorded before
        std::vector<std::string> shown;
        // What the warning line says instead when nothing is shown.
        const char* unshown;
    };
    // Rows with a code of 0 or more go through a toggle and its refusal; rows with -1 send a
    // notice without any toggle. The unshown texts differ between rows, so a log line from an
    // earlier row cannot pass for a later one.
    const Case cases[] = {
        {"start refused for the account", 1, "", nullptr, false, {disabledBox}, nullptr},
        {"start failed with code 2", 2, "Busy", nullptr, false, {}, "code=2 text=\"Busy\""},
        {"start failed with code 3 and another text", 3, "Other", nullptr, false, {}, "code=3 text=\"Other\""},
        {"quota exhausted",
         -1,
         nullptr,
         "NOTIFY-RECORDING-FAILURE \"Disk space quota is exhausted\"",
         false,
         {storageFull},
         nullptr},
        {"another failure",
         -1,
         nullptr,
         "NOTIFY-RECORDING-FAILURE \"Something else\"",
         false,
         {},
         "code=3 text=\"Something else\""},
        {"low storage",
         -1,
         nullptr,
         "NOTIFY-RECORDING-WARNING \"Warning, available storage space size is too low\"",
         false,
         {almostFull},
         nullptr},
        {"another warning",
         -1,
         nullptr,
         "NOTIFY-RECORDING-WARNING \"Something else\"",
         false,
         {},
         "code=0 text=\"Something else\""},
        {"stop failed without a reason", 5, "", nullptr, true, {"notify [Recording could not be stopped]"}, nullptr},
        {"stop failed with a reason", 5, "Not now", nullptr, true, {"notify [Not now]"}, nullptr},
    };
    const std::string self = std::to_string(server.connectionId());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the controller to the row's starting state through a bridge notice, and only when
        // it differs. The first "stop failed" row switches recording on; the second finds it on
        // already, as a failed stop leaves it running.
        if (c.recording != controller->getState().on) {
            server.send(std::string("NOTIFY-RECORDING ") + (c.recording ? "True" : "False") + " 31337 " + self);
            ASSERT_TRUE(pumpUntil([&] { return controller->getState().on == c.recording; }));
        }
        // Cleared after the switch above, which itself shows "Recording has started".
        shown.clear();
        const int before = changes;
        const std::string unshown = c.unshown ? std::string("[recording] failure not shown ") + c.unshown : "";
        // A row is finished when something was shown or its warning line was logged. The emptiness
        // test keeps an empty search text from counting as a logged line.
        const auto handled = [&] { return !shown.empty() || (!unshown.empty() && log.contains(Log::WRN, unshown)); };
        if (c.code >= 0) {
            server.setResponseCode("RECORDING", c.code);
            server.setResponseText("RECORDING", c.text);
            controller->toggleRecording();
            // Waits for both conditions, because a failed answer clears the pending mark and
            // produces its message as separate steps.
            ASSERT_TRUE(pumpUntil([&] { return !controller->getState().progress && handled(); }));
            // A refused start ends with recording off and a refused stop with recording on, which
            // in both cases is the state before the toggle.
            EXPECT_EQ(controller->getState().on, c.recording);
            // One change comes from the toggle becoming pending and one from the failed answer.
            EXPECT_EQ(changes, before + 2);
        } else {
            server.send(c.notice);
            ASSERT_TRUE(pumpUntil(handled));
            // Warnings and failure notices only inform the user; the recording state is untouched,
            // so no change is signalled.
            EXPECT_EQ(changes, before);
        }
        // For rows that only log, the expected list is empty, which proves that no blank
        // notification or box was produced.
        EXPECT_EQ(shown, c.shown);
    }
    // The last row leaves the bridge answering RECORDING with code 5 and "Not now"; these calls
    // replace that answer.
    server.setResponseCode("RECORDING", 0);
    server.setResponseText("RECORDING", "");
}

}  // namespace recording_controller_test
