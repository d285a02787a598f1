/*
 * Plays the remote director by raising meeting events at a DirectorControllerLinux and compares
 * the X events that arrive in a plain test window, logged as strings. The controller, GTK and the
 * test window share one thread, so nothing moves unless a test runs spin() or settle(), which pump
 * the GLib loop and the window's own X connection in turn. SetUp wires the controller, grants
 * control and notes how many SDK calls were logged so far; calls() then shows what came later.
 * Screen positions sent by a test come back relative to the window, whose corner is at 100,100.
 */
#include "Meeting/Director/DirectorControllerLinux.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/ScreenSharing/ScreenSharingController.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_remoteinput/RemoteInput.h"
#include "cvn_platform_screencapture/ScreenSource.h"
#include "cvn_testing/XvfbServer.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/RecordingScreenFeature.h"

// GoogleTest first: the X headers define macros (None, Bool) that its names would collide with.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Director::DirectorControllerLinux;
using rz::types::SessionId;

// The presenter's own session and the director's. The second one returns as text in the expected
// SDK calls, as in "presenterTakeControl 21".
constexpr uint32_t kSelf = 11;
constexpr uint32_t kPat = 21;

// What reached the test window: "press 1 at 50,50", "motion 80,70 held", "key a", ...
using Seen = std::vector<std::string>;

// A test application on the desktop: one window that logs its input as a toolkit reads it, and a CLIPBOARD it
// copies to and pastes from.
class TestApplication {
public:
    TestApplication() : d(XOpenDisplay(nullptr)) {
        XSetWindowAttributes a{};
        // Override-redirect keeps a window manager from moving or framing the window, so a screen
        // position minus 100 is the window position: 150,150 is logged as 50,50.
        a.override_redirect = True;
        // Key releases are not selected, so no expected list contains them.
        a.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
        window = XCreateWindow(d, DefaultRootWindow(d), 100, 100, 300, 200, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
        XMapRaised(d, window);
        front(window);
        XKeysymToKeycode(d, XK_a);  // the keymap is read now, before anything remaps it
        XSync(d, False);
        clipboardAtom = XInternAtom(d, "CLIPBOARD", False);
        utf8 = XInternAtom(d, "UTF8_STRING", False);
        targets = XInternAtom(d, "TARGETS", False);
        property = XInternAtom(d, "CVN_PASTE", False);
    }
    ~TestApplication() { XCloseDisplay(d); }

    // Runs the GLib loop and reads the window's events until done() holds, at most 10 s.
    bool spin(const std::function<bool()>& done) {
        // done() is tested before any work, so a condition that already holds returns true at
        // once. The time limit is checked between rounds.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Drains GLib without blocking. Waiting here would starve read(), and a clipboard
            // request from GTK to this window could then never be answered, since both ends live
            // in this thread.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            read();
            g_usleep(2000);
        }
        return true;
    }
    // Spins a short while for what may still come.
    void settle() {
        const auto until = std::chrono::steady_clock::now() + 300ms;
        // The 300 ms end well inside spin()'s 10 s limit, so the result needs no check.
        spin([&] { return std::chrono::steady_clock::now() > until; });
    }

    // Another window above part of the first one, which takes clicks too and is now the one in front.
    Window cover(int x, int y, int w, int h) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        // These clicks arrive on the same connection and read() does not look at the window, so a
        // click that lands on the cover is logged too, with positions relative to the cover.
        a.event_mask = ButtonPressMask | ButtonReleaseMask;
        const Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, w, h, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
        XMapRaised(d, win);
        front(win);
        return win;
    }

    // As a window manager says which window is active.
    void front(Window win) {
        // Xlib takes format 32 property data as an array of long, even where long has 64 bits.
        const long active = long(win);
        XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&active), 1);
        XSync(d, False);
    }

    void copy(const std::string& text) {
        // Stored before ownership is claimed. The text itself leaves later, when read() answers a
        // SelectionRequest, so the loop has to be spun for anyone to receive it.
        offer = text;
        XSetSelectionOwner(d, clipboardAtom, window, CurrentTime);
        XSync(d, False);
    }
    std::optional<std::string> paste() {
        pasted.reset();
        // Reset before the request, so that an earlier answer cannot end the wait. An empty result
        // means that the owner refused, that there was no owner or that the time ran out.
        answered = false;
        XConvertSelection(d, clipboardAtom, utf8, property, window, CurrentTime);
        XSync(d, False);
        spin([&] { return answered; });
        return pasted;
    }

    // Public so that a test can also act as the local user through this connection.
    Display* d;
    Window window = 0;
    Seen seen;

