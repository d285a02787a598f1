/*
 * Drives the hold, mute and recording controllers of a phone call through a fake set of services
 * and checks what they send, what they show and how often they signal a change. The fixture fills
 * a table of callbacks that read its own fields, so a test sets up a situation by assigning a
 * field and then starting or toggling a controller. Requests come back as words in `sent`, and
 * user messages in `notices`. Answers from the meeting are played by raising signals on `events`,
 * after which the test runs the main loop before it looks at the state. A toggle leaves a
 * controller in progress until such an answer arrives for the same participant.
 */
#include "Meeting/Calls/PhoneCallControls.h"
#include "Meeting/Events/MeetingEvents.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/SoftphoneRecordingFeature.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace phone_call_controls_test {

using rz::types::SessionId;

// Stands in for the meeting's recording feature: commands are written to the list it was given,
// and nothing changes `active` except the test itself. A start or stop command therefore never
// confirms itself; the test has to raise the matching event.
class RecordingFeature final : public rz::meeting::SoftphoneRecordingFeature {
public:
    explicit RecordingFeature(std::vector<std::string>& sent) : m_sent(sent) {}
    rz::meeting::MeetingSession* session() const override { return nullptr; }
    rz::meeting::MeetingConfiguration* configuration() const override { return nullptr; }
    void toggleRecording() override { m_sent.push_back("toggle"); }
    bool isRecordingActive() const override { return active; }
    bool isRecordingActive(SessionId) const override { return active; }
    // The three texts are joined in the order received, so one comparison checks both their values
    // and their order: "42", "15551000002" and "Ann" become "start 42|15551000002|Ann".
    void startRecording(const std::string& a, const std::string& b, const std::string& c) override {
        m_sent.push_back("start " + a + "|" + b + "|" + c);
    }
    void stopRecording() override { m_sent.push_back("stop"); }
    // Public so that a test can pretend a recording was already running before the controller
    // starts.
    bool active = false;

private:
    std::vector<std::string>& m_sent;
};

// A session whose participant 7 the test describes; everything the controls send is listed in `sent`.
class PhoneCallControlsTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture and read its fields when called, not when built. A test
    // can therefore change `active`, `self`, `devices` or `call` later without rebuilding the
    // services. The controllers are locals of the test bodies and so are gone before the fixture
    // they call into.
    PhoneCallControlsTest() {
        Phone::InCallServices s;
        s.self = [this](SessionId id) -> std::optional<Phone::SelfAttendee> {
            // Empty without a session, for another id, or when the test has cleared `self`; the
            // controllers report this as a missing SELF.
            if (!active || id != kSelf || !self) return std::nullopt;
            return self;
        };
        s.sessionActive = [this] { return active; };
        s.holdSelf = [this](bool hold) { sent.push_back(hold ? "hold" : "unhold"); };
        s.muteSelf = [this](SessionId, bool mute) { sent.push_back(mute ? "mute" : "unmute"); };
        // The feature exists only while a session is active, so a controller must cope with a null
        // pointer here.
        s.recording = [this]() -> rz::meeting::SoftphoneRecordingFeature* { return active ? &recording : nullptr; };
        s.audioDevicesPresent = [this] { return devices; };
        s.loggedIn = [this] { return loggedIn; };
        s.currentCall = [this] { return call; };
        s.notify = [this](const std::string& text) { notices.push_back(text); };
        s.showModalBox = [this](const std::string& title, const std::string& text) {
            // The "box " prefix keeps modal boxes distinguishable from plain notices, which share
            // the same list.
            notices.push_back("box " + title + ": " + text);
        };
        // A catalogue that marks every text it translated.
        s.translate = [](const std::string& text) { return "T(" + text + ")"; };
        s.events = &events;
        services = std::make_shared<const Phone::InCallServices>(std::move(s));
    }
    // Counts the state-changed signals of a controller.
    template <class C>
    std::shared_ptr<C> make(int& changes) {
        // The counter is captured by reference and must outlive the controller. The tests declare
        // it first, so it is destroyed last.
        auto c = std::make_shared<C>(services);
        c->stateChanged.connect([&changes] { ++changes; });
        return c;
    }

    static constexpr SessionId kSelf{7};
    static constexpr SessionId kOther{8};
    cvn::testing::LogCapture capture;
    cvn::mainloop::TestMainLoop loop;
    Meeting::MeetingEvents events;
    bool active = true;
    std::optional<Phone::SelfAttendee> self = Phone::SelfAttendee{false, false, 1};
    std::optional<bool> devices = true;
    bool loggedIn = true;
    std::optional<Phone::RecordedCall> call = Phone::RecordedCall{42, "15551000002", "Ann"};
    std::vector<std::string> sent;
    std::vector<std::string> notices;
    // Writes into the same `sent` list as the hold and mute callbacks, so requests of all kinds
    // appear in one sequence.
    RecordingFeature recording{sent};
    std::shared_ptr<const Phone::InCallServices> services;
};

