/*
 * Runs the bubble controller against a fake lobby and fake audio, a real video-call controller
 * and, in most tests, a session with a fake conference server. Each test creates the bubble
 * through start or makeBubble, fires meetingStarted so that it connects to the other controllers,
 * then changes one input at a time and reads the state back. The events counter holds the
 * announcements, and tests compare it with a value saved just before the step they check.
 */
#include "Meeting/InMeetingBubble/InMeetingBubbleController.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/AttendeesQuery.h"
#include "Meeting/Attendee/ConferenceLobbyController.h"
#include "Meeting/Video/VideoCallController.h"
#include "WebAPI/Data/WebData.h"

#include "RealSessionFixture.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace in_meeting_bubble_controller_test {

using Bubble = Meeting::InMeetingBubbleController;
using Type = Bubble::BubbleType;
using Act = Bubble::BubbleAction;
using VideoState = Meeting::VideoCallController::State;
using namespace std::chrono_literals;

class InMeetingBubbleControllerTest : public cvn::testing::RealSessionTest {
protected:
    // The fakes are put in place before any bubble exists, because startup looks up the lobby and
    // the first meeting start looks up audio and video.
    void SetUp() override {
        RealSessionTest::SetUp();
        lobby = std::make_shared<cvn::testing::FakeLobby>(log);
        controller->lobby = lobby;
        audio = std::make_shared<cvn::testing::FakeAudioController>(log);
        conference->audio = audio;
        videoCall = std::make_shared<Meeting::VideoCallController>();
        conference->videoCall = videoCall;
    }
    void TearDown() override {
        // Without shutdown the attendee-manager slots would keep the bubble alive after the reset
        // below. The pointer is null when a test has already torn its bubble down.
        if (bubble) bubble->shutdown();
        announced.disconnect();
        bubble.reset();
        conference->lobby.reset();
        RealSessionTest::TearDown();
    }

    // Joins as host or participant, with the attendees the bridge has, and starts the model and the bubbles.
    void start(bool host, bool password, bool lobbyShown) {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(join(host));
        manager = startAttendees(cvn::testing::FakeConferenceServer::Options().firstConnectionId);
        makeBubble(host, password, lobbyShown);
    }
    // The bubbles alone, without a session or an attendee model.
    void makeBubble(bool host, bool password, bool lobbyShown) {
        auto plan = std::make_shared<web::Subscription>();
        if (password) plan->resource_password_scope = {"meeting"};
        // Written straight to the field, without a signal, so startup reads it as the starting
        // visibility. Later changes go through setShown.
        lobby->shown = lobbyShown;
        bubble = std::make_shared<Bubble>();
        // Connected before startup so that an announcement made there would be counted too.
        announced = bubble->stateChanged.connect([this] { ++events; });
        bubble->startup(host, plan);
    }
    void meetingStarted() {
        controller->meetingStatus(true);
        beat();
    }
    void setAudio(bool call, bool muted, bool strict, int32_t qa) {
        // The order is call started, muted, muted strictly, Q&A state. The view is replaced before
        // the signal fires, since the handler reads it back at once.
        audio->view = {call, muted, strict, qa};
        audio->stateChanged();
    }
    // Moves in steps of 120 ms and rounds up: 3 s is exactly 25 steps, while 8 s takes 67 steps,
    // or 8040 ms.
    void runFor(std::chrono::milliseconds total) {
        for (auto done = 0ms; done < total; done += 120ms) advance(120ms);
    }
    const Bubble::State& state() const { return bubble->getState(); }

    std::shared_ptr<cvn::testing::FakeLobby> lobby;
    std::shared_ptr<cvn::testing::FakeAudioController> audio;
    std::shared_ptr<Meeting::VideoCallController> videoCall;
    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    std::shared_ptr<Bubble> bubble;
    boost::signals2::connection announced;
    int events = 0;
};