private:
    void read() {
        XSync(d, False);
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            char text[16] = {};
            KeySym sym = 0;
            switch (ev.type) {
                case MappingNotify:
                    // Xlib caches the keymap. Without the refresh, a keycode that was remapped
                    // while the test runs would be looked up in the old map and logged under the
                    // wrong name.
                    XRefreshKeyboardMapping(&ev.xmapping);
                    break;
                case ButtonPress:
                case ButtonRelease:
                    seen.push_back(std::string(ev.type == ButtonPress ? "press " : "release ") +
                                   std::to_string(ev.xbutton.button) + " at " + std::to_string(ev.xbutton.x) + "," +
                                   std::to_string(ev.xbutton.y));
                    break;
                case MotionNotify:
                    // The state holds the buttons as they were just before the event, so "held"
                    // marks a drag with button 1.
                    seen.push_back("motion " + std::to_string(ev.xmotion.x) + "," + std::to_string(ev.xmotion.y) +
                                   ((ev.xmotion.state & Button1Mask) ? " held" : ""));
                    break;
                case KeyPress:
                    // XLookupString does not terminate the text; the byte held back keeps the zero
                    // from the initialiser.
                    XLookupString(&ev.xkey, text, sizeof text - 1, &sym, nullptr);
                    // Only ASCII text: the rest is written in the locale's encoding.
                    if (static_cast<unsigned char>(text[0]) >= 0x80) text[0] = 0;
                    // The modifier state also predates the event: pressing Shift itself logs "key
                    // Shift_L" without " shift", and the letter after it carries the mark. A
                    // keysym without a name becomes "?".
                    seen.push_back(std::string("key ") + (XKeysymToString(sym) ? XKeysymToString(sym) : "?") +
                                   ((ev.xkey.state & ShiftMask) ? " shift" : "") + " \"" + text + "\"");
                    break;
                case SelectionNotify:
                    // Set for a refusal as well, where the property is 0, so paste() stops waiting
                    // and returns nothing.
                    answered = true;
                    if (ev.xselection.property != 0) {
                        Atom type = 0;
                        int format = 0;
                        unsigned long count = 0, after = 0;
                        unsigned char* data = nullptr;
                        // The length counts 32-bit units, so up to 262144 bytes are read. True
                        // deletes the property once it has been read to its end, which leaves it
                        // free for the next paste.
                        if (XGetWindowProperty(d, window, property, 0, 1 << 16, True, AnyPropertyType, &type, &format,
                                               &count, &after, &data) == Success &&
                            data) {
                            pasted = std::string(reinterpret_cast<char*>(data), count);
                            XFree(data);
                        }
                    }
                    break;
                case SelectionRequest: {
                    const auto& req = ev.xselectionrequest;
                    // Zeroed, so the reply's property stays 0 unless a branch below sets it; that
                    // is how a target other than TARGETS or UTF8_STRING is refused.
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = req.requestor;
                    reply.xselection.selection = req.selection;
                    reply.xselection.target = req.target;
                    reply.xselection.time = req.time;
                    if (req.target == targets) {
                        const Atom offered[] = {targets, utf8};
                        XChangeProperty(d, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(offered), 2);
                        reply.xselection.property = req.property;
                    } else if (req.target == utf8) {
                        XChangeProperty(d, req.requestor, req.property, utf8, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(offer.data()), int(offer.size()));
                        reply.xselection.property = req.property;
                    }
                    // Goes out after the property is written, because the requestor reads the
                    // property as soon as it is notified. With an empty event mask the event goes
                    // to the client that created the window.
                    XSendEvent(d, req.requestor, False, 0, &reply);
                    XFlush(d);
                    break;
                }
                default:
                    break;
            }
        }
    }

    Atom clipboardAtom = 0, utf8 = 0, targets = 0, property = 0;
    std::string offer;
    std::optional<std::string> pasted;
    bool answered = false;
};

