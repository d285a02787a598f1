/*
 * Runs the shortcuts controller against fake meeting, audio and screen parts, with the real Linux
 * native layer on top of test hot keys. A test changes a plain field of a fake and then fires its
 * signal, and the controller recomputes which shortcuts are installed and which keys are grabbed.
 * Presses travel the other way, from the test hot keys through the native layer to a command on a
 * fake. Fakes, analytics and log lines write to one shared log, which the tests read back.
 * Preferences have to be filled before the controller starts, since stored keys are loaded then.
 */
#include "Desktop/ShortcutsController.h"

#include "Desktop/Shortcuts/linux/NativeShortcutsLinux.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Preferences/Record/Preferences.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_hotkeys/TestHotKeys.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace Shortcuts;
using cvn::testing::CallLog;

class ShortcutsControllerTest : public ::testing::Test {
protected:
    // The environment callbacks capture the fixture and read its members at each call, so a test
    // can replace or reset a fake later and the controller sees the new value, null included.
    ShortcutsControllerTest() {
        meeting->conference = std::make_shared<cvn::testing::FakeConference>(log);
        ShortcutsController::Environment env;
        env.meeting = [this] { return meeting; };
        env.audio = [this] { return audio; };
        env.screen = [this] { return screen; };
        env.screenSharing = [this] { return sharing; };
        env.trackInMeetingEvent = [this](const std::string& category, const std::string& action,
                                         const std::string& label) {
            log.record("analytics " + category + " " + action + " '" + label + "'");
        };
        env.preferences = [this]() -> Application::Preferences& { return prefs; };
        env.meetingEvents = []() -> Meeting::MeetingEvents& { return Meeting::getMeetingEvents(); };
        // The native layer is the real Linux one; only the key grabbing below it is replaced, so
        // the tests also cover the path from a key press to the command.
        env.createNative = [this](ShortcutCommands* commands, std::function<bool()> isBusy) {
            return std::make_shared<NativeShortcutsLinux>(commands, std::move(isBusy), [this](auto pressed, auto key) {
                auto keys = std::make_unique<cvn::hotkeys::TestHotKeys>(cvn::hotkeys::HotKeys::Handler{pressed, key});
                // The raw pointer is taken before ownership passes to the native layer. It stays
                // null until that layer is created, and the tests use it only between start and
                // stop.
                hotKeys = keys.get();
                return keys;
            });
        };
        controller = std::make_shared<ShortcutsController>(std::move(env));
    }

    // The signal slots hold the controller: the meeting's end and stop let go of it.
    ~ShortcutsControllerTest() override {
        // The meeting is ended only if the controller still believes it is in one. Tests such as
        // StoredKeysOfTheGlobalShortcuts have already called stop, so the second stop below must
        // do no harm.
        if (controller->state().inMeeting) meeting->meetingStatus(false);
        controller->stop();
    }

    // A conference with voice connected, shortcuts enabled, not host.
    void startInConference(bool enabled = true) {
        // The preference and the media flags are set before start and the meeting signal, so the
        // first install already sees them. Host rights that should count from the beginning must
        // likewise be set before this call.
        prefs.shortcuts.enabled = enabled;
        meeting->conference->mediaFlags = 1;
        controller->start();
        meeting->meetingStatus(true);
    }

    // The mark is the number of calls recorded at an earlier moment. It is capped at the current
    // size, so a mark past the end gives an empty list instead of an invalid range.
    std::vector<std::string> callsSince(size_t mark) const {
        const auto all = log.calls();
        return {all.begin() + std::min(mark, all.size()), all.end()};
    }

    // Reduces the grabs to their shortcut ids. It dereferences hotKeys unchecked, so the
    // controller must have been started first.
    std::set<uint32_t> grabbed() const {
        std::set<uint32_t> ids;
        for (const auto& [id, key] : hotKeys->grabs) ids.insert(id);
        return ids;
    }

