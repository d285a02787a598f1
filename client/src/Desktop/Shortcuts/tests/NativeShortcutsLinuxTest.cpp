/*
 * Tests the native layer without a display, with a TestHotKeys object in place of the real hot
 * keys. The fixture passes a factory that hands this object to the layer and keeps a plain pointer
 * to it, so a test can inspect grabs, simulate presses and count beeps. Commands that get through
 * are recorded in commands.ran. The tests cover labels, supported and unsafe keys, the default
 * shortcuts, and how installing a set changes grabs and the handling of presses.
 */
#include "Desktop/Shortcuts/linux/NativeShortcutsLinux.h"
#include "RecordingShortcutCommands.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_hotkeys/TestHotKeys.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Shortcuts;
using cvn::hotkeys::TestHotKeys;

using Commands = cvn::testing::RecordingShortcutCommands;

// Each test starts with the default shortcuts loaded into commands and nothing installed, so there
// are no grabs until it calls installShortcuts().
class NativeShortcutsLinuxTest : public ::testing::Test {
protected:
    NativeShortcutsLinuxTest()
        : native(
              &commands, [this] { return busy; },
              [this](auto hotKeyPressed, auto keyPressed) {
                  auto keys = std::make_unique<TestHotKeys>(cvn::hotkeys::HotKeys::Handler{hotKeyPressed, keyPressed});
                  // Taken before ownership passes to the layer. The pointer is good for as long as
                  // native lives.
                  hotKeys = keys.get();
                  return keys;
              }) {
        // Presses inside the application are looked up in commands, so without this no key would
        // match a shortcut.
        commands.shortcuts = native.loadShortcuts();
    }

    // The ids of the current grabs, without their keys. They are the numeric values of the
    // shortcut IDs.
    std::set<uint32_t> grabbed() const {
        std::set<uint32_t> ids;
        for (const auto& [id, key] : hotKeys->grabs) ids.insert(id);
        return ids;
    }

    Commands commands;
    // Read again at each press through the callback given to native, so a test can change it at
    // any time.
    bool busy = false;
    TestHotKeys* hotKeys = nullptr;  // Owned by native.
    // Must stay the last member. Its constructor runs the factory, which sets hotKeys; were
    // hotKeys declared later, its own initializer would then reset it to null. It is also
    // destroyed first, while commands still exists.
    NativeShortcutsLinux native;
};

TEST_F(NativeShortcutsLinuxTest, KeyLabels) {
    struct Case {
        uint32_t code;
        uint32_t modifiers;
        bool withModifiers;
        const char* text;
    };
    // Covers the order of modifiers, Command and Control merging into one "Ctrl+", modifiers left
    // out on request, and codes without a name. The keypad rows check both ends of the computed
    // range, 82 and 89, and the separate codes 91 and 92.
    const Case cases[] = {
        {122, 0, false, "F1"},
        {10, 0, true, "(Undefined)"},
        {2, Key::CONTROL | Key::SHIFT, true, "Shift+Ctrl+D"},
        {46, Key::ALT | Key::SHIFT, true, "Shift+Alt+M"},
        {0, Key::META | Key::ALT | Key::CONTROL | Key::SHIFT, true, "Shift+Ctrl+Alt+A"},
        {0, Key::META, false, "A"},
        {0, Key::META, true, "Ctrl+A"},
        {39, 0, false, "\""},
        {42, 0, false, "\\"},
        {41, 0, false, ":"},
        {65, 0, false, "Keypad ."},
        {67, 0, false, "Keypad *"},
        {69, 0, false, "Keypad +"},
        {71, 0, false, "Keypad Clear"},
        {75, 0, false, "Keypad :"},
        {78, 0, false, "Keypad -"},
        {81, 0, false, "Keypad ="},
        {82, 0, false, "Keypad 0"},
        {89, 0, false, "Keypad 7"},
        {91, 0, false, "Keypad 8"},
        {92, 0, false, "Keypad 9"},
        {116, 0, false, "Page Up"},
        {90, 0, false, "F20"},
        {36, 0, false, "(Undefined)"},  // Return
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, (Key{c.code, c.modifiers, true}.toString(c.withModifiers)));
    }
}

TEST_F(NativeShortcutsLinuxTest, SupportedKeysAreTheNamedOnes) {
    int supported = 0;
    for (uint32_t code = 0; code < 256; ++code)
        if (native.isSupportedKey({code, 0, true})) ++supported;
    // 85 names are listed in the table and 8 keypad digits are added by its loop, 93 in all. The
    // number changes with every key that is added or removed.
    EXPECT_EQ(93, supported);
    // Codes without a name, Space (49) and Return (36) among them. A modifier does not make them
    // supported.
    for (uint32_t code : {36u, 48u, 49u, 51u, 53u, 117u, 76u, 55u, 56u, 10u})
        EXPECT_FALSE(native.isSupportedKey({code, Key::META, true})) << code;
}