// The presenter's client on a private X server: the real injection, raw input, window list and GTK clipboard;
// the SDK's notifications through the meeting events; the user agreed to hand control to Pat.
class DirectorControllerX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, so one server outlives all tests of the suite and the display that GTK opens
        // once stays valid. A failure is kept in reason, and SetUp then fails with it.
        static cvn::testing::XvfbServer server;
        std::string error;
        if (!server.start(&error)) {
            reason = "no X server: " + error;
            return;
        }
        ::setenv("DISPLAY", server.display().c_str(), 1);
        ::setenv("GDK_BACKEND", "x11", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        // Has to follow the environment settings above, which GTK reads as it starts.
        if (!gtk_init_check(nullptr, nullptr)) reason = "GTK cannot open " + server.display();
    }

    void SetUp() override {
        // A fatal failure in SetUp skips the test body but still runs TearDown, which is why
        // TearDown checks director for null.
        ASSERT_TRUE(reason.empty()) << reason;
        // Built here and not with the fixture, so that the display is opened after reason was
        // found empty.
        app.emplace();
        std::string error;
        Director::DirectorServices s;
        s.input = cvn::remoteinput::RemoteInput::openX11("", &error);
        ASSERT_TRUE(s.input) << error;
        s.screen = cvn::screencapture::ScreenSource::openX11("", &error);
        ASSERT_TRUE(s.screen) << error;
        s.clipboard = cvn::remoteinput::Clipboard::createGtk();
        ASSERT_TRUE(s.clipboard);
        // A second reference to the controller's own clipboard, taken before the services are
        // moved away, lets a test read what GTK holds.
        clipboard = s.clipboard;
        feature.presenter = true;
        feature.presenterId = SessionId(kSelf);
        feature.directorId = SessionId(kPat);
        s.feature = [this] { return &feature; };
        s.events = &events;
        // Answers within the call, so no dialog has to be driven.
        s.showYesNoBox = [](const std::string&, const std::string&, auto answer) { answer("yes"); };
        s.attendeeName = [](SessionId) { return std::optional<std::string>("Pat"); };
        s.isPresentingScreen = [] { return true; };
        s.isSelfShared = [] { return false; };
        s.selectedMonitor = [] { return 0; };
        // The test window alone counts as shared; the cover and the modal window in the tests
        // below do not.
        s.isWindowCaptured = [this](uint32_t w) { return w == app->window; };
        s.ownPid = uint32_t(::getpid());
        director = Director::createDirectorControllerLinux(std::move(s));
        director->startup(sharing, attendees);
        director->promoteControl(SessionId(kPat));
        status(kPat, 2);
        ASSERT_EQ(director->getState().mode, Director::DirectorController::Mode::Dependant);
        // Granting control may log SDK calls as well. calls() cuts them off from this mark.
        from = log.calls().size();
    }
    // The SDK calls since control was granted.
    std::vector<std::string> calls() const {
        const auto all = log.calls();
        return std::vector<std::string>(all.begin() + long(from), all.end());
    }
    void TearDown() override {
        if (director) director->shutdown();
    }

    void status(uint32_t who, unsigned value) {
        events.screenSharing.screenSharingDirectorPromoteStatus(SessionId(), SessionId(who), value);
        app->settle();
    }
    // Positions are in screen coordinates. As the expected logs show, event 1 ends in a press, 2
    // in a release, and 3 in a motion. Nothing is pumped here, so several events can be queued
    // before the window reads any.
    void mouse(int event, int button, int x, int y) {
        events.screenSharing.screenSharingDirectorMouseEvent(event, button, 1, x, y, 0);
    }
    void key(const std::string& text, int code, bool down, unsigned modifiers = 0) {
        events.screenSharing.screenSharingDirectorKeyboardEvent(text, code, down, false, modifiers);
    }

    static inline std::string reason;
    std::unique_ptr<cvn::mainloop::MainLoop> loop = cvn::mainloop::createGLibMainLoop();
    std::optional<TestApplication> app;
    // Stands before feature, which is built from it; members are initialised in the order of their
    // declaration.
    cvn::testing::CallLog log;
    cvn::testing::RecordingScreenFeature feature{log};
    Meeting::MeetingEvents events;
    std::shared_ptr<cvn::remoteinput::Clipboard> clipboard;
    std::shared_ptr<Meeting::ScreenSharingController> sharing = std::make_shared<Meeting::ScreenSharingController>();
    std::shared_ptr<Meeting::Attendee::AttendeeManager> attendees =
        std::make_shared<Meeting::Attendee::AttendeeManager>(SessionId(kSelf), std::list<SessionId>{});
    // Declared after the events, feature and window that its callbacks use, so the fixture lets go
    // of it before those are destroyed.
    std::shared_ptr<DirectorControllerLinux> director;
    size_t from = 0;
};

