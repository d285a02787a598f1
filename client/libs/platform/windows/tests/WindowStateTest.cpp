#include "cvn_platform_windows/WindowState.h"

#include "cvn_testing/XvfbServer.h"

#include <gtest/gtest.h>
// After gtest: X11 defines None as a macro.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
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
        if (!gtk_init_check(nullptr, nullptr)) reason = "GTK cannot open " + server->display();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(reason.empty()) << reason; }

    // The window's _NET_WM_STATE atoms, by name, as the X server holds them.
    static std::vector<std::string> netWmState(GtkWidget* window) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        GdkWindow* gdk = gtk_widget_get_window(window);
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
        XSync(display, False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<std::string> names;
        if (XGetWindowProperty(display, GDK_WINDOW_XID(gdk), XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False,
                               XA_ATOM, &type, &format, &count, &after, &data) == Success &&
            data) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                char* name = XGetAtomName(display, atoms[i]);
                names.emplace_back(name);
                XFree(name);
            }
            XFree(data);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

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
        setOnAllWorkspaces(window, c.sticky);
        setFloating(window, c.floating);
        gtk_widget_show(window);
        EXPECT_EQ(netWmState(window), c.state);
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
    EXPECT_EQ(windowOf(view), window);
    EXPECT_EQ(windowOf(window), window);
    EXPECT_FALSE(urgentHint(window));
    for (bool on : {true, true, false}) {
        SCOPED_TRACE(on);
        setUrgent(windowOf(view), on);
        EXPECT_EQ(urgentHint(window), on);
    }
    GtkWidget* loose = gtk_drawing_area_new();
    g_object_ref_sink(loose);
    EXPECT_EQ(windowOf(loose), nullptr);
    EXPECT_EQ(windowOf(nullptr), nullptr);
    setUrgent(nullptr, true);
    g_object_unref(loose);
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace cvn::windows