TEST_F(NativeShortcutsLinuxTest, UnsafeKeys) {
    constexpr uint32_t C = Key::META, O = Key::ALT, K = Key::CONTROL, S = Key::SHIFT;
    struct Case {
        uint32_t code;
        uint32_t modifiers;
        bool safe;
    };
    // Pairs of rows show the rule that a combination refused with Command is refused with Control
    // too: code 41 fails with Command+Shift and with Control+Shift. It does not work the other way
    // round, as code 14 is refused with Control but passes with Command. Code 200 has no name and
    // still counts as safe, so safety alone does not make a key usable.
    const Case cases[] = {
        {49, C, false},     {49, 0, false},     {49, K, false},   {49, O | S, false},  // Space
        {1, C | O, true},   {1, C, false},      {1, K, false},                         // S; Control too
        {8, K, false},      {9, K, false},      {8, K | S, true},                      // copy and paste on Control
        {41, C | S, false}, {41, K | S, false}, {41, O, true},                         // semicolon key
        {50, C | S, false}, {50, K | S, false}, {50, C, true},                         // grave accent key
        {2, C | K, false},  {2, K, false},      {2, K | S, true},                      // D; its default stays safe
        {14, K, false},     {14, C, true},                                             // E refused with Control only
        {0, K, false},      {0, C | S, true},   {123, C, false},  {123, K, false},
        {126, O, true},     {46, O | S, true},  {127, C, true},   {200, C, true},
    };
    for (const auto& c : cases) {
        // The code is part of the trace because codes without a name share the label
        // "(Undefined)".
        SCOPED_TRACE((Key{c.code, c.modifiers, true}.toString(true) + " code " + std::to_string(c.code)));
        EXPECT_EQ(c.safe, native.isSafeKey({c.code, c.modifiers, true}));
    }
}