TEST_F(DirectorControllerX11Test, TheDirectorsClickDragWheelAndTypingReachTheApplication) {
    mouse(1, 0, 150, 150);
    app->settle();  // the Escape that closes open menus follows the first input, once
    mouse(3, 0, 180, 170);
    mouse(2, 0, 180, 170);
    // X reports a wheel step as a click of a button, here button 5, at the place where the pointer
    // already is.
    events.screenSharing.screenSharingDirectorScrollWheelEvent(0, -120, 0);
    key("h", 4, true);
    key("", 4, false);
    // The modifier has to show up as a real Shift_L press before the letter, so this one event
    // gives two lines in the log.
    key("I", 34, true, 0x1);
    key("", 34, false, 0x1);
    // Logged as "eacute" with empty text, because read() blanks what is not ASCII.
    key("\xc3\xa9", 14, true);  // on no key of the keymap
    key("", 14, false);
    mouse(0, 0, 10, 10);  // outside the window
    const Seen want = {"motion 50,50",       "press 1 at 50,50",  "key Escape \"\x1b\"", "motion 80,70 held",
                       "release 1 at 80,70", "press 5 at 80,70",  "release 5 at 80,70",  "key h \"h\"",
                       "key Shift_L \"\"",   "key I shift \"I\"", "key eacute \"\""};
    // Repeated motions can reach this count early; the settle that follows collects the rest and
    // any line too many. A timeout shows up in the comparison.
    app->spin([&] { return app->seen.size() >= want.size(); });
    app->settle();
    // A release where the pointer already is may or may not repeat the motion.
    Seen got;
    // Folds equal neighbours into one line. The expected list has none, so no wanted line is lost.
    for (const auto& line : app->seen)
        if (got.empty() || got.back() != line) got.push_back(line);
    EXPECT_EQ(got, want);
}

TEST_F(DirectorControllerX11Test, AClickOverAWindowThatIsNotSharedGoesToTheSharedWindowBelow) {
    // Covers 200 to 300 across and 150 to 250 down, inside the shared window. The click at 250,200
    // must be logged as 150,100; had the cover taken it, the log would say 50,50.
    app->cover(200, 150, 100, 100);
    mouse(0, 0, 120, 120);
    app->settle();  // the first input's Escape
    app->seen.clear();
    mouse(1, 0, 250, 200);  // on the cover
    mouse(2, 0, 250, 200);
    mouse(1, 0, 120, 120);  // on the shared window itself
    mouse(2, 0, 120, 120);
    // The presses alone: the pointer's moves do not matter here.
    const auto presses = [&] {
        Seen out;
        for (const auto& line : app->seen)
            if (line.rfind("motion", 0) != 0) out.push_back(line);
        return out;
    };
    const Seen want = {"press 1 at 150,100", "release 1 at 150,100", "press 1 at 20,20", "release 1 at 20,20"};
    app->spin([&] { return presses().size() >= want.size(); });
    app->settle();
    EXPECT_EQ(presses(), want);
}