TEST_F(InMeetingBubbleControllerTest, SecurityCodeBubbleShowsOnceForTenSecondsAfterTheLobbyFirstHides) {
    start(true, true, true);
    meetingStarted();
    EXPECT_FALSE(state().securityCodeBubbleShown);
    const int before = events;
    lobby->setShown(false);
    EXPECT_TRUE(state().securityCodeBubbleShown);
    // Hiding the lobby ends the audio bubble and shows this one, yet gives a single announcement.
    EXPECT_EQ(events, before + 1);
    // 82 steps of 120 ms, still short of the 10000 ms limit.
    runFor(9840ms);
    EXPECT_TRUE(state().securityCodeBubbleShown);
    // Three more steps bring the total to 10200 ms, past the limit, so the timer has fired and
    // announced once.
    runFor(360ms);
    EXPECT_FALSE(state().securityCodeBubbleShown);
    EXPECT_EQ(events, before + 2);
    // Once over, it never comes back.
    lobby->setShown(true);
    lobby->setShown(false);
    EXPECT_FALSE(state().securityCodeBubbleShown);
}

TEST_F(InMeetingBubbleControllerTest, ClosingTheSecurityCodeBubbleHidesItAndCancelsItsTimer) {
    start(true, true, true);
    meetingStarted();
    lobby->setShown(false);
    ASSERT_TRUE(state().securityCodeBubbleShown);
    runFor(3s);
    const int before = events;
    bubble->action(Type::SecurityCode, Act::Close);
    EXPECT_FALSE(state().securityCodeBubbleShown);
    EXPECT_EQ(events, before + 1);
    // With the 3 s before the close this makes 11040 ms. A timer still running would have fired by
    // now and raised the count if it announced again.
    runFor(8s);
    EXPECT_EQ(events, before + 1);
    // The timer's job is gone and with it its hold on the controller.
    for (int i = 0; i < 3; ++i) beat();
    // The 1 is the test's own pointer. A higher count would mean that the cancelled job still
    // holds the bubble.
    EXPECT_EQ(bubble.use_count(), 1 + 2);  // the two attendee-manager slots until shutdown
}

