/*
 * Runs one set of tests against two hot-key backends, holding both to the same results. A test
 * creates the object with make, registers, then uses holdElsewhere and press to act as another
 * application and the user; those go to a private X server or straight to the test backend. Fired
 * ids collect in pressed, and pressedOnceThereAre runs the main loop until enough have come,
 * because X events are delivered only there. A press that must do nothing is followed by one that
 * must fire, so its absence is shown by order, not by waiting.
 */
#include "cvn_platform_hotkeys/HotKeys.h"
#include "cvn_platform_hotkeys/TestHotKeys.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_testing/XvfbServer.h"

// GoogleTest first: the X headers define macros (None, Bool) that its names would collide with.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cvn::hotkeys {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kKeyM = 46;
constexpr uint32_t kKeyN = 45;
constexpr uint32_t kKeyF1 = 122;

// The X11 backend on a private X server, whose keys are pressed and grabbed as another application would through
// a connection of the test's own; or the test backend, which takes both from the test.
struct Backend {
    const char* name;
    bool x11;
};

const Backend kBackends[] = {{"X11", true}, {"Test", false}};

class HotKeysConformanceTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        // Kept so TearDown can put the environment back; empty means the variable was not set.
        if (const char* display = std::getenv("DISPLAY")) m_oldDisplay = display;
        if (!GetParam().x11) return;
        std::string error;
        ASSERT_TRUE(m_xvfb.start(&error)) << error;
        ::setenv("DISPLAY", m_xvfb.display().c_str(), 1);
        // A second client: the server refuses a grab only when a different connection holds it.
        m_other = XOpenDisplay(m_xvfb.display().c_str());
        ASSERT_TRUE(m_other);
        int event = 0, errorBase = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(m_other, &event, &errorBase, &major, &minor));
    }
    void TearDown() override {
        // The backend must let go while the X server still runs. Left to the members' destruction,
        // keys would go after m_xvfb, since members are destroyed in reverse order of declaration.
        keys.reset();
        if (m_other) XCloseDisplay(m_other);
        if (m_oldDisplay) {
            ::setenv("DISPLAY", m_oldDisplay->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }

    // The X11 backend reads DISPLAY when created, so the environment must be set before this call.
    std::unique_ptr<HotKeys> make() {
        HotKeys::Handler handler;
        handler.hotKeyPressed = [this](uint32_t id) { pressed.push_back(id); };
        if (GetParam().x11) return HotKeys::create(std::move(handler));
        return std::make_unique<TestHotKeys>(std::move(handler));
    }
    // Valid only for the Test parameter and once keys is set; the cast is unchecked.
    TestHotKeys& test() { return static_cast<TestHotKeys&>(*keys); }

    // Another application holds the combination.
    void holdElsewhere(uint32_t code, uint32_t modifiers) {
        if (!GetParam().x11) {
            test().heldElsewhere.insert({code, modifiers});
            return;
        }
        // Grabs only the variant without lock keys, so one of the backend's four grabs fails and
        // the other three must be given back.
        XGrabKey(m_other, XKeysymToKeycode(m_other, *keysymForCode(code)), xModifiers(modifiers),
                 DefaultRootWindow(m_other), True, GrabModeAsync, GrabModeAsync);
        // Makes the server process the grab before the backend, on its own connection, tries the
        // same one.
        XSync(m_other, False);
    }

    // The user presses the combination while another application is in front.
    void press(uint32_t code, uint32_t modifiers) {
        if (!GetParam().x11) {
            test().pressGlobal(code, modifiers);
            return;
        }
        // Modifiers go down before the key and come up after it, since the server matches a grab
        // against the modifiers held when the key goes down.
        std::vector<KeySym> down;
        if (modifiers & kControl) down.push_back(XK_Control_L);
        if (modifiers & kOption) down.push_back(XK_Alt_L);
        if (modifiers & kShift) down.push_back(XK_Shift_L);
        down.push_back(*keysymForCode(code));
        for (KeySym k : down) XTestFakeKeyEvent(m_other, XKeysymToKeycode(m_other, k), True, 0);
        for (auto it = down.rbegin(); it != down.rend(); ++it)
            XTestFakeKeyEvent(m_other, XKeysymToKeycode(m_other, *it), False, 0);
        XSync(m_other, False);
    }

    // Runs the main loop until the presses delivered so far number n (bounded); the presses, in order.
    std::vector<uint32_t> pressedOnceThereAre(size_t n) {
        // On a timeout the caller gets what has arrived so far, and its comparison fails.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        const auto done = [&] { return pressed.size() >= n || std::chrono::steady_clock::now() > deadline; };
        // The test backend calls back inside press, so once enough presses are in the loop is not
        // entered.
        if (!done()) {
            // The timer does the checking, and also wakes the loop when no event comes, so the
            // deadline is noticed.
            const auto timer = m_loop->addRepeatingTimer(mainloop::Duration(5), [&] {
                if (done()) m_loop->quit();
            });
            m_loop->run();
            m_loop->removeTimer(timer);
        }
        return pressed;
    }

    std::unique_ptr<HotKeys> keys;
    std::vector<uint32_t> pressed;

private:
    static unsigned xModifiers(uint32_t modifiers) {
        return (modifiers & kControl ? ControlMask : 0) | (modifiers & kOption ? Mod1Mask : 0) |
               (modifiers & kShift ? ShiftMask : 0) | (modifiers & kCommand ? Mod4Mask : 0);
    }

    std::unique_ptr<mainloop::MainLoop> m_loop = mainloop::createGLibMainLoop();
    testing::XvfbServer m_xvfb;
    Display* m_other = nullptr;
    std::optional<std::string> m_oldDisplay;
};

TEST_P(HotKeysConformanceTest, EachPressArrivesWithItsOwnId) {
    keys = make();
    ASSERT_EQ(keys->registerHotKey(1, kKeyM, kControl | kShift), HotKeys::Result::Registered);
    ASSERT_EQ(keys->registerHotKey(2, kKeyF1, kOption), HotKeys::Result::Registered);
    press(kKeyF1, kOption);
    press(kKeyM, kControl | kShift);
    press(kKeyF1, kOption);
    EXPECT_EQ(pressedOnceThereAre(3), (std::vector<uint32_t>{2, 1, 2}));
}

TEST_P(HotKeysConformanceTest, OnlyTheRegisteredModifiersCount) {
    keys = make();
    ASSERT_EQ(keys->registerHotKey(1, kKeyM, kControl | kShift), HotKeys::Result::Registered);
    ASSERT_EQ(keys->registerHotKey(2, kKeyM, kOption), HotKeys::Result::Registered);
    press(kKeyM, kControl);  // without Shift: neither
    press(kKeyM, kOption);
    press(kKeyM, kControl | kShift);
    EXPECT_EQ(pressedOnceThereAre(2), (std::vector<uint32_t>{2, 1}));
}

TEST_P(HotKeysConformanceTest, UnregisteredKeysAreSilentAndUnregisteringTwiceIsHarmless) {
    keys = make();
    ASSERT_EQ(keys->registerHotKey(1, kKeyM, kControl | kShift), HotKeys::Result::Registered);
    ASSERT_EQ(keys->registerHotKey(2, kKeyF1, kOption), HotKeys::Result::Registered);
    keys->unregisterHotKey(1);
    // Id 1 is gone by now and 99 was never registered; both calls must return without effect.
    keys->unregisterHotKey(1);
    keys->unregisterHotKey(99);
    press(kKeyM, kControl | kShift);
    press(kKeyF1, kOption);  // seen after the one before: that one ran nothing
    EXPECT_EQ(pressedOnceThereAre(1), (std::vector<uint32_t>{2}));
}

TEST_P(HotKeysConformanceTest, RegisteringAnIdAgainMovesItToTheNewCombination) {
    keys = make();
    ASSERT_EQ(keys->registerHotKey(1, kKeyM, kControl | kShift), HotKeys::Result::Registered);
    ASSERT_EQ(keys->registerHotKey(1, kKeyN, kControl | kShift), HotKeys::Result::Registered);
    ASSERT_EQ(keys->registerHotKey(2, kKeyF1, kOption), HotKeys::Result::Registered);
    // If the old combination were still held, the list would begin 1, 1.
    press(kKeyM, kControl | kShift);
    press(kKeyN, kControl | kShift);
    press(kKeyF1, kOption);
    EXPECT_EQ(pressedOnceThereAre(2), (std::vector<uint32_t>{1, 2}));
}

TEST_P(HotKeysConformanceTest, KeysWithoutASymbolAreRefused) {
    keys = make();
    // None of these is in the key table: 10 is a gap, the others lie above its highest code, 126.
    for (uint32_t code : {10u, 200u, 0xFFFFu}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(keys->registerHotKey(1, code, kControl), HotKeys::Result::Refused);
    }
    // A refusal leaves the other keys working.
    ASSERT_EQ(keys->registerHotKey(2, kKeyF1, kOption), HotKeys::Result::Registered);
    press(kKeyF1, kOption);
    EXPECT_EQ(pressedOnceThereAre(1), (std::vector<uint32_t>{2}));
}

TEST_P(HotKeysConformanceTest, ACombinationAnotherApplicationHoldsIsRefused) {
    keys = make();
    ASSERT_EQ(keys->registerHotKey(1, kKeyM, kControl | kShift), HotKeys::Result::Registered);
    holdElsewhere(kKeyM, kOption);
    // Refused, and the id's earlier combination is given up too.
    EXPECT_EQ(keys->registerHotKey(1, kKeyM, kOption), HotKeys::Result::Refused);
    // The same key with other modifiers is free.
    ASSERT_EQ(keys->registerHotKey(2, kKeyM, kOption | kShift), HotKeys::Result::Registered);
    // Goes to the other application, and the next one to nobody: only id 2 holds anything here.
    press(kKeyM, kOption);
    press(kKeyM, kControl | kShift);
    press(kKeyM, kOption | kShift);
    EXPECT_EQ(pressedOnceThereAre(1), (std::vector<uint32_t>{2}));
}

TEST_P(HotKeysConformanceTest, ReleasedHotKeysLetGoOfTheirCombinations) {
    keys = make();
    ASSERT_EQ(keys->registerHotKey(1, kKeyM, kControl | kShift), HotKeys::Result::Registered);
    // The new object is built before the assignment destroys the old one, but registers after.
    // Over X the two have separate connections, so a grab left behind would refuse the
    // registration below.
    keys = make();
    ASSERT_EQ(keys->registerHotKey(1, kKeyM, kControl | kShift), HotKeys::Result::Registered);
    press(kKeyM, kControl | kShift);
    EXPECT_EQ(pressedOnceThereAre(1), (std::vector<uint32_t>{1}));
}

TEST_P(HotKeysConformanceTest, WithoutHotKeysInTheSessionRegistrationsAreUnavailable) {
    // With no DISPLAY the X11 backend cannot open a connection; TearDown restores the variable.
    if (GetParam().x11) ::unsetenv("DISPLAY");
    keys = make();
    if (!GetParam().x11) test().available = false;
    EXPECT_EQ(keys->registerHotKey(1, kKeyM, kControl | kShift), HotKeys::Result::Unavailable);
    // Code 10 would be Refused in a working session; Unavailable has to win.
    EXPECT_EQ(keys->registerHotKey(2, 10, kControl), HotKeys::Result::Unavailable);
    // Neither call may fail when there is no connection to use.
    keys->unregisterHotKey(1);
    keys->beep();
}

INSTANTIATE_TEST_SUITE_P(Backends, HotKeysConformanceTest, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cvn::hotkeys
