/*
 * Tests the X11 backend with a second X client that owns windows and records what arrives in them,
 * then runs one watch test against both the X11 and the in-memory backend. Expected events are
 * compared as whole lists, so their order counts. Everything runs on one thread: most waits run
 * the GLib loop, which drives the key code timers and the watch, and the client's X queue is read
 * in between. windowsAt() is checked on a made-up window stack.
 */
#include "cvn_platform_remoteinput/RemoteInput.h"
#include "cvn_platform_remoteinput/TestRemoteInput.h"

#include "XDesktop.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_screencapture/TestScreenSource.h"

// GoogleTest first: the X headers define macros (None, Bool) that its names would collide with.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cvn::remoteinput {
namespace {

using namespace std::chrono_literals;

// Runs the GLib loop until done() holds, at most 10 s; done() once more at the end.
bool spinUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(2000);
    }
    return true;
}

// What reaches a window: the kind, the button or key symbol, the point inside the window, the button state.
struct Seen {
    int type;
    // 0 for motion. For a key it is the symbol rather than the key code, so a borrowed code shows
    // up as what was typed on it.
    unsigned code;
    int x, y;
    unsigned state;
    bool operator==(const Seen&) const = default;
};

// Read when the event arrives, as a toolkit does: the keymap may change afterwards.
std::optional<Seen> seen(XEvent ev) {
    switch (ev.type) {
        case ButtonPress:
        case ButtonRelease:
            // 0x1F00 keeps the bits of buttons 1 to 5 and drops modifiers such as Num Lock, which
            // would make the comparison depend on the keyboard's state.
            return Seen{ev.type, ev.xbutton.button, ev.xbutton.x, ev.xbutton.y, ev.xbutton.state & 0x1F00};
        case MotionNotify:
            return Seen{ev.type, 0, ev.xmotion.x, ev.xmotion.y, ev.xmotion.state & 0x1F00};
        case KeyPress: {
            KeySym sym = 0;
            char text[8];
            // The lookup applies the modifiers in the event: the key of a with Shift held gives
            // XK_A.
            XLookupString(&ev.xkey, text, sizeof text, &sym, nullptr);
            // 0xFF keeps the eight modifier bits, Shift among them, and drops the buttons.
            return Seen{ev.type, static_cast<unsigned>(sym), 0, 0, ev.xkey.state & 0xFF};
        }
        default:
            // Key releases end up here as well, so the expected lists name key presses only.
            return std::nullopt;
    }
}

// Another client of the same display: the test's window and the person at the machine, whose own XTest input is
// not the object's.
class OtherClient {
public:
    // As a member of the fixtures this is constructed before SetUp, so xDesktop() is called here
    // first to have the server up before connecting.
    OtherClient() : m_display(xDesktop().empty() ? XOpenDisplay(nullptr) : nullptr) {
        // The keymap is read now, before anything remaps it.
        if (m_display) XKeysymToKeycode(m_display, XK_a);
    }
    ~OtherClient() {
        if (m_display) XCloseDisplay(m_display);
    }
    Display* get() const { return m_display; }

    Window openWindow(int x, int y, int w, int h) {
        XSetWindowAttributes a{};
        // Keeps a window manager, or the test that plays one, from redirecting the map request, so
        // the window appears exactly where it was asked for.
        a.override_redirect = True;
        a.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask;
        const Window win = XCreateWindow(m_display, DefaultRootWindow(m_display), x, y, w, h, 0, CopyFromParent,
                                         InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
        XMapRaised(m_display, win);
        // The window must be on the screen before input is injected over the other connection,
        // whose requests are not ordered with these.
        XSync(m_display, False);
        return win;
    }

    // The events that reached the window so far, after waiting until `count` of them came (bounded); the keymap
    // is followed as a toolkit does.
    std::vector<Seen> events(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (m_events.size() < count && std::chrono::steady_clock::now() < deadline) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            XSync(m_display, False);
            while (XPending(m_display) > 0) {
                XEvent ev;
                XNextEvent(m_display, &ev);
                if (ev.type == MappingNotify) {
                    // Xlib looks symbols up in a copy of the keymap held by the client. Without
                    // the refresh, a key event on a borrowed code would be read with the old map
                    // and show no symbol.
                    XRefreshKeyboardMapping(&ev.xmapping);
                } else if (auto s = seen(ev)) {
                    m_events.push_back(*s);
                }
            }
            g_usleep(2000);
        }
        // The list is returned but not emptied, so a later call counts from the first event
        // recorded.
        return m_events;
    }
    void clear() { m_events.clear(); }

private:
    Display* m_display;
    std::vector<Seen> m_events;
};