// Follows one hold from request to confirmation. Start signals once and the first toggle once
// more, giving 2; the second toggle is swallowed because the first is still in flight, so neither
// `sent` nor the counter moves.
TEST_F(PhoneCallControlsTest, HoldTogglesOnceUntilTheParticipantsOwnChangeArrives) {
    int changes = 0;
    auto hold = make<Phone::HoldController>(changes);
    hold->start(kSelf);
    EXPECT_EQ(changes, 1);

    hold->toggleHold();
    hold->toggleHold();
    EXPECT_EQ(sent, (std::vector<std::string>{"hold"}));
    EXPECT_TRUE(hold->getState().progress);
    EXPECT_EQ(changes, 2);

    // The value already held changes nothing.
    events.bundledAttendee.onAttendeeHoldStateChanged(kSelf, false, false, false);
    loop.runPending();
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(hold->getState().progress);

    // The awaited value: hold becomes true, progress clears, and both together cost one signal, 2
    // to 3. Only now does the next toggle get through, and it sends "unhold" because the call is
    // held.
    events.bundledAttendee.onAttendeeHoldStateChanged(kSelf, true, false, true);
    loop.runPending();
    EXPECT_TRUE(hold->getState().hold);
    EXPECT_FALSE(hold->getState().progress);
    EXPECT_EQ(changes, 3);
    hold->toggleHold();
    EXPECT_EQ(sent.back(), "unhold");

    // Stopped, it hears nothing more.
    hold->stop();
    events.bundledAttendee.onAttendeeHoldStateChanged(kSelf, false, false, false);
    loop.runPending();
    EXPECT_TRUE(hold->getState().hold);
}

// The other side's hold is shown here, apart from this side's own hold and its toggle: each change of it once.
TEST_F(PhoneCallControlsTest, TheOtherSidesHoldIsShownToTheHeld) {
    int changes = 0;
    auto hold = make<Phone::HoldController>(changes);
    hold->start(kSelf);
    // Puts an own request in flight first, so the steps below can show that events for the other
    // participant do not complete it. Start and toggle account for the 2 signals the table counts
    // on from.
    hold->toggleHold();
    ASSERT_EQ(changes, 2);
    struct Step {
        const char* what;
        bool held;
        int changes;
    };
    const Step steps[] = {{"the other side holds", true, 3},
                          {"again", true, 3},
                          {"it takes the call back", false, 4},
                          {"again", false, 4}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        events.bundledAttendee.onAttendeeHoldStateChanged(kOther, step.held, false, step.held);
        loop.runPending();
        EXPECT_EQ(hold->getState().heldByOther, step.held);
        EXPECT_EQ(changes, step.changes);
        // This side's own hold and its toggle in flight stay as they were.
        EXPECT_FALSE(hold->getState().hold);
        EXPECT_TRUE(hold->getState().progress);
    }
}

