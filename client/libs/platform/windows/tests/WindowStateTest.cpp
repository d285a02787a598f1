/*
 * Checks the window functions of WindowState.h against what the X server really holds: properties,
 * hints, stacking order, keyboard focus and the delivery of clicks. The tests make GTK windows,
 * call the function, let the GTK loop run, synchronise with the server and then read the result
 * back through Xlib. No window manager runs on this server, so properties stay as the client wrote
 * them, and a test that needs another client or a manager plays that part over a second or third
 * connection. The tests share one server and one GTK display, so each destroys its windows and
 * undoes what it left on the root window.
 */
#include "cvn_platform_windows/WindowState.h"

#include "cvn_testing/XvfbServer.h"

#include <gtest/gtest.h>
// After gtest: X11 defines None as a macro.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace cvn::windows {
namespace {

// GTK opens its display once per process: one X server for the whole executable.
class WindowStateTest : public ::testing::Test {
protected:
    // A failure here is only noted in reason; SetUp turns it into a failure of each test.
    static void SetUpTestSuite() {
        server = new cvn::testing::XvfbServer();
        std::string error;
        if (!server->start(&error)) {
            reason = "no X server: " + error;
            return;
        }
        ::setenv("DISPLAY", server->display().c_str(), 1);
        ::setenv("GDK_BACKEND", "x11", 1);
        // No accessibility bridge and no autolaunched session bus.
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
        // Must come after the variables above, since GTK reads them while it opens the display.
        if (!gtk_init_check(nullptr, nullptr)) reason = "GTK cannot open " + server->display();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // A fatal failure in SetUp skips the test body, so the tests can take the display and the
    // server for granted.
    void SetUp() override { ASSERT_TRUE(reason.empty()) << reason; }

    // The window's _NET_WM_STATE atoms, by name, as the X server holds them.
    static std::vector<std::string> netWmState(GtkWidget* window) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        // Null until the widget is realized, so callers show the window first.
        GdkWindow* gdk = gtk_widget_get_window(window);
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
        // Waits until the server has handled everything sent so far on GTK's connection, so the
        // read below sees it.
        XSync(display, False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<std::string> names;
        // Reads up to 64 atoms. A window without the property still gives Success, but with no
        // data, and the result is then an empty list.
        if (XGetWindowProperty(display, GDK_WINDOW_XID(gdk), XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False,
                               XA_ATOM, &type, &format, &count, &after, &data) == Success &&
            data) {
            // Xlib hands out 32-bit items as C longs, 8 bytes each on 64-bit Linux. Atom has that
            // same size, so the cast is right where uint32_t would not be.
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                char* name = XGetAtomName(display, atoms[i]);
                names.emplace_back(name);
                XFree(name);
            }
            XFree(data);
        }
        // The order of the atoms carries no meaning, so they are sorted; expected lists must be
        // alphabetical too, with ABOVE before STICKY.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Kept reachable for the tests that open further connections to the same display.
    static cvn::testing::XvfbServer* server;
    static std::string reason;
};

cvn::testing::XvfbServer* WindowStateTest::server = nullptr;
std::string WindowStateTest::reason;

TEST_F(WindowStateTest, StatesReachTheWindowsNetWmState) {
    struct Case {
        const char* name;
        bool sticky, floating;
        std::vector<std::string> state;
    };
    const Case cases[] = {
        {"use-spaces", true, false, {"_NET_WM_STATE_STICKY"}},
        {"osx-floating", true, true, {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY"}},
        {"no-spaces", false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // Both states are set before the window is shown, so they have to last until it has an X
        // window to carry them.
        setOnAllWorkspaces(window, c.sticky);
        setFloating(window, c.floating);
        gtk_widget_show(window);
        EXPECT_EQ(netWmState(window), c.state);
        // A floating window must not take the keyboard when it appears: "osx-floating" expects
        // false, the other two cases true.
        EXPECT_EQ(gtk_window_get_focus_on_map(GTK_WINDOW(window)), !c.floating);
        gtk_widget_destroy(window);
    }
    // A null window is ignored.
    setOnAllWorkspaces(nullptr, true);
    setFloating(nullptr, true);
}

// The urgency hint as the X server holds it in WM_HINTS.
bool urgentHint(GtkWidget* window) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    GdkWindow* gdk = gtk_widget_get_window(window);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
    XSync(display, False);
    XWMHints* hints = XGetWMHints(display, GDK_WINDOW_XID(gdk));
    // XGetWMHints returns null for a window without the property, which counts as not urgent.
    const bool urgent = hints && (hints->flags & XUrgencyHint);
    if (hints) XFree(hints);
    return urgent;
}

TEST_F(WindowStateTest, UrgencyReachesTheWindowsHintsAndAViewFindsItsWindow) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* view = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(box), view);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show_all(window);
    // The view is two levels deep, so the search has to climb past the box; a window given
    // directly is its own answer.
    EXPECT_EQ(windowOf(view), window);
    EXPECT_EQ(windowOf(window), window);
    EXPECT_FALSE(urgentHint(window));
    // True comes twice to show that repeating the call does not toggle the hint off.
    for (bool on : {true, true, false}) {
        SCOPED_TRACE(on);
        setUrgent(windowOf(view), on);
        EXPECT_EQ(urgentHint(window), on);
    }
    GtkWidget* loose = gtk_drawing_area_new();
    // A new widget has a floating reference and here no parent to take it. Sinking it makes it
    // ours, so the unref below destroys it.
    g_object_ref_sink(loose);
    EXPECT_EQ(windowOf(loose), nullptr);
    EXPECT_EQ(windowOf(nullptr), nullptr);
    setUrgent(nullptr, true);
    g_object_unref(loose);
    gtk_widget_destroy(window);
}

// The server's stacking order of the windows given (bottom to top), as positions in the root's children.
std::vector<size_t> stackingPositions(const std::vector<GtkWidget*>& windows) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XSync(display, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // The server lists children from bottom to top, so a larger position means higher. Our
    // toplevels are direct children of the root because no window manager puts frames around them.
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    std::vector<size_t> out;
    for (GtkWidget* w : windows) {
        const Window id = GDK_WINDOW_XID(gtk_widget_get_window(w));
        // A window that is not in the list gets count, one past the last position.
        out.push_back(size_t(std::find(children, children + count, id) - children));
    }
    XFree(children);
    return out;
}

// Turns the loop until the condition holds, at most 5 s.
template <class Pred>
bool turnUntil(Pred done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        g_usleep(10000);
    }
    // Asked once more after the loop, so a condition met in the last round still counts. On
    // success it is evaluated twice, and so must have no side effects.
    return done();
}

// The window is neither realized nor shown: callers can set its level first, then show it, and
// must destroy it themselves.
GtkWidget* windowAt(int x, int y, int w, int h) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(window), x, y);
    gtk_window_set_default_size(GTK_WINDOW(window), w, h);
    return window;
}