TEST_F(DirectorControllerX11Test, APressOnOurOwnModalWindowAboveTheSharedWindowIsDropped) {
    // A modal window of this client (as a file chooser is) over the middle of the shared window.
    GtkWidget* modal = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_modal(GTK_WINDOW(modal), TRUE);
    gtk_window_set_decorated(GTK_WINDOW(modal), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(modal), 100, 80);
    gtk_window_move(GTK_WINDOW(modal), 200, 150);
    // Asks GDK for button presses, so that a press that did land here would be counted and the
    // zero below means something.
    gtk_widget_add_events(modal, GDK_BUTTON_PRESS_MASK);
    int modalPresses = 0;
    // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast. The
    // counter is passed by address and outlives the widget, which is destroyed at the end of the
    // test.
    g_signal_connect(modal, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer n) {
                         ++*static_cast<int*>(n);
                         return FALSE;
                     }),
                     &modalPresses);
    gtk_widget_show_all(modal);
    app->settle();
    mouse(0, 0, 120, 120);
    app->settle();  // the first input's Escape
    app->seen.clear();
    mouse(1, 0, 250, 190);  // on the modal window
    mouse(2, 0, 250, 190);
    mouse(1, 0, 120, 120);  // on the shared window beside it
    mouse(2, 0, 120, 120);
    const auto presses = [&] {
        Seen out;
        for (const auto& line : app->seen)
            if (line.rfind("motion", 0) != 0) out.push_back(line);
        return out;
    };
    // Unlike the click over the cover, the one at 250,190 must not pass to the shared window
    // below, where it would read 150,90.
    const Seen want = {"press 1 at 20,20", "release 1 at 20,20"};
    app->spin([&] { return presses().size() >= want.size(); });
    app->settle();
    EXPECT_EQ(presses(), want);
    EXPECT_EQ(modalPresses, 0);
    gtk_widget_destroy(modal);
}

TEST_F(DirectorControllerX11Test, ThePresentersOwnInputTakesControlBackButTheInjectedDoesNot) {
    mouse(1, 0, 150, 150);
    mouse(2, 0, 150, 150);
    key("a", 0, true);
    key("", 0, false);
    app->settle();
    // Checked after a settle, so a late reaction to the injected input would be seen as well.
    EXPECT_TRUE(calls().empty());

    // The person at the machine clicks.
    XTestFakeButtonEvent(app->d, 1, True, CurrentTime);
    XTestFakeButtonEvent(app->d, 1, False, CurrentTime);
    XSync(app->d, False);
    EXPECT_TRUE(app->spin([&] { return !calls().empty(); }));
    app->settle();
    // Press and release together must hand control back once, not twice.
    EXPECT_EQ(calls(), (std::vector<std::string>{"presenterTakeControl 21"}));
    // Drops the local click, which the window logged too, so any line left at the end comes from
    // the director's press.
    app->seen.clear();
    mouse(1, 0, 10, 10);
    app->settle();
    EXPECT_EQ(app->seen, Seen{}) << "injected while the presenter has control";
}

TEST_F(DirectorControllerX11Test, TheTextClipboardGoesBothWaysThroughGtk) {
    const auto bytes = [](const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); };
    director->setClipboard(1, bytes("from Pat ☃"), bytes("NSStringPboardType"));
    // Waits until GTK holds the text; the paste after it then asks for it over a separate X
    // connection, as another program would.
    EXPECT_TRUE(app->spin([&] { return clipboard->text() == std::string("from Pat ☃"); }));
    EXPECT_EQ(app->paste(), "from Pat ☃");
    // Longer than a poll of the clipboard.
    const auto until = std::chrono::steady_clock::now() + 700ms;
    app->spin([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_TRUE(calls().empty()) << "the peer's text sent back";

    app->copy("copied here");
    EXPECT_TRUE(app->spin([&] { return clipboard->text() == std::string("copied here"); }));
    // A wait of its own, since the clipboard can hold the new text before the controller has
    // noticed the change.
    EXPECT_TRUE(app->spin([&] { return !calls().empty(); }));
    EXPECT_EQ(calls(), (std::vector<std::string>{"directorClipboardData 21"}));
    int type = 0;
    std::vector<unsigned char> data, extra;
    // The logged call shows the director's id and no text, so the content is fetched from the
    // controller and compared byte by byte.
    director->getClipboard(type, data, extra);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(data, bytes("copied here"));
}

}  // namespace
