/*
 * Drives the audio controller against fakes of the session, meeting, lobby and attendees, and
 * checks the calls in one shared log, the controller's state, and the number of change signals and
 * page events. A test prepares the fakes, builds the controller with start(), then acts on it or
 * plays an event of the session. Requests only go out to the fakes; the answer has to be played by
 * the test, with deliver() for the call and selfChanged() for the line. Tables of cases build a
 * fresh controller for each row.
 */
#include "Meeting/Audio/AudioController.h"

#include "Composition/Composition.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Audio/SessionStateSummary.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Notifications/Center/Notification.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeAudioSession.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Meeting::AudioController;
using Mode = AudioController::State::Mode;
using QA = AudioController::State::QAState;
using Soft = AudioController::State::SoftMute;
// What the session's notifications report of the local line, question and room.
struct Flags {
    // The line's state now, whoever caused it. Set without muteSelf it reads as a mute by the
    // host, which is what HostMutesAreToldOnce relies on.
    bool muteActual = false;
    bool muteSelf = false;
    bool muteStrict = false;
    bool qaTalk = false;
    bool qaRequest = false;
    // Below 1 is the main meeting; the tests use 2 and 3 for breakout rooms.
    int32_t room = -1;
    uint32_t mediaFlags = 0;
};

// Carried by both the self attendee and the fake session, so the controller finds the same local
// attendee through either.
const rz::types::SessionId kSelf{7};
const rz::types::SessionId kPhoneLeg{8};

// The base of the tests here. The fakes live as long as the fixture, while a test may build and
// drop several controllers on top of them, so whatever a row of a table changes in a fake is still
// there for the next row unless that row sets it again.
class AudioControllerTest : public ::testing::Test {
protected:
    AudioControllerTest() {
        registry.set(&Application::Registry::uiHost, host);
        conference->screenSharing = std::make_shared<cvn::testing::FakeScreenSharingController>(log);
        conference->screenSharing->soundSharing = std::make_shared<cvn::testing::FakeSoundSharingController>();
        conference->subscription = std::make_shared<web::Subscription>();
        // With the tones on, the controller does not mute the line by itself when the meeting
        // becomes active. The automatic mute has its own test, which turns them off.
        conference->subscription->audio_attrs.entry_and_exit_tone = "on";
        meeting->conference = conference;
        meeting->lobby = lobby;
        attendees->self = cvn::testing::makeConferenceAttendee(kSelf);
        session->selfId = kSelf;
    }
    ~AudioControllerTest() override {
        // The controller goes first, while the registry still holds the fake host and the
        // fixture's members that its callbacks read are still alive.
        controller.reset();
        registry.restore();
    }

    // The callbacks capture the fixture and read its fields each time they are called, so a test
    // can change sessionPresent, micGranted or tempUnmute after start() and the next question gets
    // the new answer. A controller built from this must not outlive the fixture.
    AudioController::Env env() {
        AudioController::Env e;
        e.session = [this] { return sessionPresent ? session : nullptr; };
        e.meetingController = [this] { return meeting; };
        e.lobby = [this] { return lobby; };
        e.attendeeManager = [this] { return attendees; };
        e.dialoutProgress = [this] { return dialoutProgress; };
        e.connectDialoutChanged = [this](std::function<void()> slot) { return dialoutChanged.connect(slot); };
        e.microphonePermission = [this] {
            // Counted apart from the log, because the log alone cannot tell one question from
            // several in a row.
            ++permissionAsks;
            log.record("permission.microphone");
            return micGranted;
        };
        e.temporaryUnmuteEnabled = [this] { return tempUnmute; };
        e.trackEnterMeeting = [this](const std::string& action, const std::string& label) {
            // The label is appended bare, whereas the in-meeting line below puts quotes around its
            // label and value; the expected texts have to follow each form.
            log.record("analytics.enter " + action + " " + label);
        };
        e.trackInMeeting = [this](const std::string& action, const std::string& label, const std::string& value) {
            log.record("analytics.in " + action + " '" + label + "' '" + value + "'");
        };
        e.showNotification = [this](Notifications::Notification&& n) {
            log.record("notification " + std::to_string(n.action) + " '" + n.title + "' " + n.text);
        };
        e.applyDevices = [this] { log.record("devices.applyDevices"); };
        e.applyCustomVolume = [this] { log.record("devices.applyCustomVolume"); };
        e.events = &events;
        return e;
    }

    // Builds the controller and lets the meeting report itself active.
    void start(uint32_t mediaFlags = 0) {
        // A value of 0x1 stands for a meeting joined with computer audio, so the controller begins
        // with the call started; with 0 it begins without one.
        controller = AudioController::create(mediaFlags, env());
        meeting->meetingStatus(true);
        calls();  // what the start did is not what the test looks at
        changes = 0;
        host->events.clear();
        // Connected last, so changes made while starting are not counted. The assignment also
        // drops the connection to the controller of an earlier start().
        connection = controller->connectStateChanged([this] { ++changes; });
    }