// With no session the participant lookup is empty, so each start logs a warning but still signals
// once. The toggle adds the second signal although no request goes out.
TEST_F(PhoneCallControlsTest, WithoutASessionTheTogglesSendNothingAndAMissingSelfIsReported) {
    active = false;
    int holdChanges = 0;
    int muteChanges = 0;
    auto hold = make<Phone::HoldController>(holdChanges);
    auto mute = make<Phone::MuteController>(muteChanges);
    hold->start(kSelf);
    mute->start(kSelf);
    EXPECT_TRUE(capture.contains(Log::WRN, "[phone][hold] Missing SELF"));
    EXPECT_TRUE(capture.contains(Log::WRN, "[phone][mute] Missing SELF"));
    hold->toggleHold();
    mute->toggleMute();
    EXPECT_TRUE(sent.empty());
    // Marked in progress and told, so the page shows the wait; a new start clears it.
    EXPECT_TRUE(hold->getState().progress);
    EXPECT_TRUE(mute->getState().progress);
    EXPECT_EQ(holdChanges, 2);
    EXPECT_EQ(muteChanges, 2);
    active = true;
    // Only the hold controller is started again, now with a session, and its stale progress is
    // dropped by that start.
    hold->start(kSelf);
    EXPECT_FALSE(hold->getState().progress);
    hold->stop();
    mute->stop();
}