class X11RemoteInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xDesktop().empty()) << xDesktop();
        std::string error;
        input = RemoteInput::openX11("", &error);
        ASSERT_TRUE(input) << error;
        ASSERT_TRUE(other.get());
    }

    // Declared first, so the loop exists before the input object is opened and is destroyed after
    // it.
    std::unique_ptr<mainloop::MainLoop> loop = mainloop::createGLibMainLoop();
    std::unique_ptr<RemoteInput> input;
    OtherClient other;
};

TEST_F(X11RemoteInputTest, ClickDragWheelAndKeysReachTheWindowUnderThePointer) {
    const Window win = other.openWindow(100, 100, 200, 200);
    // With the window at 100,100 this arrives as 50,50, and the later 180,170 as 80,70.
    input->motion(150, 150);
    input->button(kButtonLeft, true);
    input->motion(180, 170);
    input->button(kButtonLeft, false);
    input->button(kButtonWheelDown, true);
    input->button(kButtonWheelDown, false);
    // key() presses no modifier by itself: XK_A only selects the key, and it is the Shift held
    // here that makes it an A.
    ASSERT_TRUE(input->key(XK_Shift_L, true));
    ASSERT_TRUE(input->key(XK_A, true));
    ASSERT_TRUE(input->key(XK_A, false));
    ASSERT_TRUE(input->key(XK_Shift_L, false));
    ASSERT_TRUE(input->key(XK_x, true));
    ASSERT_TRUE(input->key(XK_x, false));
    // The state in an X event is the one just before it: the left press shows no button and its
    // release shows Button1Mask. In the same way Shift_L shows 0, and the A after it ShiftMask.
    const std::vector<Seen> want = {
        {MotionNotify, 0, 50, 50, 0},
        {ButtonPress, 1, 50, 50, 0},
        {MotionNotify, 0, 80, 70, Button1Mask},  // a drag
        {ButtonRelease, 1, 80, 70, Button1Mask},
        {ButtonPress, 5, 80, 70, 0},
        {ButtonRelease, 5, 80, 70, Button5Mask},
        {KeyPress, XK_Shift_L, 0, 0, 0},
        {KeyPress, XK_A, 0, 0, ShiftMask},
        {KeyPress, XK_x, 0, 0, 0},
    };
    EXPECT_EQ(other.events(want.size()), want);
    XDestroyWindow(other.get(), win);
}

TEST_F(X11RemoteInputTest, ASymbolMissingFromTheKeymapIsTypedOnASpareKeyCodeThatIsGivenBack) {
    const Window win = other.openWindow(100, 100, 200, 200);
    input->motion(120, 120);
    // X writes such Unicode symbols as 0x1000000 plus the code point.
    const KeySym snowman = 0x1002603;  // U+2603, on no key of the server's keymap
    // If the keymap had the symbol, no code would be borrowed and the rest would show nothing.
    ASSERT_EQ(XKeysymToKeycode(other.get(), snowman), 0);
    ASSERT_TRUE(input->key(snowman, true));
    ASSERT_TRUE(input->key(snowman, false));
    // The GLib loop has not run since the release, so the restore timer cannot have fired: this
    // press reuses the borrowed code and cancels the timer.
    ASSERT_TRUE(input->key(snowman, true));
    ASSERT_TRUE(input->key(snowman, false));
    // An ordinary key still comes through on its own code while another one is borrowed.
    ASSERT_TRUE(input->key(XK_b, true));
    ASSERT_TRUE(input->key(XK_b, false));
    const std::vector<Seen> want = {{MotionNotify, 0, 20, 20, 0},
                                    {KeyPress, static_cast<unsigned>(snowman), 0, 0, 0},
                                    {KeyPress, static_cast<unsigned>(snowman), 0, 0, 0},
                                    {KeyPress, XK_b, 0, 0, 0}};
    EXPECT_EQ(other.events(want.size()), want);

    // Soon the server's keymap holds the symbol nowhere.
    const auto holding = [&] {
        int first = 0, last = 0, perCode = 0;
        XDisplayKeycodes(other.get(), &first, &last);
        // Fetched from the server each time rather than looked up in Xlib's copy, which changes
        // only when it is refreshed.
        KeySym* map = XGetKeyboardMapping(other.get(), first, last - first + 1, &perCode);
        int n = 0;
        // Counts over the columns of all key codes, so 0 means that the symbol is gone entirely.
        for (int i = 0; map && i < (last - first + 1) * perCode; ++i) n += map[i] == snowman;
        if (map) XFree(map);
        return n;
    };
    // The wait has to run the GLib loop, since the timer that gives the code back fires there.
    EXPECT_TRUE(spinUntil([&] { return holding() == 0; }));
    XDestroyWindow(other.get(), win);
}