    // The calls recorded since the last look; the pages' events are counted apart.
    std::vector<std::string> calls() {
        auto all = log.calls();
        std::vector<std::string> fresh;
        // With 5 entries in the log and seen at 3, entries 3 and 4 are looked at and seen becomes
        // 5. Page events are left out of the result but are passed over for good as well.
        for (size_t i = seen; i < all.size(); ++i)
            if (all[i].rfind("uihost.", 0) != 0) fresh.push_back(all[i]);
        seen = all.size();
        return fresh;
    }

    // Counts from start(), not from the last look as calls() does, so the expected numbers grow
    // through a test.
    size_t scriptEvents() const {
        size_t n = 0;
        for (const auto& e : host->events) n += e.first == "meeting-audio-change" ? 1 : 0;
        return n;
    }

    // The SDK's notifications arrive through the adaptors on the main thread.
    void deliver(void (Meeting::VoIPAdaptor::*fn)()) {
        (events.voip.*fn)();
        // The event reaches the controller by way of the main loop; without running it the state
        // would be checked too early.
        loop.runPending();
    }

    // As the attendee manager writes the notifications into the local attendee.
    void setSelf(const Flags& flags) {
        // Writes without telling anyone. The controller learns of the values when it reads the
        // attendee, as it does at start(), or through selfChanged().
        auto& self = *attendees->self;
        using rz::types::MutePolicy;
        // The first policy plays the user's own mute and the last argument the line's actual
        // state; the strict mute is a flag of its own, set below.
        self.setMute(flags.muteSelf ? MutePolicy::Strict : MutePolicy::None, MutePolicy::None, MutePolicy::None,
                     flags.muteActual);
        self.setMuteStrict(flags.muteStrict);
        self.setQATalk(flags.qaTalk);
        self.setQARequest(flags.qaRequest);
        self.setRoom(flags.room);
        self.setMediaFlags(flags.mediaFlags);
    }
    // The session reports a change of the local attendee.
    void selfChanged(const Flags& flags, Meeting::Attendee::ChangedReason reason) {
        // The values go in before the report, since the report names only the attendee and the
        // reason, and the controller has to find the new values in the attendee. It handles the
        // report at once, so no run of the loop is needed.
        setSelf(flags);
        attendees->attendeeChanged(kSelf, reason);
    }

    // Needs a live controller: valid only after start() and before controller.reset().
    const AudioController::State& state() const { return controller->getState(); }

    cvn::mainloop::TestMainLoop loop;
    // Stands before the fakes because they take it in their initialisers, and members are
    // initialised in the order of declaration.
    cvn::testing::CallLog log;
    Meeting::MeetingEvents events;
    std::shared_ptr<cvn::testing::FakeUIHost> host = std::make_shared<cvn::testing::FakeUIHost>(log);
    cvn::testing::ScopedRegistry registry;
    std::shared_ptr<cvn::testing::FakeMeetingController> meeting =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeConference> conference = std::make_shared<cvn::testing::FakeConference>(log);
    std::shared_ptr<cvn::testing::FakeLobby> lobby = std::make_shared<cvn::testing::FakeLobby>(log);
    std::shared_ptr<cvn::testing::FakeAttendeeManager> attendees =
        std::make_shared<cvn::testing::FakeAttendeeManager>();
    std::shared_ptr<cvn::testing::FakeAudioSession> session = std::make_shared<cvn::testing::FakeAudioSession>(log);
    boost::signals2::signal<void()> dialoutChanged;
    // Answers for the environment's callbacks. The defaults describe a session where a call can
    // start and the microphone is granted.
    bool sessionPresent = true;
    bool dialoutProgress = false;
    bool micGranted = true;
    bool tempUnmute = true;
    int permissionAsks = 0;

    std::shared_ptr<AudioController> controller;
    boost::signals2::scoped_connection connection;
    // Index of the first log entry that calls() has not passed yet.
    size_t seen = 0;
    int changes = 0;
};

using Calls = std::vector<std::string>;

// --- the computer-audio call --------------------------------------------------------------------------------------