    // Declared first because the fakes below are constructed with it and write to it; it is
    // therefore also destroyed after them.
    CallLog log;
    Application::Preferences prefs;
    std::shared_ptr<cvn::testing::FakeMeetingController> meeting =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeAudioController> audio = std::make_shared<cvn::testing::FakeAudioController>(log);
    std::shared_ptr<cvn::testing::FakeScreenController> screen =
        std::make_shared<cvn::testing::FakeScreenController>(log);
    std::shared_ptr<cvn::testing::FakeScreenSharingController> sharing =
        std::make_shared<cvn::testing::FakeScreenSharingController>(log);
    cvn::hotkeys::TestHotKeys* hotKeys = nullptr;  // Owned by the controller's native layer.
    // Declared last, so the fixture's reference goes first, while the fakes and preferences its
    // callbacks reach still exist.
    std::shared_ptr<ShortcutsController> controller;
};

// Checks the rule from state to shortcut set on plain State values, with no controller or signals
// involved.
TEST(ShortcutsStateTest, AvailableSets) {
    using S = ShortcutsController::State;
    struct Case {
        const char* what;
        S state;
        std::set<ID> ids;
    };
    // Base case for the others: each variant copies it and changes only the flags it is about, so
    // a difference in the expected set comes from those flags.
    S attendee;
    attendee.enabled = attendee.inConference = attendee.inMeeting = attendee.audioConnected = true;
    S withDialpad = attendee;
    withDialpad.dialpadEnabled = true;
    // With enabled off, the mute, pen and erase shortcuts disappear even though voice is connected
    // and the user presents. The application shortcuts stay, and host rights add recording.
    S disabledHostPresenting = attendee;
    disabledHostPresenting.enabled = false;
    disabledHostPresenting.host = disabledHostPresenting.presenting = disabledHostPresenting.dialpadEnabled = true;
    // Presenting adds pen and erase, while the missing voice connection removes only the mute
    // shortcut.
    S presenting = attendee;
    presenting.presenting = true;
    presenting.audioConnected = false;
    // The conference flag alone empties the set, although the meeting, voice and enabled flags are
    // still true.
    S noConference = attendee;
    noConference.inConference = false;
    // These two flags block presses, not installation, so the set equals the plain attendee's;
    // LobbyAndConfigurationBlockPresses covers the other half.
    S blocked = attendee;
    blocked.lobbyShown = blocked.configuring = true;
    const Case cases[] = {
        {"outside a meeting", S{}, {}},
        {"meeting without conference", noConference, {}},
        {"attendee with voice", attendee, {ChangeMuteState, ShowInvite, ShowAttendeeList, ShowChat}},
        {"dial pad", withDialpad, {ChangeMuteState, ShowInvite, ShowAttendeeList, ShowChat, ShowDialpad}},
        {"disabled host presenting",
         disabledHostPresenting,
         {ShowInvite, ShowAttendeeList, ShowChat, ShowDialpad, StartStopRecording}},
        {"presenting without voice",
         presenting,
         {UsePenToAnnotate, EraseAllAnnotations, ShowInvite, ShowAttendeeList, ShowChat}},
        {"lobby and configuring do not shrink it", blocked, {ChangeMuteState, ShowInvite, ShowAttendeeList, ShowChat}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.ids, c.state.getAvailableShortcuts());
    }
    // The Enabled list prints the ids passed in, not the ones the state would allow, and in
    // ascending order: ShowInvite is named first here, yet 150 comes out before 160.
    EXPECT_EQ(
        "State: ##prop:true, ##prop:true, ##prop:false, ##prop:true, ##prop:false, ##prop:false, ##prop:false, "
        "##prop:true, \nEnabled: 150, 160, ",
        withDialpad.dumpStateAndShortcuts({ShowInvite, ChangeMuteState}));
}