TEST_F(WindowStateTest, LevelsStackOurWindowsAndKeepThemAbove) {
    // The three levels of one situation; 0 is the normal level and larger numbers belong higher.
    struct Case {
        const char* what;
        int main, share, highlight;
    };
    const Case cases[] = {
        {"not compact", 0, 102, 103},
        {"compact, sharing, drawing", 101, 102, 103},
        {"compact, sharing", 101, 100, 102},
        {"compact, another shares", 101, 99, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Shown in the order that would put them the wrong way round.
        GtkWidget* highlight = windowAt(0, 0, 100, 100);
        GtkWidget* share = windowAt(0, 0, 100, 100);
        GtkWidget* main = windowAt(0, 0, 100, 100);
        setLevel(highlight, c.highlight);
        setLevel(share, c.share);
        setLevel(main, c.main);
        // Main is mapped last and would end on top by default. In "not compact" it has to come out
        // lowest, which only the levels can bring about.
        for (GtkWidget* w : {highlight, share, main}) gtk_widget_show(w);
        ASSERT_TRUE(turnUntil([&] { return gtk_widget_get_mapped(main) && gtk_widget_get_mapped(highlight); }));
        const auto at = stackingPositions({main, share, highlight});
        // In each case the share level is below the highlight level, so this holds for the whole
        // table.
        EXPECT_LT(at[1], at[2]);  // share beneath highlight
        // Main changes sides: at 101 it lies beneath a share at 102 but over one at 100 or 99.
        EXPECT_EQ(at[0] < at[1], c.main < c.share);
        const std::vector<std::string> above{"_NET_WM_STATE_ABOVE"};
        EXPECT_EQ(netWmState(share), above);
        // Any level other than 0 is expected to set the ABOVE state, so main has none only in "not
        // compact".
        EXPECT_EQ(netWmState(main).empty(), c.main == 0);
        // Back to the normal level, whatever it was before.
        setLevel(highlight, 0);
        // Changes the order of windows already on the screen. In "compact, sharing" share goes
        // from 100, beneath main at 101, to 200 and must now lie over it.
        setLevel(share, 200);
        EXPECT_GT(stackingPositions({share})[0], stackingPositions({main})[0]);
        for (GtkWidget* w : {highlight, share, main}) gtk_widget_destroy(w);
    }
    // Null windows and other widgets do nothing.
    GtkWidget* label = gtk_label_new("x");
    // The casts give the list one element type. The label is a live widget but no window, which is
    // a different case from null.
    for (void* w : {static_cast<void*>(nullptr), static_cast<void*>(label)}) {
        setLevel(w, 101);
        setClickThrough(w, true);
        present(w);
        EXPECT_FALSE(isOnCurrentDesktop(w));
    }
    // The label was never put in a container, so its floating reference is taken over here before
    // it is dropped.
    g_object_ref_sink(label);
    g_object_unref(label);
}

TEST_F(WindowStateTest, TheMarkThatKeepsAWindowOutOfCapturesIsItsProperty) {
    GtkWidget* frame = windowAt(0, 0, 200, 200);
    gtk_widget_show(frame);
    ASSERT_TRUE(turnUntil([&] { return gtk_widget_get_mapped(frame); }));
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(frame));
    // Returns the property's value, or -1 if it is absent or is not a single 32-bit CARDINAL.
    // Setting the mark should give 1, and clearing it should delete the property rather than store
    // 0.
    const auto mark = [&]() -> long {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long value = -1;
        // Sent over GTK's own connection and waits for the reply, so requests queued there earlier
        // are handled first.
        if (XGetWindowProperty(display, xid, XInternAtom(display, kCaptureHiddenProperty, False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data && format == 32 && count == 1)
            value = *reinterpret_cast<const long*>(data);
        if (data) XFree(data);
        return value;
    };
    EXPECT_EQ(mark(), -1);
    setCaptureHidden(frame, true);
    EXPECT_EQ(mark(), 1);
    setCaptureHidden(frame, false);
    EXPECT_EQ(mark(), -1) << "the mark is gone";
    gtk_widget_destroy(frame);
}

TEST_F(WindowStateTest, ClicksPassThroughAClickThroughWindow) {
    GtkWidget* below = windowAt(0, 0, 200, 200);
    GtkWidget* above = windowAt(0, 0, 200, 200);
    int belowClicks = 0, aboveClicks = 0;
    // The plus turns the lambda into a plain function pointer for G_CALLBACK; it cannot capture,
    // so the counter travels as user data.
    auto count = +[](GtkWidget*, GdkEvent*, gpointer n) -> gboolean {
        ++*static_cast<int*>(n);
        return TRUE;
    };
    for (auto [w, n] : {std::make_pair(below, &belowClicks), std::make_pair(above, &aboveClicks)}) {
        // A plain toplevel does not ask for button presses by itself; without the mask neither
        // counter would move.
        gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(w, "button-press-event", G_CALLBACK(count), n);
        gtk_widget_show(w);
    }
    // Both windows cover the same area, so the level decides which one lies under the pointer.
    setLevel(above, 101);
    ASSERT_TRUE(turnUntil([&] { return gtk_widget_get_mapped(below) && gtk_widget_get_mapped(above); }));
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    auto click = [&] {
        // (100, 100) is the middle of both 200x200 windows.
        XTestFakeMotionEvent(display, -1, 100, 100, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
    };
    struct Step {
        bool clickThrough;
        int below, above;
    };
    // The counts are running totals: the first click lands above (0, 1), the second falls through
    // to the window below (1, 1), and the third lands above again (1, 2), which shows that the
    // switch can be undone.
    const Step steps[] = {{false, 0, 1}, {true, 1, 1}, {false, 1, 2}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.clickThrough);
        setClickThrough(above, s.clickThrough);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        // The change must be in force at the server before the click is made, or the click could
        // still go by the old state.
        XSync(display, False);
        click();
        // Both totals are compared, so a click that reached both windows would fail as well.
        EXPECT_TRUE(turnUntil([&] { return belowClicks == s.below && aboveClicks == s.above; }))
            << belowClicks << " " << aboveClicks;
    }
    gtk_widget_destroy(above);
    gtk_widget_destroy(below);
}

TEST_F(WindowStateTest, AWindowIsOnTheCurrentDesktopWhenItsDesktopIsShown) {
    GtkWidget* window = windowAt(0, 0, 50, 50);
    gtk_widget_show(window);
    ASSERT_TRUE(turnUntil([&] { return gtk_widget_get_mapped(window) != 0; }));
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const Window root = DefaultRootWindow(display);
    const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(window));
    EXPECT_TRUE(isOnCurrentDesktop(window));  // no window manager keeps desktops
    // The number is the X window id cut to 32 bits; 0 stands for no window.
    EXPECT_EQ(windowNumber(window), uint32_t(xid));
    EXPECT_EQ(windowNumber(nullptr), 0u);
    // The value is a long because Xlib takes 32-bit property items in that form. The sync puts it
    // on the server before the next question is asked.
    auto set = [&](Window w, const char* name, long value) {
        XChangeProperty(display, w, XInternAtom(display, name, False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(display, False);
    };
    struct Case {
        long current, desktop;
        bool on;
    };
    // A window counts as shown when its desktop is the current one. 0xFFFFFFFF in _NET_WM_DESKTOP
    // means all desktops, so that window is shown on desktop 2 as on any other.
    const Case cases[] = {{1, 1, true}, {1, 0, false}, {2, 0xFFFFFFFFl, true}, {0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.current << "/" << c.desktop);
        set(root, "_NET_CURRENT_DESKTOP", c.current);
        set(xid, "_NET_WM_DESKTOP", c.desktop);
        EXPECT_EQ(isOnCurrentDesktop(window), c.on);
    }
    // The root outlives the test and the server is shared; left there, the property would tell
    // later tests that desktops are kept. The window's own property goes with the window.
    XDeleteProperty(display, root, XInternAtom(display, "_NET_CURRENT_DESKTOP", False));
    XSync(display, False);
    gtk_widget_destroy(window);
}

// Hide hides only this process's shown windows, and Show All brings back exactly those.
// The application is active while one of its shown windows has the keyboard focus; a window of another client
// taking it, or ours being hidden, ends that. No window manager here: the test hands the focus itself.
TEST_F(WindowStateTest, TheApplicationIsActiveWhileOneOfItsShownWindowsHasTheFocus) {
    GtkWidget* own = windowAt(0, 0, 100, 100);
    gtk_widget_show(own);
    ASSERT_TRUE(turnUntil([&] { return gtk_widget_get_mapped(own); }));
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const ::Window ownId = GDK_WINDOW_XID(gtk_widget_get_window(own));

    // X refuses the focus to a window that is not viewable, hence the wait for mapping above.
    XSetInputFocus(display, ownId, RevertToParent, CurrentTime);
    XSync(display, False);
    // Focus changes arrive as events, so the answer may turn only after the GTK loop has handled
    // them.
    EXPECT_TRUE(turnUntil([] { return applicationActive(); }));

    // Another client's window takes the focus.
    Display* other = XOpenDisplay(server->display().c_str());
    ASSERT_NE(other, nullptr);
    // Made over its own connection, the window belongs to a different client as far as the server
    // is concerned, though the process is the same.
    const ::Window theirs = XCreateSimpleWindow(other, DefaultRootWindow(other), 300, 0, 50, 50, 0, 0, 0);
    XMapWindow(other, theirs);
    XSync(other, False);
    // Waits up to 1 s (100 rounds of 10 ms) until the window is viewable, since focusing it
    // earlier would raise an X error, which by default ends the process.
    for (int i = 0; i < 100; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(other, theirs, &a) && a.map_state == IsViewable) break;
        g_usleep(10000);
    }
    XSetInputFocus(other, theirs, RevertToParent, CurrentTime);
    XSync(other, False);
    EXPECT_TRUE(turnUntil([] { return !applicationActive(); })) << "still active with another client's window focused";

    // Activity is restored first, so the last check sees a change caused by hiding and not the
    // state left by the other client.
    XSetInputFocus(display, ownId, RevertToParent, CurrentTime);
    XSync(display, False);
    ASSERT_TRUE(turnUntil([] { return applicationActive(); }));
    gtk_widget_hide(own);
    EXPECT_TRUE(turnUntil([] { return !applicationActive(); })) << "active with its only window hidden";

    XDestroyWindow(other, theirs);
    XCloseDisplay(other);
    gtk_widget_destroy(own);
}

TEST_F(WindowStateTest, HideAndShowAllTakeThisApplicationsShownWindows) {
    GtkWidget* first = windowAt(0, 0, 100, 100);
    GtkWidget* second = windowAt(200, 0, 100, 100);
    // Has a GTK window but is never shown, so neither hiding nor showing all may touch it.
    GtkWidget* neverShown = windowAt(400, 0, 100, 100);
    for (GtkWidget* w : {first, second}) gtk_widget_show(w);
    ASSERT_TRUE(turnUntil([&] { return gtk_widget_get_mapped(first) && gtk_widget_get_mapped(second); }));

    hideApplication();
    EXPECT_TRUE(turnUntil([&] { return !gtk_widget_get_mapped(first) && !gtk_widget_get_mapped(second); }));
    // A window closed while hidden is not brought back, and nothing breaks for it.
    gtk_widget_destroy(second);
    showApplications();
    EXPECT_TRUE(turnUntil([&] { return gtk_widget_get_mapped(first); }));
    EXPECT_FALSE(gtk_widget_get_visible(neverShown)) << "a window that was not shown stays hidden";
    // A second Show All has nothing left to show.
    gtk_widget_hide(first);
    showApplications();
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    EXPECT_FALSE(gtk_widget_get_visible(first));
    for (GtkWidget* w : {first, neverShown}) gtk_widget_destroy(w);
}

// Hide Others asks the window manager to minimise the other clients' windows, not ours; Show All maps them again.
// The test is the window manager: it holds the root's redirection and reads what reaches it.
TEST_F(WindowStateTest, HideOthersMinimisesOtherClientsWindowsAndShowAllMapsThemAgain) {
    GtkWidget* own = windowAt(0, 0, 100, 100);
    gtk_widget_show(own);
    ASSERT_TRUE(turnUntil([&] { return gtk_widget_get_mapped(own); }));

    Display* other = XOpenDisplay(server->display().c_str());
    ASSERT_NE(other, nullptr);
    const ::Window root = DefaultRootWindow(other);
    const ::Window foreign = XCreateSimpleWindow(other, root, 300, 0, 80, 80, 0, 0, 0);
    // Any process id but our own marks the window as another application's. It is an unsigned long
    // because 32-bit property items are passed to Xlib as longs.
    const unsigned long foreignPid = 1;
    XChangeProperty(other, foreign, XInternAtom(other, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&foreignPid), 1);
    // Has to happen before the redirection below is selected; afterwards mapping would only
    // produce a request, and the window would stay unmapped.
    XMapWindow(other, foreign);
    XSync(other, False);

    Display* wm = XOpenDisplay(server->display().c_str());
    ASSERT_NE(wm, nullptr);
    // From here on, another client's attempt to map a child of the root reaches wm as a MapRequest
    // and does nothing else. Just one client at a time may hold this selection.
    XSelectInput(wm, DefaultRootWindow(wm), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(wm, False);
    const Atom changeState = XInternAtom(wm, "WM_CHANGE_STATE", False);
    // The iconify requests and map requests the window manager got, by window.
    auto read = [&](std::vector<::Window>* iconified, std::vector<::Window>* mapped) {
        // Up to 200 rounds of 10 ms, about 2 s, ending after the first round that leaves something
        // in either list. It appends and never clears, so callers empty a list when they want only
        // new entries.
        for (int i = 0; i < 200; ++i) {
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
            // The round trip also brings in events the server has already sent, which XPending
            // then finds in the queue.
            XSync(wm, False);
            while (XPending(wm)) {
                XEvent event;
                XNextEvent(wm, &event);
                // A request to minimise is a WM_CHANGE_STATE message with IconicState as its first
                // value; its window field names the window to minimise.
                if (event.type == ClientMessage && event.xclient.message_type == changeState &&
                    event.xclient.data.l[0] == IconicState)
                    iconified->push_back(event.xclient.window);
                if (event.type == MapRequest) mapped->push_back(event.xmaprequest.window);
            }
            if (!iconified->empty() || !mapped->empty()) return;
            g_usleep(10000);
        }
    };

    hideOtherApplications();
    std::vector<::Window> iconified, mapped;
    read(&iconified, &mapped);
    // The list must hold the foreign window alone: a request for our own window would fail the
    // comparison.
    EXPECT_EQ(iconified, std::vector<::Window>{foreign});
    EXPECT_TRUE(gtk_widget_get_mapped(own));
    // As a window manager minimises it.
    XUnmapWindow(wm, foreign);
    // Unmapping is not redirected, so the window is really gone from the screen before Show All is
    // called.
    XSync(wm, False);

    // Emptied so that the final check covers only what Show All sends.
    iconified.clear();
    showApplications();
    // GTK maps windows of its own as it likes; the foreign window must be among what is mapped.
    for (int i = 0; i < 20 && std::find(mapped.begin(), mapped.end(), foreign) == mapped.end(); ++i)
        read(&iconified, &mapped);
    EXPECT_NE(std::find(mapped.begin(), mapped.end(), foreign), mapped.end());
    EXPECT_TRUE(iconified.empty());

    // Closing the connection gives up the redirection, so windows that later tests show are mapped
    // directly again.
    XCloseDisplay(wm);
    XDestroyWindow(other, foreign);
    XCloseDisplay(other);
    gtk_widget_destroy(own);
}

}  // namespace
}  // namespace cvn::windows