TEST_F(AudioControllerTest, CallStartsWelcomesAndStops) {
    // No call runs at first, so the button offers the audio call; once there is one it becomes the
    // mute button, Mode::Mute.
    start();
    EXPECT_EQ(state().mode, Mode::Audio);

    controller->startAudioCall(false);
    // voip.start is only a request: the call counts as in progress until voipStarted arrives, and
    // as started only from then on.
    EXPECT_EQ(calls(), (Calls{"permission.microphone", "voip.start"}));
    EXPECT_TRUE(state().audioCallInProgress);
    EXPECT_FALSE(state().audioCallStarted);
    EXPECT_EQ(scriptEvents(), 1u);
    controller->startAudioCall(false);  // a start is under way
    // Not even the permission is asked, so the check for a pending start comes before that
    // question.
    EXPECT_EQ(calls(), Calls{});

    deliver(&Meeting::VoIPAdaptor::voipStarted);
    EXPECT_TRUE(state().audioCallStarted);
    EXPECT_FALSE(state().audioCallInProgress);
    EXPECT_TRUE(state().welcomeInProgress);
    EXPECT_EQ(state().mode, Mode::Mute);
    EXPECT_TRUE(controller->isAudioCall());
    EXPECT_EQ(calls(), Calls{"devices.applyCustomVolume"});
    EXPECT_EQ(scriptEvents(), 2u);

    deliver(&Meeting::VoIPAdaptor::voipWelcomePlayed);
    EXPECT_FALSE(state().welcomeInProgress);
    deliver(&Meeting::VoIPAdaptor::voipWelcomePlayed);  // once only
    EXPECT_EQ(scriptEvents(), 3u);

    // Set by hand, since the tests play the session's side. The controller asks the session before
    // it stops, and without an active call there it would send no voip.stop.
    session->callActive = true;
    controller->stopAudioCall();
    EXPECT_EQ(calls(), (Calls{"analytics.in disconnect_audio '' ''", "voip.stop"}));
    EXPECT_TRUE(state().audioCallInProgress);

    deliver(&Meeting::VoIPAdaptor::voipStopped);
    EXPECT_FALSE(state().audioCallStarted);
    EXPECT_FALSE(state().audioCallInProgress);
    EXPECT_EQ(state().mode, Mode::Audio);
    // Five events in all: the start request, the started call, the end of the welcome, the stop
    // request and the end of the call. The refused second start and the repeated welcome added
    // none.
    EXPECT_EQ(scriptEvents(), 5u);
}

// A failure clears the progress flag and leaves what held before the request: no call after a
// failed start, a running call after a failed stop.
TEST_F(AudioControllerTest, FailuresReturnToThePreviousState) {
    start();
    controller->startAudioCall(false);
    deliver(&Meeting::VoIPAdaptor::voipStartFailed);
    EXPECT_FALSE(state().audioCallInProgress);
    EXPECT_FALSE(state().audioCallStarted);
    EXPECT_EQ(state().mode, Mode::Audio);

    controller->startAudioCall(false);
    deliver(&Meeting::VoIPAdaptor::voipStarted);
    session->callActive = true;
    controller->stopAudioCall();
    deliver(&Meeting::VoIPAdaptor::voipStopFailed);
    EXPECT_TRUE(state().audioCallStarted);
    EXPECT_FALSE(state().audioCallInProgress);
    EXPECT_EQ(state().mode, Mode::Mute);

    // A late failure or a stop without a call changes nothing.
    const int before = changes;
    // The call is up and no request is pending, so none of the three reports has anything to
    // settle.
    deliver(&Meeting::VoIPAdaptor::voipStartFailed);
    deliver(&Meeting::VoIPAdaptor::voipStopFailed);
    deliver(&Meeting::VoIPAdaptor::voipStarted);
    EXPECT_EQ(changes, before);
}

TEST_F(AudioControllerTest, StartAndStopWhenTheSessionDisagrees) {
    start();
    // The session already has a call that the controller does not know of. The start ends after
    // the permission: no voip.start goes out and the progress flag stays off, but the pages still
    // get one event.
    session->callActive = true;
    controller->startAudioCall(false);
    EXPECT_EQ(calls(), Calls{"permission.microphone"});
    EXPECT_FALSE(state().audioCallInProgress);
    EXPECT_TRUE(log.contains(Log::INF, "[AudioController] call already started"));
    EXPECT_EQ(scriptEvents(), 1u);

    deliver(&Meeting::VoIPAdaptor::voipStarted);
    session->callActive = false;
    controller->stopAudioCall();
    // The volume call belongs to voipStarted above. The stop added neither the analytics line nor
    // voip.stop, so the session is asked before either of them.
    EXPECT_EQ(calls(), Calls{"devices.applyCustomVolume"});
    EXPECT_TRUE(log.contains(Log::FLT, "[AudioController] call already stopped"));
    EXPECT_TRUE(state().audioCallStarted);

    // Without a session both still tell the pages.
    sessionPresent = false;
    const size_t events = scriptEvents();
    controller->stopAudioCall();
    EXPECT_EQ(scriptEvents(), events + 1);
}

TEST_F(AudioControllerTest, AMeetingJoinedWithAudioStartsUp) {
    start(0x1);
    EXPECT_TRUE(state().audioCallStarted);
    EXPECT_EQ(state().mode, Mode::Mute);
    // With the call up, both forms of the start return before the permission is asked, and the
    // lobby is not shown either.
    controller->startAudioCall(false);
    controller->startAudioCall(true);
    EXPECT_EQ(calls(), Calls{});
}

TEST_F(AudioControllerTest, ConstructionAppliesDevicesAndVolumeOnlyWithACall) {
    // The logger folds a line repeated at once, so the case with more calls goes first.
    for (const uint32_t flags : {1u, 0u}) {
        SCOPED_TRACE(flags);
        // Passes over what the fixture and the previous pass recorded.
        calls();
        auto c = AudioController::create(flags, env());
        const Calls expected =
            flags ? Calls{"devices.applyDevices", "devices.applyCustomVolume"} : Calls{"devices.applyDevices"};
        // meetingStatus() is not called here, so the calls come from create() alone. With the
        // flags in the other order the log would get applyDevices twice in a row, and the second
        // pass would find its line missing.
        EXPECT_EQ(calls(), expected);
    }
}