TEST_F(ShortcutsControllerTest, InstalledSetFollowsMeetingAndAudio) {
    prefs.shortcuts.enabled = true;
    meeting->conference->mediaFlags = 1;
    controller->start();
    EXPECT_TRUE(controller->installed().empty());
    meeting->meetingStatus(true);
    EXPECT_EQ((std::set<ID>{ChangeMuteState, ShowInvite, ShowAttendeeList, ShowChat}), controller->installed());
    // Four shortcuts are installed but only 150 is grabbed: the other three are application keys,
    // which need no global grab.
    EXPECT_EQ(std::set<uint32_t>{150}, grabbed());
    EXPECT_EQ(1u, log.lines({"[shortcuts] Install shortcuts: "}).size());

    // The dial pad comes with the screen controller's next install; an unchanged set neither logs nor calls.
    controller->setDialpadEnabled(true);
    controller->installShortcuts();
    EXPECT_TRUE(controller->installed().count(ShowDialpad));
    controller->installShortcuts();
    // Still two after three chances to log: the meeting start, the install with the dial pad, and
    // a repeated install that found the same set.
    EXPECT_EQ(2u, log.lines({"[shortcuts] Install shortcuts: "}).size());

    // Changing the field does nothing until the signal fires. Losing the audio call is enough to
    // drop the mute shortcut although the conference's media flags are still 1.
    audio->audioCall = false;
    audio->stateChanged();
    EXPECT_FALSE(controller->installed().count(ChangeMuteState));
    EXPECT_TRUE(grabbed().empty());
    // A bundled audio connection counts as voice as well, so 150 returns while audioCall is still
    // false.
    audio->bundled = true;
    audio->stateChanged();
    EXPECT_EQ(std::set<uint32_t>{150}, grabbed());

    meeting->controllerState.host = true;
    meeting->stateChanged();
    EXPECT_TRUE(controller->installed().count(StartStopRecording));

    controller->screenSharingPresentingStarted();
    EXPECT_EQ((std::set<uint32_t>{150, 151, 152}), grabbed());
    // A failed start must take back what the started notification added, here the grabs of 151 and
    // 152.
    controller->screenSharingPresentingStartFailed(7);
    EXPECT_EQ(std::set<uint32_t>{150}, grabbed());

    // Set just before the meeting ends to show that the end clears it, as it clears the dial pad
    // flag set earlier. The enabled flag survives because it mirrors a preference rather than the
    // meeting.
    controller->setConfigurationProgress(true);
    meeting->meetingStatus(false);
    EXPECT_TRUE(controller->installed().empty());
    EXPECT_TRUE(grabbed().empty());
    EXPECT_FALSE(controller->state().configuring);
    EXPECT_FALSE(controller->state().dialpadEnabled);
    EXPECT_TRUE(controller->state().enabled);
    // Disconnected: later changes reach nothing.
    audio->stateChanged();
    meeting->stateChanged();
    EXPECT_TRUE(controller->installed().empty());
}

TEST_F(ShortcutsControllerTest, DisabledShortcutsKeepTheApplicationOnes) {
    meeting->controllerState.host = true;
    startInConference(false);
    controller->screenSharingPresentingStarted();
    EXPECT_EQ((std::set<ID>{ShowInvite, ShowAttendeeList, ShowChat, StartStopRecording}), controller->installed());
    // Turning shortcuts on takes effect at once: it writes the preference and grabs the three
    // global keys without waiting for another meeting or audio signal.
    controller->setShortcutsEnabled(true);
    EXPECT_TRUE(prefs.shortcuts.enabled);
    EXPECT_EQ((std::set<uint32_t>{150, 151, 152}), grabbed());
}

TEST_F(ShortcutsControllerTest, LobbyAndConfigurationBlockPresses) {
    startInConference();
    EXPECT_TRUE(controller->isAvailable(ChangeMuteState));
    controller->setConfigurationProgress(true);
    EXPECT_FALSE(controller->isAvailable(ChangeMuteState));
    // Blocking leaves all four shortcuts installed; only the availability check refuses them, so
    // nothing has to be installed again afterwards.
    EXPECT_EQ(4u, controller->installed().size());
    controller->setConfigurationProgress(false);
    meeting->controllerState.lobbyShown = true;
    meeting->stateChanged();
    EXPECT_FALSE(controller->isAvailable(ShowChat));
    // Calls the handler directly, as if the key had got through, to show that it checks
    // availability itself: a warning is logged and no command reaches a fake.
    controller->onShortcut(ShowChat);
    EXPECT_TRUE(log.contains(Log::WRN, "[shortcut] Not available"));
    EXPECT_TRUE(log.calls().empty());
}