// Enabling needs both a present audio device and the lowest bit of the media flags. Flags 1
// without devices give audio but a disabled control; flags 2 give 2 & 1 = 0, so no audio and a
// disabled control even with devices.
TEST_F(PhoneCallControlsTest, MuteIsEnabledOnlyWithDevicesAndAudioAndFollowsTheMedia) {
    struct Case {
        std::optional<bool> devices;
        uint32_t media;
        bool enabled;
    };
    for (const Case& c : {Case{true, 1, true}, Case{false, 1, false}, Case{true, 2, false}, Case{false, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "devices " << c.devices.value_or(false) << " media " << c.media);
        // Both values are set before the controller is made, because the checks follow its start
        // directly with no event in between.
        devices = c.devices;
        self->mediaFlags = c.media;
        int changes = 0;
        auto mute = make<Phone::MuteController>(changes);
        mute->start(kSelf);
        EXPECT_EQ(mute->getState().enabled, c.enabled);
        EXPECT_EQ(mute->getState().hasAudio, (c.media & 1) != 0);
        mute->stop();
    }

    devices = true;
    // Starts from a muted participant, so the first toggle has to ask for "unmute".
    self = Phone::SelfAttendee{false, true, 1};
    int changes = 0;
    auto mute = make<Phone::MuteController>(changes);
    mute->start(kSelf);
    EXPECT_TRUE(mute->getState().muted);
    mute->toggleMute();
    EXPECT_EQ(sent, (std::vector<std::string>{"unmute"}));
    // The last argument carries the new mute state. It ends the progress of the first toggle,
    // which is what lets the next one send "mute".
    events.bundledAttendee.onAttendeeMuteStateChanged(kSelf, rz::types::MutePolicy::None, rz::types::MutePolicy::None,
                                                      rz::types::MutePolicy::None, false);
    loop.runPending();
    EXPECT_FALSE(mute->getState().muted);
    EXPECT_FALSE(mute->getState().progress);
    mute->toggleMute();
    EXPECT_EQ(sent.back(), "mute");

    // The participant's audio goes: the control turns off and the page hears of it.
    const int before = changes;
    events.bundledAttendee.onAttendeeMediaChanged(kSelf, 2);
    loop.runPending();
    EXPECT_FALSE(mute->getState().enabled);
    EXPECT_EQ(changes, before + 1);
    // Flag 1 would bring audio back if the event were taken for this participant; it belongs to
    // the other one, so `hasAudio` stays false.
    events.bundledAttendee.onAttendeeMediaChanged(kOther, 1);
    loop.runPending();
    EXPECT_FALSE(mute->getState().hasAudio);
    mute->stop();
}

// Walks through a recording: a start request sent once despite two toggles, its confirmation, a
// stop request, and the notices shown on the way. Only an event carrying the own id switches the
// own state on.
TEST_F(PhoneCallControlsTest, RecordingStartsWithTheCallsTextsAndTellsWhoStartedOrStopped) {
    int changes = 0;
    auto rec = make<Phone::RecordingController>(changes);
    rec->start(kSelf);
    EXPECT_TRUE(rec->getState().enabled);
    rec->toggleRecording();
    rec->toggleRecording();
    EXPECT_EQ(sent, (std::vector<std::string>{"start 42|15551000002|Ann"}));

    // The far end's start leaves the own state alone.
    events.session.spcRecordingStarted(kOther);
    loop.runPending();
    EXPECT_FALSE(rec->getState().on);
    EXPECT_TRUE(rec->getState().progress);
    events.session.spcRecordingStarted(kSelf);
    loop.runPending();
    EXPECT_TRUE(rec->getState().on);
    EXPECT_FALSE(rec->getState().progress);
    rec->toggleRecording();
    EXPECT_EQ(sent.back(), "stop");
    // Three events are raised before one run of the loop, and each adds one notice in this order.
    // None of them turns the own recording off, and the warning's own text does not reach the
    // user.
    events.session.spcRecordingStopFailed(3, "");
    events.session.spcRecordingStopped(kOther);
    events.session.spcRecordingWarning("ignored");
    loop.runPending();
    EXPECT_TRUE(rec->getState().on);
    EXPECT_EQ(notices, (std::vector<std::string>{
                           "T(Remote party started call recording)",
                           // Untranslated in every language.
                           "You started call recording",
                           "T(Remote party stopped call recording)",
                           "T(Remote party stopped call recording)",
                           "T(Your recording storage is almost full. Please consider upgrading and/or deleting old "
                           "recordings)",
                       }));
    rec->stop();
}

// A missing login or a missing call each blocks the toggle completely: nothing is sent, no
// progress is shown, and the single signal comes from start. The last part covers a start that
// fails.
TEST_F(PhoneCallControlsTest, RecordingNeedsASignedInAccountAndACallAndAFailedStartBlamesTheStorage) {
    struct Case {
        bool loggedIn;
        bool withCall;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        loggedIn = c.loggedIn;
        // The value is wrapped in an optional explicitly because a plain call and `nullopt` have
        // no common type for the conditional.
        call = c.withCall ? std::optional<Phone::RecordedCall>(Phone::RecordedCall{42, "1", "A"}) : std::nullopt;
        int changes = 0;
        auto rec = make<Phone::RecordingController>(changes);
        rec->start(kSelf);
        rec->toggleRecording();
        EXPECT_TRUE(sent.empty());
        EXPECT_FALSE(rec->getState().progress);
        EXPECT_EQ(changes, 1);
        rec->stop();
    }

    loggedIn = true;
    call = Phone::RecordedCall{42, "1", "A"};
    // The feature already reports a running recording, so start alone shows it as on, and the
    // failure event then has something to switch off.
    recording.active = true;
    int changes = 0;
    auto rec = make<Phone::RecordingController>(changes);
    rec->start(kSelf);
    EXPECT_TRUE(rec->getState().on);
    events.session.spcRecordingStartFailed(500, "quota service down");
    loop.runPending();
    EXPECT_FALSE(rec->getState().on);
    // A size of one also shows that the two blocked cases above raised no notice, and it guards
    // the index below. Title and text are translated separately, while the event's code and reason
    // are left out of the box.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "box T(Recording was not started): T(Recording could not be started because your recording storage is "
              "full. Please upgrade your storage and/or delete old recordings)");
    rec->stop();
}

}  // namespace phone_call_controls_test