TEST_F(AudioControllerTest, WithLobbyOnlyTheLobbyShows) {
    start();
    // The start is handed to the lobby: no voip.start is sent and the state stays as it is, so
    // there is neither a change signal nor a page event.
    controller->startAudioCall(true);
    EXPECT_EQ(calls(), (Calls{"permission.microphone", "lobby.show true false"}));
    EXPECT_FALSE(state().audioCallInProgress);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(scriptEvents(), 0u);

    // The shown lobby already turns the button into the mute button.
    lobby->setShown(true);
    EXPECT_EQ(state().mode, Mode::Mute);
    lobby->setShown(false);
    EXPECT_EQ(state().mode, Mode::Audio);
    // One change for the lobby's appearing and one for its going, although no call was started.
    EXPECT_EQ(changes, 2);
}

TEST_F(AudioControllerTest, ARefusedMicrophoneStopsSilently) {
    start();
    micGranted = false;
    for (const bool withLobby : {false, true}) controller->startAudioCall(withLobby);
    controller->toggleMuteSelf();
    // Two starts and one mute toggle asked once each. All three pass the same question first, and
    // a refusal ends them before any request, notice or state change.
    EXPECT_EQ(permissionAsks, 3);
    EXPECT_EQ(calls(), Calls{"permission.microphone"});  // the logger folds the repeats
    EXPECT_FALSE(state().audioCallInProgress);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(scriptEvents(), 0u);
}

// --- mute -----------------------------------------------------------------------------------------------------------