TEST_F(NativeShortcutsLinuxTest, DefaultsAreTheSameObjectsOnEveryLoad) {
    const auto again = native.loadShortcuts();
    ASSERT_EQ(8u, again.size());
    // Compares the pointers, not the keys: a second load has to return the very same objects, or
    // keys assigned to the first ones would be lost.
    for (const auto& [id, shortcut] : again) EXPECT_EQ(commands.shortcuts.at(id), shortcut);
    const uint32_t option = Key::ALT | Key::SHIFT, control = Key::CONTROL | Key::SHIFT;
    struct Case {
        ID id;
        const char* command;
        Key key;
        bool global;
    };
    const Case cases[] = {
        {ChangeMuteState, "Change Mute State", {46, option, true}, true},
        {UsePenToAnnotate, "Use Pen to Annotate", {35, option, true}, true},
        {EraseAllAnnotations, "Erase All Annotations", {7, option, true}, true},
        {ShowInvite, "Show Invite", {18, control, true}, false},
        {ShowAttendeeList, "Show Attendee List", {19, control, true}, false},
        {ShowChat, "Show Chat", {20, control, true}, false},
        {ShowDialpad, "Show Dialpad", {2, control, true}, false},
        {StartStopRecording, "Start/Stop Recording", {15, control, true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const auto& shortcut = again.at(c.id);
        EXPECT_EQ(c.command, shortcut->getCommandName());
        EXPECT_EQ(c.key, shortcut->getKey());
        // The first three shortcuts are global and the other five are not, although the defaults
        // table gives them all the same kind of key.
        EXPECT_EQ(c.global, shortcut->isGlobal());
        // Loading creates shortcuts but grabs nothing; that is left to installShortcuts().
        EXPECT_FALSE(shortcut->isRegisteredShortcut());
    }
}

TEST_F(NativeShortcutsLinuxTest, InstallingFollowsTheSet) {
    native.installShortcuts(true, {ChangeMuteState, UsePenToAnnotate});
    // 150 is ChangeMuteState and 151 is UsePenToAnnotate.
    EXPECT_EQ((std::set<uint32_t>{150, 151}), grabbed());
    EXPECT_TRUE(native.isAvailable(UsePenToAnnotate));

    // The set replaces the former one. Shortcut 151 loses its grab, 150 keeps its own, and
    // ShowInvite becomes available without a grab because it is not global.
    native.installShortcuts(true, {ChangeMuteState, ShowInvite});
    EXPECT_EQ((std::set<uint32_t>{150}), grabbed());
    EXPECT_FALSE(commands.shortcuts.at(UsePenToAnnotate)->isRegisteredShortcut());
    EXPECT_FALSE(commands.shortcuts.at(ShowInvite)->isRegisteredShortcut());
    EXPECT_TRUE(native.isAvailable(ShowInvite));
    EXPECT_FALSE(native.isAvailable(UsePenToAnnotate));

    // Goes through the global path, where the layer is told the shortcut id and looks up no key.
    hotKeys->pressGlobal(46, Key::ALT | Key::SHIFT);
    EXPECT_EQ(std::vector<ID>{ChangeMuteState}, commands.ran);

    // Empty: every hot key goes; the keys pressed in the application beep and are consumed.
    native.installShortcuts(true, {});
    EXPECT_TRUE(grabbed().empty());
    EXPECT_TRUE(hotKeys->pressInApp(46, cvn::hotkeys::kStateShift | cvn::hotkeys::kStateMod1));
    EXPECT_EQ(1, hotKeys->beeps);
    // Still the single command from the global press above.
    EXPECT_EQ(1u, commands.ran.size());
}

TEST_F(NativeShortcutsLinuxTest, ApplicationKeyPresses) {
    using namespace cvn::hotkeys;
    native.installShortcuts(true, {ShowInvite, ShowDialpad});
    struct Case {
        const char* what;
        uint32_t code;
        uint32_t state;
        bool consumed;
        bool runs;
        bool beeps;
    };
    // Lock and Num Lock bits are ignored, but Super turns into META and spoils the match, so that
    // press is left to the application. Code 19 belongs to ShowAttendeeList, which is known but
    // not installed here: the press is consumed and answered with a beep.
    const Case cases[] = {
        {"Control+Shift+D", 2, kStateControl | kStateShift, true, true, false},
        {"with Caps Lock", 2, kStateControl | kStateShift | kStateLock, true, true, false},
        {"with Num Lock", 18, kStateControl | kStateShift | kStateMod2, true, true, false},
        {"not a shortcut", 2, kStateControl, false, false, false},
        {"Super added", 2, kStateControl | kStateShift | kStateMod4, false, false, false},
        {"installed elsewhere only", 19, kStateControl | kStateShift, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        commands.ran.clear();
        // The beep counter runs on through all cases, so each case compares with the value before
        // its own press.
        const int beeps = hotKeys->beeps;
        EXPECT_EQ(c.consumed, hotKeys->pressInApp(c.code, c.state));
        EXPECT_EQ(c.runs, !commands.ran.empty());
        EXPECT_EQ(c.beeps, hotKeys->beeps == beeps + 1);
    }

    // The same press ran its command in the first case. While busy it is still consumed, but
    // nothing runs.
    busy = true;
    commands.ran.clear();
    EXPECT_TRUE(hotKeys->pressInApp(2, kStateControl | kStateShift));
    EXPECT_TRUE(commands.ran.empty());
}

TEST_F(NativeShortcutsLinuxTest, RefusedHotKeyIsLoggedAndStaysUnregistered) {
    // Has to be set before installing, as the refusal comes while the hot key is being registered.
    hotKeys->heldElsewhere.insert({46, Key::ALT | Key::SHIFT});
    cvn::testing::LogCapture log;
    native.installShortcuts(true, {ChangeMuteState});
    // The label in the message comes from Key::toString(), with modifiers.
    EXPECT_TRUE(log.contains(Log::WRN, "[shortcuts] Failed to register hotkey: Shift+Alt+M"));
    EXPECT_FALSE(commands.shortcuts.at(ChangeMuteState)->isRegisteredShortcut());
    // Still installed: the keys work inside the application.
    EXPECT_TRUE(hotKeys->pressInApp(46, cvn::hotkeys::kStateShift | cvn::hotkeys::kStateMod1));
    EXPECT_EQ(std::vector<ID>{ChangeMuteState}, commands.ran);
}

TEST_F(NativeShortcutsLinuxTest, NewKeyMovesTheHotKey) {
    native.installShortcuts(true, {ChangeMuteState});
    // Changing the key of a registered shortcut moves its grab at once, under the same id and
    // without another install.
    commands.shortcuts.at(ChangeMuteState)->setKey({3, Key::ALT | Key::CONTROL, true});
    EXPECT_EQ((std::pair<uint32_t, uint32_t>{3, Key::ALT | Key::CONTROL}), hotKeys->grabs.at(150));
    // Not registered: only stored.
    commands.shortcuts.at(UsePenToAnnotate)->setKey({4, Key::ALT, true});
    EXPECT_EQ(0u, hotKeys->grabs.count(151));
}

TEST_F(NativeShortcutsLinuxTest, WithoutHotKeysNothingIsLogged) {
    // Registration now fails without being a refusal, which registerShortcut() passes over in
    // silence. Compare the refused case above, which does log.
    hotKeys->available = false;
    cvn::testing::LogCapture log;
    native.installShortcuts(true, {ChangeMuteState});
    EXPECT_FALSE(commands.shortcuts.at(ChangeMuteState)->isRegisteredShortcut());
    EXPECT_FALSE(log.contains(Log::WRN, "[shortcuts] Failed to register hotkey"));
}

}  // namespace