TEST_F(ShortcutsControllerTest, CommandsOfThePresses) {
    meeting->controllerState.host = true;
    startInConference();
    // Enabling the dial pad does not install it, so it must precede the presenting notification,
    // whose install picks it up. With host rights set above, all eight shortcuts are then
    // available.
    controller->setDialpadEnabled(true);
    controller->screenSharingPresentingStarted();
    struct Case {
        ID id;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {ChangeMuteState, {"analytics in_meeting_hotkey Mute ''", "audio.toggleMuteSelf"}},
        {UsePenToAnnotate, {"analytics in_meeting_hotkey Pen ''", "whiteboard.setTool 1"}},
        {EraseAllAnnotations, {"analytics in_meeting_hotkey Erase All ''", "whiteboard.clear true"}},
        {ShowInvite, {"invite.show true"}},
        {ShowAttendeeList, {"meeting.toggleAttendeeListRequest"}},
        {ShowChat, {"meeting.toggleAttendeeChatRequest"}},
        {ShowDialpad, {"screen.toggleDialpadShown"}},
        {StartStopRecording, {"recording.toggleRecording"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.id));
        const size_t mark = log.calls().size();
        // The hot key or the application key: both reach the command through the native layer.
        const auto key = controller->getShortcut(c.id)->getKey();
        // Sent for application shortcuts too. Those are not grabbed, so this press must add no
        // call; the exact comparison below would show a command that ran twice.
        hotKeys->pressGlobal(key.keyCode, key.modifiers);
        if (!isGlobal(c.id)) {
            uint32_t state = cvn::hotkeys::kStateControl | cvn::hotkeys::kStateShift;
            EXPECT_TRUE(hotKeys->pressInApp(key.keyCode, state));
        }
        EXPECT_EQ(c.calls, callsSince(mark));
    }

    // An open invitation box is closed by the same keys.
    screen->modalShown = "in_meeting_invite";
    const size_t mark = log.calls().size();
    controller->onShortcut(ShowInvite);
    EXPECT_EQ(std::vector<std::string>{"invite.show false"}, callsSince(mark));

    screen->busy = true;
    controller->onShortcut(ShowChat);
    EXPECT_TRUE(log.contains(Log::WRN, "[shortcut] Not available to handle on current screen"));
    // The one call is the invite.show false recorded above; the busy screen kept the chat command
    // from running.
    EXPECT_EQ(1u, callsSince(mark).size());
}

TEST_F(ShortcutsControllerTest, MissingTargetsEndSilently) {
    startInConference();
    controller->screenSharingPresentingStarted();
    // Both targets vanish after installation, so the shortcuts are still available and the
    // commands themselves must cope with null. Not even the analytics entry is written.
    sharing->whiteboard.reset();
    audio.reset();
    const size_t mark = log.calls().size();
    controller->onShortcut(UsePenToAnnotate);
    controller->onShortcut(ChangeMuteState);
    EXPECT_TRUE(callsSince(mark).empty());
}

TEST_F(ShortcutsControllerTest, KeyValidationAndAssignment) {
    controller->start();
    constexpr uint32_t C = Key::META, O = Key::ALT, K = Key::CONTROL, S = Key::SHIFT;
    struct Case {
        const char* what;
        ID id;
        Key key;
        bool force;
        ShortcutValidationResult result;
        const char* label;
        bool assigned;
    };
    // The rows share one controller, so their order matters: the first needs ChangeMuteState to
    // still hold 46 with Shift and Alt. Key 10 without modifiers gives incomplete, not
    // missing_modifiers, so the key's name is judged first. Force does not change the result: the
    // unsafe key is still reported as unsafe but is assigned. META and CONTROL both read Ctrl in
    // labels.
    const Case cases[] = {
        {"key of another shortcut", UsePenToAnnotate, {46, O | S, true}, false, not_supported, "", false},
        {"own current key", ChangeMuteState, {46, O | S, true}, false, valid, "Shift+Alt+M", true},
        {"Shift only", ChangeMuteState, {3, S, true}, false, missing_modifiers, "", false},
        {"no modifier", ChangeMuteState, {3, 0, true}, false, missing_modifiers, "", false},
        {"unnamed key", ChangeMuteState, {10, 0, true}, false, incomplete, "", false},
        {"unnamed key with modifiers", ChangeMuteState, {36, C, true}, false, incomplete, "", false},
        {"unsafe", ChangeMuteState, {8, K, true}, false, unsafe, "Ctrl+C", false},
        {"unsafe forced", ChangeMuteState, {8, K, true}, true, unsafe, "Ctrl+C", true},
        {"valid", UsePenToAnnotate, {3, C | O, true}, false, valid, "Ctrl+Alt+F", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Remembered so that a refused key can be shown to leave the old one in place.
        const Key before = controller->getShortcut(c.id)->getKey();
        const auto [result, label] = controller->assignShortcutKey(c.id, c.key, c.force);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.label, label);
        EXPECT_EQ(c.assigned ? c.key : before, controller->getShortcut(c.id)->getKey());
    }
}