TEST_F(AudioControllerTest, MuteToggleDecidesWhatItMeans) {
    // One press of the mute button per row. The expected list holds what follows the permission
    // question, which the loop puts in front of every row.
    struct Case {
        const char* what;
        bool host;
        bool qaMode;
        Flags self;
        Calls expected;
    };
    const char* notice = "notification 0 '' Host has muted the conference, your line can not be unmuted";
    // A strict mute turns into a question only when the session is in Q&A mode, the attendee is in
    // the main meeting and has no permission to talk; if one of these fails, the notice is shown
    // instead. The host comes before all of this: the last row unmutes although it is strictly
    // muted in Q&A mode.
    const Case cases[] = {
        {"open line mutes", false, false, {}, {"attendee.mute false"}},
        {"muted line unmutes", false, false, {.muteActual = true, .muteSelf = true}, {"attendee.unmute false"}},
        {"strict mute shows the notice", false, false, {.muteActual = true, .muteStrict = true}, {notice}},
        {"strict mute in Q&A raises the question",
         false,
         true,
         {.muteActual = true, .muteStrict = true},
         {"attendee.qaRequest true"}},
        {"a room is outside Q&A", false, true, {.muteActual = true, .muteStrict = true, .room = 2}, {notice}},
        {"talk permission is outside Q&A",
         false,
         true,
         {.muteActual = true, .muteStrict = true, .qaTalk = true},
         {notice}},
        {"the host always toggles", true, true, {.muteActual = true, .muteStrict = true}, {"attendee.unmute false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        conference->host = c.host;
        session->qaMode = c.qaMode;
        // Set before start(), so the controller begins with the line in this state instead of
        // being told of a change.
        setSelf(c.self);
        start();
        controller->toggleMuteSelf();
        Calls expected{"permission.microphone"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(calls(), expected);
        // The toggle has only sent a request, so muted still shows the attendee's value from
        // before it.
        EXPECT_EQ(state().muted, c.self.muteActual);
        // start() creates the next controller before it assigns it, so without this the old and
        // the new one would both listen to the fakes for a moment.
        controller.reset();
    }
}

TEST_F(AudioControllerTest, MuteRequestsWaitForTheAttendeeChange) {
    start();
    controller->toggleMuteSelf();
    EXPECT_TRUE(state().muteInProgress);
    controller->toggleMuteSelf();  // refused while the first is on its way
    // The refused toggle still asks for the permission: here that question comes before the check
    // for a pending request, the reverse of the order in startAudioCall().
    EXPECT_EQ(calls(), (Calls{"permission.microphone", "attendee.mute false", "permission.microphone"}));

    selfChanged({.muteActual = true, .muteSelf = true}, Meeting::Attendee::MuteState);
    EXPECT_FALSE(state().muteInProgress);
    EXPECT_TRUE(state().muted);
    controller->toggleMuteSelf();
    EXPECT_EQ(calls(), (Calls{"permission.microphone", "attendee.unmute false"}));

    // Changes of other attendees and other reasons are not ours.
    attendees->attendeeChanged(kPhoneLeg, Meeting::Attendee::MuteState);
    attendees->attendeeChanged(kSelf, Meeting::Attendee::Role);
    EXPECT_TRUE(state().muteInProgress);
}

TEST_F(AudioControllerTest, TheLobbyCountsMicrophoneToggles) {
    start();
    lobby->setShown(true);
    calls();
    controller->toggleMuteSelf();
    selfChanged({.muteActual = true, .muteSelf = true}, Meeting::Attendee::MuteState);
    controller->toggleMuteSelf();
    // The label gives the direction of the toggle, and the line is recorded before the request
    // goes out. Without the lobby the same toggles leave no analytics, as the test above shows.
    EXPECT_EQ(calls(), (Calls{"permission.microphone", "analytics.enter mic_toggle mute", "attendee.mute false",
                              "permission.microphone", "analytics.enter mic_toggle unmute", "attendee.unmute false"}));
}

TEST_F(AudioControllerTest, HostMutesAreToldOnce) {
    start();
    // Four reports give two notices: a mute by another is told, its turning strict is not, since
    // the line was already muted by another, the opening is told, and the user's own mute is not.
    selfChanged({.muteActual = true}, Meeting::Attendee::MuteState);
    selfChanged({.muteActual = true, .muteStrict = true}, Meeting::Attendee::MuteState);
    selfChanged({}, Meeting::Attendee::MuteState);
    selfChanged({.muteActual = true, .muteSelf = true}, Meeting::Attendee::MuteState);
    EXPECT_EQ(controller->getSessionStateSummary()->notices(),
              (std::vector<std::string>{"You've been muted by host", "You have been unmuted by host"}));
    EXPECT_TRUE(state().muted);
    EXPECT_FALSE(state().mutedStrict);
}

TEST_F(AudioControllerTest, QuestionRaisedAndLowered) {
    // A strict mute found at the start counts as a mute by the host. This is why that notice
    // stands first in the list at the end, before those of Q&A.
    setSelf({.muteActual = true, .muteStrict = true});
    start();
    EXPECT_EQ(state().qaState, QA::None);

    events.session.sessionQAModeChanged(true);
    loop.runPending();
    EXPECT_EQ(state().qaState, QA::Enabled);
    EXPECT_EQ(changes, 1);

    controller->toggleMuteSelf();
    EXPECT_EQ(calls(), (Calls{"permission.microphone", "attendee.qaRequest true"}));
    // The SDK's attendee and the attendee manager's one are separate fakes, so both are changed to
    // play a single answer of the session.
    session->self->qaRaised = true;
    selfChanged({.muteActual = true, .muteStrict = true, .qaRequest = true}, Meeting::Attendee::QARequest);
    EXPECT_EQ(state().qaState, QA::Active);
    EXPECT_TRUE(state().muted);

    controller->toggleMuteSelf();
    EXPECT_EQ(calls(), (Calls{"permission.microphone", "attendee.qaRequest false"}));
    session->self->qaRaised = false;
    selfChanged({.muteActual = true, .muteStrict = true}, Meeting::Attendee::QARequest);
    EXPECT_EQ(state().qaState, QA::Enabled);

    // Talk permission and a breakout room end the question's state; Q&A's end is told.
    selfChanged({.muteActual = true, .muteStrict = true, .qaTalk = true}, Meeting::Attendee::QATalk);
    EXPECT_EQ(state().qaState, QA::None);
    selfChanged({.muteActual = true, .muteStrict = true, .room = 3}, Meeting::Attendee::SubConference);
    EXPECT_EQ(state().qaState, QA::None);
    selfChanged({.muteActual = true, .muteStrict = true}, Meeting::Attendee::SubConference);
    // Q&A is still on in the session, so the question becomes available again as soon as the
    // attendee is back in the main meeting without the talk permission.
    EXPECT_EQ(state().qaState, QA::Enabled);
    events.session.sessionQAModeChanged(false);
    // The repeated end adds no second notice to the list below.
    events.session.sessionQAModeChanged(false);
    loop.runPending();
    EXPECT_EQ(state().qaState, QA::None);
    EXPECT_EQ(
        controller->getSessionStateSummary()->notices(),
        (std::vector<std::string>{"You've been muted by host", "Q&A session has started", "Q&A session is over"}));
}

// --- soft mute ------------------------------------------------------------------------------------------------------

class AudioControllerSoftMuteTest : public AudioControllerTest {
protected:
    // A running call whose sound may be shared.
    void startSharing(bool sharing, Flags self = {}) {
        // Set before start(), so the controller finds sound sharing supported, and perhaps already
        // running, when it begins. share() plays a change while it runs.
        conference->screenSharing->soundSharing->setState({.supported = true, .started = sharing});
        setSelf(self);
        start(0x1);
    }
    void share(bool on) { conference->screenSharing->soundSharing->setState({.supported = true, .started = on}); }
};

TEST_F(AudioControllerSoftMuteTest, MuteWhileSharingSilencesOneSource) {
    struct Case {
        const char* what;
        Soft mode;
        Calls first;
        Soft firstState;
    };
    // While sound is shared, the button silences the chosen source in the session and leaves the
    // line open. The mode for all sources has no soft form: it mutes the line itself, and
    // softMuteState stays None.
    const Case cases[] = {
        {"microphone", Soft::Microphone, {"voip.setSoftMuteMode 1"}, Soft::Microphone},
        {"shared sound", Soft::SoundSharing, {"voip.setSoftMuteMode 2"}, Soft::SoundSharing},
        {"all mutes the line", Soft::All, {"attendee.mute false"}, Soft::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startSharing(true);
        controller->setSoftMuteMode(c.mode);
        // Passes over whatever start-up and the choice of mode recorded, so that only the toggle
        // is compared.
        calls();
        controller->toggleMuteSelf();
        Calls expected{"permission.microphone"};
        expected.insert(expected.end(), c.first.begin(), c.first.end());
        EXPECT_EQ(calls(), expected);
        EXPECT_EQ(state().softMuteState, c.firstState);
        // Holds for the mode All too: its line mute has been requested, but no report of it has
        // come back.
        EXPECT_FALSE(state().muted);
        // A soft mute waits for no report, so the next toggle lifts it at once with mode 0. With
        // All the line's request is still pending and a second toggle would be refused.
        if (c.mode != Soft::All) {
            controller->toggleMuteSelf();
            EXPECT_EQ(calls(), (Calls{"permission.microphone", "voip.setSoftMuteMode 0"}));
            EXPECT_EQ(state().softMuteState, Soft::None);
        }
        controller.reset();
    }
}

TEST_F(AudioControllerSoftMuteTest, ModeChangesMoveBetweenSoftAndLineMute) {
    startSharing(true);
    controller->toggleMuteSelf();
    EXPECT_EQ(state().softMuteState, Soft::Microphone);
    calls();

    controller->setSoftMuteMode(Soft::SoundSharing);
    // The soft mute moves straight to the other source, with no step through 0 that would let both
    // be heard.
    EXPECT_EQ(calls(), Calls{"voip.setSoftMuteMode 2"});
    EXPECT_EQ(state().softMuteState, Soft::SoundSharing);

    // The current mode and no mode are ignored.
    const int before = changes;
    controller->setSoftMuteMode(Soft::SoundSharing);
    controller->setSoftMuteMode(AudioController::softMuteFromString("bogus"));
    EXPECT_EQ(changes, before);

    controller->setSoftMuteMode(Soft::All);
    // The line mute is requested before the soft mute is lifted. In the other order the silenced
    // source would open before the line was even asked to close.
    EXPECT_EQ(calls(), (Calls{"attendee.mute false", "voip.setSoftMuteMode 0"}));
    EXPECT_EQ(state().softMuteState, Soft::None);
    EXPECT_EQ(state().softMuteMode, Soft::All);

    // Back to a soft mode while line-muted: the line opens and the soft mute takes over.
    selfChanged({.muteActual = true, .muteSelf = true}, Meeting::Attendee::MuteState);
    // The report above settled the pending mute and left the line muted by the user, so this
    // change of mode has a line mute to convert.
    controller->setSoftMuteMode(Soft::Microphone);
    EXPECT_EQ(calls(), (Calls{"attendee.unmute false", "voip.setSoftMuteMode 1"}));
    EXPECT_EQ(state().softMuteState, Soft::Microphone);
}

TEST_F(AudioControllerSoftMuteTest, SharingTurnsLineMuteIntoSoftMuteAndBack) {
    startSharing(false, {.muteActual = true, .muteSelf = true});
    share(true);
    EXPECT_TRUE(state().soundSharingStarted);
    // The shared sound needs an open line, so the user's line mute is replaced by a soft mute of
    // the microphone, the mode set by default.
    EXPECT_EQ(calls(), (Calls{"attendee.unmute false", "voip.setSoftMuteMode 1"}));
    EXPECT_EQ(state().softMuteState, Soft::Microphone);
    // Plays the answer to the unmute, so the sharing ends with an open line and no request
    // pending.
    selfChanged({}, Meeting::Attendee::MuteState);

    share(false);
    EXPECT_FALSE(state().soundSharingStarted);
    // The way back: the soft mute becomes a line mute again, the line first and the soft mute
    // after it, so the user who was muted before the sharing ends up muted after it.
    EXPECT_EQ(calls(), (Calls{"attendee.mute false", "voip.setSoftMuteMode 0"}));
    EXPECT_EQ(state().softMuteState, Soft::None);
}

TEST_F(AudioControllerSoftMuteTest, AStrictMuteStaysALineMute) {
    startSharing(false, {.muteActual = true, .muteStrict = true});
    share(true);
    // The user may not open a strictly muted line, so there is nothing to convert: no unmute is
    // sent, and no soft mute is set on top of it.
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(state().softMuteState, Soft::None);
    EXPECT_TRUE(state().muted);
}

TEST_F(AudioControllerSoftMuteTest, TheCallsEndMutesTheLine) {
    startSharing(true);
    controller->toggleMuteSelf();
    calls();
    deliver(&Meeting::VoIPAdaptor::voipStopped);
    // A soft mute does not outlast the call. It is turned into a line mute, so the attendee stays
    // muted, and then cleared.
    EXPECT_EQ(calls(), (Calls{"attendee.mute false", "voip.setSoftMuteMode 0"}));
    EXPECT_EQ(state().softMuteState, Soft::None);
    EXPECT_EQ(state().mode, Mode::Audio);
}

TEST_F(AudioControllerSoftMuteTest, UnsupportedSharingIsNotFollowed) {
    // startSharing() is not used, so nothing has marked the sound as supported when the controller
    // starts. The later share(true) does say so, but it comes too late: what counts is the state
    // found at the start.
    setSelf({.muteActual = true, .muteSelf = true});
    start(0x1);
    share(true);
    EXPECT_FALSE(state().soundSharingStarted);
    EXPECT_EQ(calls(), Calls{});
}

// --- temporary unmute -----------------------------------------------------------------------------------------------

TEST_F(AudioControllerTest, TemporaryUnmuteIsAllowedOnlyOnAMutedOpenableLine) {
    struct Case {
        const char* what;
        bool preference;
        Flags self;
        bool lobbyShown;
        bool allowed;
    };
    // The first row meets every condition; the later ones each name the condition they break.
    const Case cases[] = {
        {"muted", true, {.muteActual = true, .muteSelf = true}, false, true},
        {"preference off", false, {.muteActual = true, .muteSelf = true}, false, false},
        {"open line", true, {}, false, false},
        {"strict mute", true, {.muteActual = true, .muteStrict = true}, false, false},
        {"lobby shown", true, {.muteActual = true, .muteSelf = true}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tempUnmute = c.preference;
        // Written directly and not through setShown(), since no controller is listening yet;
        // start() then finds the lobby in this state.
        lobby->shown = c.lobbyShown;
        setSelf(c.self);
        start();
        EXPECT_EQ(controller->isTemporarilyUnmuteAllowed(), c.allowed);
        controller.reset();
    }
}

TEST_F(AudioControllerTest, TemporaryUnmutePressAndRelease) {
    setSelf({.muteActual = true, .muteSelf = true});
    start();
    // The first toggle is the press, the second the release. Unlike toggleMuteSelf(), the press
    // records no permission question.
    controller->toggleTemporarilyUnmute();
    EXPECT_TRUE(state().temporarilyUnmuted);
    EXPECT_EQ(calls(), Calls{"attendee.unmute false"});
    EXPECT_FALSE(controller->isTemporarilyUnmuteAllowed());  // a request is on its way

    // A release before the unmute came back waits for it.
    controller->toggleTemporarilyUnmute();
    EXPECT_EQ(calls(), Calls{});
    selfChanged({}, Meeting::Attendee::MuteState);
    // The report of the open line sends the mute that the release had left waiting. The temporary
    // state is over once that mute is reported as well, which the next step plays.
    EXPECT_EQ(calls(), Calls{"attendee.mute false"});
    selfChanged({.muteActual = true, .muteSelf = true}, Meeting::Attendee::MuteState);
    EXPECT_TRUE(state().muted);
    EXPECT_FALSE(state().temporarilyUnmuted);
}

// --- the meeting becoming active ------------------------------------------------------------------------------------

TEST_F(AudioControllerTest, AutoMuteOnLargeMeetingsWithoutTones) {
    struct Case {
        const char* what;
        bool host;
        unsigned count;
        const char* tones;
        bool muted;
        bool mutes;
    };
    // Four conditions have to hold together: at least 4 attendees, tones off, not the host, and an
    // open line. The first row meets them at the lower bound, 4; the others each fail one, such as
    // the count of 3.
    const Case cases[] = {
        {"4 attendees, tones off", false, 4, "off", false, true},
        {"3 attendees", false, 3, "off", false, false},
        {"tones on", false, 4, "on", false, false},
        {"host", true, 4, "off", false, false},
        {"already muted", false, 5, "off", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        conference->host = c.host;
        attendees->count = c.count;
        conference->subscription->audio_attrs.entry_and_exit_tone = c.tones;
        setSelf({.muteActual = c.muted, .muteSelf = c.muted});
        // start() is not used in this test because it throws away the very calls that are compared
        // here. This only clears what the previous row left.
        calls();
        controller = AudioController::create(0, env());
        meeting->meetingStatus(true);
        // The automatic mute passes true, where the user's toggles pass false.
        const Calls expected =
            c.mutes ? Calls{"devices.applyDevices", "attendee.mute true"} : Calls{"devices.applyDevices"};
        EXPECT_EQ(calls(), expected);
        EXPECT_EQ(state().muteInProgress, c.mutes);
        controller.reset();
    }
}

TEST_F(AudioControllerTest, MissingCollaboratorsAreLogged) {
    meeting->conference.reset();
    start();
    EXPECT_TRUE(log.contains(Log::FLT, "[AudioController] no valid Conference found"));
    controller.reset();

    // The conference is put back so that the controller gets past the first check and finds the
    // parts inside it missing.
    meeting->conference = conference;
    conference->screenSharing->soundSharing.reset();
    conference->subscription.reset();
    start();
    EXPECT_TRUE(log.contains(Log::FLT, "[AudioController] no valid SoundSharingController found"));
    EXPECT_TRUE(log.contains(Log::FLT, "[AudioController no valid subscription found"));

    // No self attendee, no SDK attendee: the toggles end without a change.
    attendees->self.reset();
    controller->toggleMuteSelf();
    EXPECT_TRUE(log.contains(Log::FLT, "No self attendee found"));
    // With the self attendee back, the toggle gets one step further and fails at the SDK's
    // attendee, which an inactive session does not give; hence the different message.
    attendees->self = cvn::testing::makeConferenceAttendee(kSelf);
    session->active = false;
    controller->toggleMuteSelf();
    EXPECT_TRUE(log.contains(Log::FLT, "[AudioController] no valid SDK self attendee found"));
    // No request went out, so none may be marked as pending; a flag left on would refuse later
    // toggles.
    EXPECT_FALSE(state().muteInProgress);
}

TEST_F(AudioControllerTest, DialoutProgressIsCopied) {
    start();
    // The signal carries no value: the controller asks the callback again each time. The second
    // signal finds the same answer, so only one change is counted.
    dialoutProgress = true;
    dialoutChanged();
    dialoutChanged();
    EXPECT_TRUE(state().dialoutInProgress);
    EXPECT_EQ(changes, 1);
}

// --- the telephone leg ----------------------------------------------------------------------------------------------

TEST_F(AudioControllerTest, TheTelephoneLegFormsABundle) {
    start();
    // The bundle is a property of the SDK's attendee; the events below only give the controller a
    // reason to look at it again.
    session->self->bundling = true;
    events.bundledAttendee.onAttendeeJoined(kPhoneLeg);
    events.bundledAttendee.onAttendeeAssociate(kPhoneLeg, rz::types::AudioKey(3));
    events.bundledAttendee.onAttendeeJoined(kSelf);
    loop.runPending();
    // Three events came in before the loop ran, yet the lobby and the analytics hear of the bundle
    // once, and only one change is signalled.
    EXPECT_EQ(calls(), (Calls{"lobby.sessionBundled", "analytics.enter enter_audio_pstn "}));
    // No computer-audio call runs here: the telephone leg alone is enough for the button to become
    // the mute button.
    EXPECT_EQ(state().mode, Mode::Mute);
    EXPECT_TRUE(controller->isBundled());
    EXPECT_EQ(changes, 1);

    session->self->bundling = false;
    events.bundledAttendee.onAttendeeLeft(kPhoneLeg);
    loop.runPending();
    EXPECT_EQ(state().mode, Mode::Audio);
    EXPECT_FALSE(controller->isBundled());
    // The end of the bundle changes the state only; neither the lobby nor the analytics is told.
    EXPECT_EQ(calls(), Calls{});
}

// --- the pages' record ----------------------------------------------------------------------------------------------

TEST_F(AudioControllerTest, ScriptRecordKeysAndTexts) {
    AudioController::State s;
    // Comparing the whole literal fixes the names, the order and the default texts of the keys, so
    // a field that is renamed, moved or added shows up here.
    EXPECT_EQ(s.toScript().to_json_literal(),
              "{\"mode\":\"audio\",\"audioCallStarted\":false,\"audioCallInProgress\":false,"
              "\"welcomeInProgress\":false,\"dialoutInProgress\":false,\"soundSharingStarted\":false,"
              "\"temporarilyUnmuted\":false,\"muted\":false,\"mutedStrict\":false,\"muteInProgress\":false,"
              "\"qaState\":\"none\",\"softMuteMode\":\"microphone\",\"softMuteState\":\"none\"}");
    s.mode = Mode::Mute;
    s.qaState = QA::Active;
    s.softMuteMode = Soft::SoundSharing;
    s.softMuteState = Soft::All;
    s.muted = true;
    const std::string json = s.toScript().to_json_literal();
    for (const char* part : {"\"mode\":\"mute\"", "\"qaState\":\"active\"", "\"softMuteMode\":\"soundsharing\"",
                             "\"softMuteState\":\"all\"", "\"muted\":true"}) {
        // Looks for single pairs, so this half checks the texts of the changed values without
        // depending on their order.
        EXPECT_NE(json.find(part), std::string::npos) << part;
    }
    // Values outside the tables read as their defaults.
    EXPECT_STREQ(AudioController::toString(static_cast<Mode>(7)), "audio");
    // 2 is the first value past audio and mute, the edge where a bound that is off by one would
    // read beyond the table.
    EXPECT_STREQ(AudioController::toString(static_cast<Mode>(2)), "audio");
    // A negative value has to be caught as well; a check of the upper bound on a signed number
    // would let it through.
    EXPECT_STREQ(AudioController::toString(static_cast<QA>(-1)), "none");
    EXPECT_STREQ(AudioController::toString(static_cast<QA>(7)), "none");
    EXPECT_STREQ(AudioController::toString(static_cast<Soft>(9)), "none");
    EXPECT_STREQ(AudioController::toString(QA::Enabled), "enabled");

    // The match is exact: a capital letter or a trailing blank already makes the text unknown, and
    // an unknown text gives None, which setSoftMuteMode() ignores.
    const std::pair<const char*, Soft> texts[] = {{"microphone", Soft::Microphone},
                                                  {"soundsharing", Soft::SoundSharing},
                                                  {"all", Soft::All},
                                                  {"none", Soft::None},
                                                  {"Microphone", Soft::None},
                                                  {"all ", Soft::None},
                                                  {"", Soft::None}};
    for (const auto& [text, mode] : texts) EXPECT_EQ(AudioController::softMuteFromString(text), mode) << text;
}

}  // namespace