TEST_F(InMeetingBubbleControllerTest, SecurityCodeBubbleNeedsAHostAPasswordAndALobbyThatHidesFirst) {
    struct Case {
        const char* what;
        bool host;
        bool password;
        bool lobbyShownAtStart;
    };
    // Each row breaks a single condition and keeps the other two, so a row that fails points at
    // the condition that is not respected.
    const Case cases[] = {{"participant", false, true, true},
                          {"no password", true, false, true},
                          {"the lobby shows first", true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeBubble(c.host, c.password, c.lobbyShownAtStart);
        meetingStarted();
        // Rows that start with the lobby shown go hide, show, hide. The last row goes show, hide,
        // and its final hide repeats the current value and is ignored; there the first show has
        // already ended the hint.
        lobby->setShown(!c.lobbyShownAtStart);
        lobby->setShown(c.lobbyShownAtStart);
        lobby->setShown(false);
        EXPECT_FALSE(state().securityCodeBubbleShown);
        // TearDown handles one bubble only, so each round shuts its own down before the next is
        // made.
        bubble->shutdown();
        announced.disconnect();
        bubble.reset();
    }
}

TEST_F(InMeetingBubbleControllerTest, MuteHintShowsInTheLobbyAndNeverAfterItHid) {
    // Set without a signal before the start, so the hint can only come from the snapshot taken
    // when the meeting starts.
    audio->view = {true, true, false, 0};
    start(false, false, true);
    meetingStarted();
    EXPECT_TRUE(state().audioBubble.muteShown);
    lobby->setShown(false);
    EXPECT_FALSE(state().audioBubble.muteShown);
    // Unmuting and muting again is the change that would raise the hint if the hidden lobby had
    // not ended it; showing the lobby again is the other way in.
    setAudio(true, false, false, 0);
    setAudio(true, true, false, 0);
    lobby->setShown(true);
    EXPECT_FALSE(state().audioBubble.muteShown);
}

// The lobby stays on screen throughout, so it is the close and not a hiding lobby that ends the
// hint here.
TEST_F(InMeetingBubbleControllerTest, MuteHintFollowsTheAudioStateUntilClosed) {
    start(false, false, true);
    meetingStarted();
    EXPECT_FALSE(state().audioBubble.muteShown);
    // Strictly muted by the host gives no hint; muted by choice does, and unmuting keeps it.
    setAudio(true, true, true, 0);
    EXPECT_FALSE(state().audioBubble.muteShown);
    setAudio(true, true, false, 0);
    EXPECT_TRUE(state().audioBubble.muteShown);
    setAudio(true, false, false, 0);
    EXPECT_TRUE(state().audioBubble.muteShown);
    bubble->action(Type::Audio, Act::Close);
    EXPECT_FALSE(state().audioBubble.muteShown);
    // The unmute above means this is a real change from unmuted to muted, not a repeat, and still
    // nothing shows.
    setAudio(true, true, false, 0);
    EXPECT_FALSE(state().audioBubble.muteShown);
}

TEST_F(InMeetingBubbleControllerTest, VideoHintNeedsOthersOnVideoAndTheOwnVideoAllowedAndOff) {
    server.addAttendee({905, "Ann", "Speaker", "audio,video:p"});
    server.addAttendee({907, "Bob", "Speaker", "audio,video:p"});
    VideoState video;
    video.disabledReason = VideoState::DisabledReason::ByHost;
    videoCall->setStateForTesting(video);
    start(false, false, true);
    // The presenters have to be in the model before the meeting starts, because the bubble takes
    // its first count at that moment. From here on only the user's own video decides.
    ASSERT_TRUE(pumpUntil([&] { return manager->getVideoPresentersCount() == 2; }));
    meetingStarted();
    EXPECT_FALSE(state().audioBubble.videoShown);

    struct Step {
        VideoState::DisabledReason reason;
        bool selfVideo;
        bool shown;
    };
    // Shown rows and hidden rows alternate, so each step has to flip the hint. The second is
    // hidden because the own video runs, the fourth because the reason does not allow video.
    const Step steps[] = {{VideoState::DisabledReason::ByUser, false, true},
                          {VideoState::DisabledReason::None, true, false},
                          {VideoState::DisabledReason::NoDevice, false, true},
                          {VideoState::DisabledReason::ByAdministrator, false, false}};
    for (const auto& s : steps) {
        SCOPED_TRACE(static_cast<int>(s.reason));
        video.disabledReason = s.reason;
        video.selfVideoStarted = s.selfVideo;
        videoCall->setStateForTesting(video);
        EXPECT_EQ(state().audioBubble.videoShown, s.shown);
    }
    // Brings the hint back after the last row hid it; otherwise the check after the lobby hides
    // would hold without proving anything.
    video.disabledReason = VideoState::DisabledReason::ByUser;
    video.selfVideoStarted = false;
    videoCall->setStateForTesting(video);
    ASSERT_TRUE(state().audioBubble.videoShown);
    lobby->setShown(false);
    EXPECT_FALSE(state().audioBubble.videoShown);
}

TEST_F(InMeetingBubbleControllerTest, QAHintFollowsQAJustSwitchedOnDuringACall) {
    start(false, false, false);
    meetingStarted();
    struct Step {
        const char* what;
        std::function<void()> act;
        bool shown;
    };
    // The steps build on each other and cannot be reordered. After the close, the Q&A state is
    // still 1, so any audio change shows the hint again; going from 1 to 2 ends it, and only a
    // return to 0 followed by 1 starts a new one.
    const std::vector<Step> steps = {
        {"switched on without a call", [&] { setAudio(false, false, false, 1); }, false},
        {"the call starts", [&] { setAudio(true, false, false, 1); }, true},
        {"closed", [&] { bubble->action(Type::QA, Act::Close); }, false},
        {"another audio change", [&] { setAudio(true, true, false, 1); }, true},
        {"enabled to active", [&] { setAudio(true, true, false, 2); }, false},
        {"off", [&] { setAudio(true, true, false, 0); }, false},
        {"on again", [&] { setAudio(true, true, false, 1); }, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(state().qaBubbleShown, s.shown);
    }
}

TEST_F(InMeetingBubbleControllerTest, WaitingListBubbleNamesWhoWaitsForAHost) {
    server.addAttendee({901, "Ann", "Speaker", "audio", "5550100", true});
    server.addAttendee({902, "Bob", "Speaker", "audio", "5550100", true});
    server.addAttendee({903, "Cy", "Speaker", "audio", "5550100", true});
    conference->lobby =
        std::make_shared<Meeting::Attendee::ConferenceLobbyController>(nullptr, true, rz::types::LobbyMode::Wait);
    // Without this flag checkWaitingList leaves the set empty even for a host.
    conference->lobby->waitingListHost = true;
    start(true, false, false);
    // All three must have reached the attendee model before the start, as the first message is
    // built from what the model holds then.
    ASSERT_TRUE(pumpUntil([&] { return Meeting::Attendee::AttendeesQuery::getInLobbyAttendees().size() == 3; }));
    meetingStarted();
    EXPECT_TRUE(state().waitingListBubbleShown);
    EXPECT_EQ(state().waitingListBubbleMessage, "Ann, Bob, Cy are waiting in the Meeting lobby.");

    for (uint32_t id = 904; id <= 907; ++id) server.addAttendee({id, "Guest", "Speaker", "audio", "5550100", true});
    ASSERT_TRUE(pumpUntil([&] { return Meeting::Attendee::AttendeesQuery::getInLobbyAttendees().size() == 7; }));
    // Fired by hand so that the bubble rereads the list at this point. Three named people and four
    // guests make the 7 in the message, which now gives a number instead of names.
    manager->countChanged();
    EXPECT_EQ(state().waitingListBubbleMessage, "7 attendees are waiting in the Meeting lobby.");

    // A press opens the attendee list and leaves the bubble; a close hides it.
    bubble->action(Type::WaitingList, Act::Press);
    EXPECT_EQ(controller->attendeeListToggles, (std::vector<std::optional<bool>>{true}));
    EXPECT_TRUE(state().waitingListBubbleShown);
    bubble->action(Type::WaitingList, Act::Close);
    EXPECT_FALSE(state().waitingListBubbleShown);

    // Admits six of the seven and leaves 901 waiting.
    for (uint32_t id = 902; id <= 907; ++id) ASSERT_TRUE(server.admitFromLobby(id));
    ASSERT_TRUE(pumpUntil([&] { return Meeting::Attendee::AttendeesQuery::getInLobbyAttendees().size() == 1; }));
    conference->lobby->changed();
    // The bubble was closed above and returns because the set of waiting people has changed.
    EXPECT_TRUE(state().waitingListBubbleShown);
    EXPECT_EQ(state().waitingListBubbleMessage, "Ann is waiting in the Meeting lobby.");
    // The pre-join lobby on screen hides it.
    lobby->setShown(true);
    EXPECT_FALSE(state().waitingListBubbleShown);
}

TEST_F(InMeetingBubbleControllerTest, AParticipantNeverSeesTheWaitingList) {
    server.addAttendee({901, "Ann", "Speaker", "audio", "5550100", true});
    conference->lobby =
        std::make_shared<Meeting::Attendee::ConferenceLobbyController>(nullptr, false, rz::types::LobbyMode::Wait);
    // The list is enabled and someone waits, so the missing host role is all that keeps the bubble
    // away.
    conference->lobby->waitingListHost = true;
    start(false, false, false);
    ASSERT_TRUE(pumpUntil([&] { return Meeting::Attendee::AttendeesQuery::getInLobbyAttendees().size() == 1; }));
    meetingStarted();
    manager->countChanged();
    conference->lobby->changed();
    EXPECT_FALSE(state().waitingListBubbleShown);
    // The check for the host role returns before any text is built, so the message was never
    // filled.
    EXPECT_TRUE(state().waitingListBubbleMessage.empty());
}

TEST_F(InMeetingBubbleControllerTest, OtherPairsDoNothing) {
    start(true, true, true);
    meetingStarted();
    const int before = events;
    const std::pair<Type, Act> pairs[] = {{Type::Audio, Act::Press},        {Type::QA, Act::Press},
                                          {Type::SecurityCode, Act::Press}, {Type::Audio, Act::AdditionalPress},
                                          {Type::UploadStatus, Act::Close}, {Type::None, Act::Close},
                                          {Type::WaitingList, Act::None}};
    for (const auto& [type, act] : pairs) bubble->action(type, act);
    // The count shows that no pair announced anything. The empty toggle list below also covers the
    // waiting-list pair, whose Press would have opened the attendee list.
    EXPECT_EQ(events, before);
    EXPECT_TRUE(controller->attendeeListToggles.empty());
}

}  // namespace in_meeting_bubble_controller_test
