/*
 * Runs the native layer against real X key grabs on a private X server. A second connection to
 * that server plays the other application: it fakes key presses and, in one test, holds a
 * combination first. Presses reach the layer through the main loop, so a test presses keys and
 * then runs the loop until the recorded commands show the expected result or a deadline passes.
 */
#include "Desktop/Shortcuts/linux/NativeShortcutsLinux.h"
#include "RecordingShortcutCommands.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/XvfbServer.h"

// GoogleTest first: the X headers define macros (None, Bool) that its names would collide with.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using namespace Shortcuts;
using namespace std::chrono_literals;

using Commands = cvn::testing::RecordingShortcutCommands;

// Presses keys as another application would, through the test extension of a private X server.
class GlobalHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(xvfb.start(&error)) << error;
        // Has to happen before a test builds its native layer, which opens the hot keys of the
        // current display.
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        keyboard = XOpenDisplay(xvfb.display().c_str());
        ASSERT_TRUE(keyboard);
        int event = 0, errorBase = 0, major = 0, minor = 0;
        // press() depends on this extension, so a server without it fails here and not later as a
        // timeout.
        ASSERT_TRUE(XTestQueryExtension(keyboard, &event, &errorBase, &major, &minor));
    }

    void TearDown() override {
        // Null when SetUp() failed before opening the connection, since TearDown() runs even then.
        // The connection closes before the xvfb member is destroyed.
        if (keyboard) XCloseDisplay(keyboard);
    }

    // Holds the keys down in the given order and releases them in reverse, so the modifiers are
    // already down when the last key goes down. XSync then waits until the server has processed
    // the events.
    void press(std::vector<KeySym> keys) {
        for (KeySym k : keys) XTestFakeKeyEvent(keyboard, XKeysymToKeycode(keyboard, k), True, 0);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            XTestFakeKeyEvent(keyboard, XKeysymToKeycode(keyboard, *it), False, 0);
        XSync(keyboard, False);
    }

    template <class F>
    bool runUntil(F condition) {
        // The deadline turns a press that never arrives into a false result instead of a test that
        // hangs.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        const auto timer = loop->addRepeatingTimer(cvn::mainloop::Duration(5), [&] {
            if (condition() || std::chrono::steady_clock::now() > deadline) loop->quit();
        });
        // A condition that already holds skips the loop. The timer is removed afterwards because
        // its callback refers to locals of this call.
        if (!condition()) loop->run();
        loop->removeTimer(timer);
        return condition();
    }

    std::unique_ptr<cvn::mainloop::MainLoop> loop = cvn::mainloop::createGLibMainLoop();
    cvn::testing::XvfbServer xvfb;
    Display* keyboard = nullptr;
    // Outlives the native layers, which are locals of the tests and keep a pointer to it.
    Commands commands;
};

TEST_F(GlobalHotKeysTest, GrabbedKeysRunTheirCommandWithAndWithoutCapsLock) {
    NativeShortcutsLinux native(&commands, [] { return false; });
    commands.shortcuts = native.loadShortcuts();
    // ShowDialpad is installed but is not global, so only ChangeMuteState gets a grab.
    native.installShortcuts(true, {ChangeMuteState, ShowDialpad});
    ASSERT_TRUE(commands.shortcuts.at(ChangeMuteState)->isRegisteredShortcut());

    press({XK_Shift_L, XK_Alt_L, XK_m});
    ASSERT_TRUE(runUntil([&] { return commands.ran.size() == 1; }));
    EXPECT_EQ(ChangeMuteState, commands.ran[0]);

    // Caps Lock stays on after its release and adds a lock bit to later presses; the grab has to
    // match all the same. The second press of it below turns it off again.
    press({XK_Caps_Lock});
    press({XK_Shift_L, XK_Alt_L, XK_m});
    ASSERT_TRUE(runUntil([&] { return commands.ran.size() == 2; }));
    EXPECT_EQ(ChangeMuteState, commands.ran[1]);
    press({XK_Caps_Lock});

    // Control+Shift+D is not global: no grab, so pressing it elsewhere runs nothing. Nor do the keys of a hot key
    // that was uninstalled; a later hot key shows that both presses have been seen.
    press({XK_Control_L, XK_Shift_L, XK_d});
    // Replaces the whole set: the grab of ChangeMuteState is released and the one for the pen is
    // taken.
    native.installShortcuts(true, {UsePenToAnnotate});
    press({XK_Shift_L, XK_Alt_L, XK_m});
    press({XK_Shift_L, XK_Alt_L, XK_p});
    ASSERT_TRUE(runUntil([&] { return commands.ran.size() == 3; }));
    // Presses arrive in order, so a command run by either of the two earlier ones would stand at
    // this index instead.
    EXPECT_EQ(UsePenToAnnotate, commands.ran[2]);
}

TEST_F(GlobalHotKeysTest, ComboHeldByAnotherClientIsRefused) {
    const int code = XKeysymToKeycode(keyboard, XK_m);
    // Takes Shift+Alt+M on the test's own connection. XSync makes sure that the grab is in force
    // before the layer asks for the same keys.
    XGrabKey(keyboard, code, ShiftMask | Mod1Mask, DefaultRootWindow(keyboard), True, GrabModeAsync, GrabModeAsync);
    XSync(keyboard, False);

    cvn::testing::LogCapture log;
    NativeShortcutsLinux native(&commands, [] { return false; });
    commands.shortcuts = native.loadShortcuts();
    native.installShortcuts(true, {ChangeMuteState, UsePenToAnnotate});
    EXPECT_TRUE(log.contains(Log::WRN, "[shortcuts] Failed to register hotkey: Shift+Alt+M"));
    EXPECT_FALSE(commands.shortcuts.at(ChangeMuteState)->isRegisteredShortcut());
    // One refusal does not stop the rest of the set from being registered.
    EXPECT_TRUE(commands.shortcuts.at(UsePenToAnnotate)->isRegisteredShortcut());
    // Availability follows the installed set, not the grab.
    EXPECT_TRUE(native.isAvailable(ChangeMuteState));

    press({XK_Shift_L, XK_Alt_L, XK_p});
    ASSERT_TRUE(runUntil([&] { return commands.ran.size() == 1; }));
    EXPECT_EQ(UsePenToAnnotate, commands.ran[0]);
}

TEST_F(GlobalHotKeysTest, ReleasedLayerLetsGoOfItsGrabs) {
    {
        NativeShortcutsLinux native(&commands, [] { return false; });
        commands.shortcuts = native.loadShortcuts();
        native.installShortcuts(true, {ChangeMuteState});
        ASSERT_TRUE(commands.shortcuts.at(ChangeMuteState)->isRegisteredShortcut());
    }
    // The shortcut object lives on in commands, but the layer's destructor has detached it and
    // cleared its registered state.
    EXPECT_FALSE(commands.shortcuts.at(ChangeMuteState)->isRegisteredShortcut());
    // Another client can now take the combination.
    NativeShortcutsLinux next(&commands, [] { return false; });
    // The new layer's own shortcuts replace the detached ones, which could not register again
    // because they have no hot keys any more.
    commands.shortcuts = next.loadShortcuts();
    next.installShortcuts(true, {ChangeMuteState});
    EXPECT_TRUE(commands.shortcuts.at(ChangeMuteState)->isRegisteredShortcut());
}

}  // namespace