TEST_F(ShortcutsControllerTest, StoredKeysOfTheGlobalShortcuts) {
    using Entry = Application::Preferences::Shortcuts::Shortcut;
    // Each entry is id, key code, modifiers. It holds a duplicate (150), an id that is not global
    // (160) and a key that KeyValidationAndAssignment reports as incomplete (10).
    prefs.shortcuts.shortcuts = {Entry{150, 3, 6}, Entry{160, 4, 6}, Entry{151, 10, 6}, Entry{150, 5, 3},
                                 Entry{152, 122, 1}};
    controller->start();
    EXPECT_EQ((Key{5, 3, true}), controller->getShortcut(ChangeMuteState)->getKey());     // the later entry wins
    EXPECT_EQ((Key{35, 10, true}), controller->getShortcut(UsePenToAnnotate)->getKey());  // unsupported: skipped
    EXPECT_EQ((Key{122, 1, true}), controller->getShortcut(EraseAllAnnotations)->getKey());
    EXPECT_EQ((Key{18, 12, true}), controller->getShortcut(ShowInvite)->getKey());  // never stored or loaded

    controller->setShortcutsEnabled(true);
    controller->stop();
    EXPECT_TRUE(prefs.shortcuts.enabled);
    // One entry per global shortcut in ascending id: the duplicate 150 has collapsed to its later
    // value, 151 is written with its default 35 and 10, and 160 is gone.
    EXPECT_EQ((std::vector<Entry>{{150, 5, 3}, {151, 35, 10}, {152, 122, 1}}), prefs.shortcuts.shortcuts);
}

TEST_F(ShortcutsControllerTest, AfterStopTheNativeLayerIsLeftAlone) {
    startInConference();
    EXPECT_EQ(std::set<uint32_t>{150}, grabbed());
    controller->stop();
    // The layer released its hot keys with it.
    EXPECT_FALSE(controller->getShortcut(ChangeMuteState)->isRegisteredShortcut());
    // The meeting has not ended, so the audio signal still reaches the controller. It must update
    // its installed set without the native layer.
    audio->audioCall = false;
    audio->stateChanged();
    EXPECT_FALSE(controller->installed().count(ChangeMuteState));
    controller->setConfigurationProgress(true);
    // The same key is valid with the label Alt+F while the controller runs, as the next test
    // shows. After stop the result is incomplete with an empty label, and the old key stays.
    const auto [result, label] = controller->assignShortcutKey(ChangeMuteState, {3, Key::ALT, true}, false);
    EXPECT_EQ(incomplete, result);
    EXPECT_EQ("", label);
    EXPECT_EQ((Key{46, 10, true}), controller->getShortcut(ChangeMuteState)->getKey());
}

TEST_F(ShortcutsControllerTest, AssigningToAnIdWithoutShortcutAssignsNothing) {
    controller->start();
    // Validation looks at the key and succeeds even though no shortcut has id 170. The assignment
    // then finds nothing to change, so the lookup by key must come back empty.
    const auto [result, label] = controller->assignShortcutKey(ID(170), {3, Key::ALT, true}, false);
    EXPECT_EQ(valid, result);
    EXPECT_EQ("Alt+F", label);
    EXPECT_FALSE(controller->getShortcutByKey({3, Key::ALT, true}));
}

}  // namespace