TEST_F(X11RemoteInputTest, ActivationAsksTheWindowManagerAndAPostReachesOneWindowWhereverThePointerIs) {
    // The test plays the window manager: it receives what is sent to the root window for redirection.
    Display* d = other.get();
    // X allows one client at a time to select this on the root window, so the display must have no
    // window manager of its own.
    XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask);
    const Window left = other.openWindow(0, 0, 100, 100);
    const Window right = other.openWindow(300, 0, 100, 100);
    // The pointer rests over the left window, so events arriving at the right one cannot have
    // followed it.
    input->motion(50, 50);
    input->activate(static_cast<uint32_t>(right));
    input->postButton(static_cast<uint32_t>(right), 310, 20, kButtonRight, true);
    input->postButton(static_cast<uint32_t>(right), 310, 20, kButtonRight, false);

    bool activated = false;
    std::vector<Seen> atRight;
    bool sent = true;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Only the X queue is read here: both requests are flushed when they are made and need no GLib
    // callback.
    while ((!activated || atRight.size() < 2) && std::chrono::steady_clock::now() < deadline) {
        XSync(d, False);
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == ClientMessage && ev.xclient.message_type == XInternAtom(d, "_NET_ACTIVE_WINDOW", False)) {
                // The 2 is what activate() sends to say that it acts for the user.
                activated = ev.xclient.window == right && ev.xclient.data.l[0] == 2;
            } else if ((ev.type == ButtonPress || ev.type == ButtonRelease) && ev.xbutton.window == right) {
                // seen() has a value for both event types that get here, so it can be
                // dereferenced.
                atRight.push_back(*seen(ev));
                // The server sets send_event on what comes through XSendEvent, which tells a post
                // from XTest input.
                sent = sent && ev.xbutton.send_event;
            } else if (ev.type == ButtonPress) {
                ADD_FAILURE() << "a press reached another window";
            }
        }
        g_usleep(2000);
    }
    EXPECT_TRUE(activated);
    ASSERT_EQ(atRight.size(), 2u);
    // The right window starts at 300,0, so 310,20 becomes 10,20. The release shows no button held,
    // because the post does not change the state of the real pointer.
    EXPECT_EQ(atRight, (std::vector<Seen>{{ButtonPress, 3, 10, 20, 0}, {ButtonRelease, 3, 10, 20, 0}}));
    EXPECT_TRUE(sent);
    // Gives up the window manager's role, so that another client of the display can take it.
    XSelectInput(d, DefaultRootWindow(d), 0);
    XDestroyWindow(d, left);
    XDestroyWindow(d, right);
}

TEST(WindowsAtTest, ListsTheOnScreenWindowsAtThePointFrontToBack) {
    screencapture::TestScreenSource source;
    const auto window = [](uint32_t id, screencapture::Rect r, bool onScreen) {
        screencapture::TestScreenSource::Window w;
        w.info.id = id;
        w.info.bounds = r;
        w.info.onScreen = onScreen;
        return w;
    };
    source.stack = {window(1, {0, 0, 100, 100}, true), window(2, {50, 50, 200, 200}, true),
                    window(3, {0, 0, 300, 300}, false), window(4, {0, 0, 1024, 768}, true)};
    struct Case {
        int x, y;
        std::vector<uint32_t> ids;
    };
    // Window 3 contains all but the last two points and is still missing, being off screen. At
    // 100,100 window 1 is left out too, as its right and bottom edges do not belong to it.
    const Case cases[] = {{10, 10, {1, 4}}, {60, 60, {1, 2, 4}}, {100, 100, {2, 4}}, {500, 500, {4}}, {-1, 0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        std::vector<uint32_t> ids;
        for (const auto& w : windowsAt(source, c.x, c.y)) ids.push_back(w.id);
        EXPECT_EQ(ids, c.ids);
    }
}

// The watch of the person's own input, the same on both backends: what the object injects is not reported.
struct Backend {
    const char* name;
    bool x11;
};

class LocalInputConformanceTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (!GetParam().x11) {
            input = std::make_unique<TestRemoteInput>();
            return;
        }
        ASSERT_TRUE(xDesktop().empty()) << xDesktop();
        std::string error;
        input = RemoteInput::openX11("", &error);
        ASSERT_TRUE(input) << error;
    }

    // The person at the machine clicks and types, through a connection of their own.
    void personClicksAndTypes() {
        if (!GetParam().x11) {
            // The cast holds because SetUp creates this type exactly when x11 is false.
            auto& test = static_cast<TestRemoteInput&>(*input);
            test.playLocalInput(LocalInput::Button);
            test.playLocalInput(LocalInput::Button);
            test.playLocalInput(LocalInput::Key);
            test.playLocalInput(LocalInput::Key);
            return;
        }
        Display* d = person.get();
        // These go over another connection, so the object keeps no record of them. The left button
        // was injected by the test as well; by now those raw copies have come first and used up
        // their records, so the person's click is reported.
        XTestFakeButtonEvent(d, kButtonLeft, True, CurrentTime);
        XTestFakeButtonEvent(d, kButtonLeft, False, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_q), True, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_q), False, CurrentTime);
        XSync(d, False);
    }

    // The reports once `count` have come or 1 s went by with fewer (the X server answers within milliseconds).
    std::vector<LocalInput> reportsAfter(size_t count) {
        // Both conditions below must hold: on X11 the wait lasts the full second even when the
        // reports are in, which gives an unwanted extra one time to show. If reports are lacking,
        // it goes on to the 10 s limit. The test backend reports within the call and needs no
        // wait.
        const auto until = std::chrono::steady_clock::now() + (GetParam().x11 ? 1s : 0s);
        spinUntil([&] { return reports.size() >= count && std::chrono::steady_clock::now() >= until; });
        return reports;
    }

    std::unique_ptr<mainloop::MainLoop> loop = mainloop::createGLibMainLoop();
    std::unique_ptr<RemoteInput> input;
    OtherClient person;
    std::vector<LocalInput> reports;
};

TEST_P(LocalInputConformanceTest, ReportsThePersonsInputButNotWhatItInjected) {
    ASSERT_TRUE(input->watchLocalInput([this](LocalInput i) { reports.push_back(i); }));
    // None of the injections up to the person's turn may show in the reports, wheel and motion
    // included.
    input->motion(10, 10);
    input->button(kButtonLeft, true);
    input->button(kButtonLeft, false);
    input->button(kButtonWheelUp, true);
    input->button(kButtonWheelUp, false);
    input->key(XK_a, true);
    input->key(XK_a, false);
    personClicksAndTypes();
    EXPECT_EQ(reportsAfter(4),
              (std::vector<LocalInput>{LocalInput::Button, LocalInput::Button, LocalInput::Key, LocalInput::Key}));

    // Emptied so that the second round shows by itself whether anything is reported after the
    // stop.
    reports.clear();
    input->stopWatching();
    personClicksAndTypes();
    // With a count of 0 this just lets the second pass on X11, long enough for a wrong report to
    // arrive.
    EXPECT_TRUE(reportsAfter(0).empty());
}

// The backend's name becomes part of the test's name, so a failure tells which one broke the
// shared behaviour.
INSTANTIATE_TEST_SUITE_P(Backends, LocalInputConformanceTest,
                         ::testing::Values(Backend{"X11", true}, Backend{"Test", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cvn::remoteinput
