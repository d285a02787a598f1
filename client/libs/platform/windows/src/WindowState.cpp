/*
 * Passes requests about a window's state to GTK, and talks to the X server directly for what is
 * kept in X properties or concerns other clients. Two static stores carry state from call to call.
 * One holds our windows with a level, which are raised again in order whenever a level is set or
 * such a window is mapped. The other holds what the hide functions hid, until showApplications
 * empties it. Both keep bare window pointers, so "destroy" handlers take out a window that ends.
 */
#include "cvn_platform_windows/WindowState.h"

#include "cvn_platform_cholders/X11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace cvn::windows {

void setOnAllWorkspaces(void* gtkWindow, bool on) {
    if (!gtkWindow || !GTK_IS_WINDOW(gtkWindow)) return;
    GtkWindow* window = GTK_WINDOW(gtkWindow);
    if (on) {
        gtk_window_stick(window);
    } else {
        gtk_window_unstick(window);
    }
}

void setFloating(void* gtkWindow, bool on) {
    if (!gtkWindow || !GTK_IS_WINDOW(gtkWindow)) return;
    GtkWindow* window = GTK_WINDOW(gtkWindow);
    // setLevel sets the same keep-above state, so the later of the two calls decides it.
    gtk_window_set_keep_above(window, on);
    // A floating window comes up without taking the focus from the window the user works in.
    gtk_window_set_focus_on_map(window, !on);
    // Comes last because present may map the window, and the mapping has to find the focus setting
    // already made.
    if (on) gtk_window_present(window);
}

void setUrgent(void* gtkWindow, bool on) {
    if (!gtkWindow || !GTK_IS_WINDOW(gtkWindow)) return;
    gtk_window_set_urgency_hint(GTK_WINDOW(gtkWindow), on);
}

void* windowOf(void* gtkWidget) {
    if (!gtkWidget || !GTK_IS_WIDGET(gtkWidget)) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(gtkWidget));
    // For a widget outside any window GTK returns its topmost ancestor, which need not be a
    // window, hence the second check.
    return top && GTK_IS_WINDOW(top) ? top : nullptr;
}

}  // namespace cvn::windows

namespace cvn::windows {
namespace {

// Our windows above the normal level, with their levels. Main thread only.
std::map<GtkWindow*, int>& levels() {
    static std::map<GtkWindow*, int> map;
    return map;
}

// Runs on "destroy", so restack cannot meet a dead pointer. Erasing a window that has no level
// does nothing.
void forget(GtkWidget* widget, gpointer) { levels().erase(GTK_WINDOW(widget)); }

void restack();

// Showing a window raises it; the order of the levels is made again after it.
gboolean onMapped(GtkWidget*, GdkEvent*, gpointer) {
    restack();
    // FALSE lets other handlers of the event run as well.
    return FALSE;
}

// Raises our leveled windows from the lowest level up, so that a higher level ends above a lower one.
void restack() {
    std::vector<std::pair<int, GtkWindow*>> order;
    for (const auto& [window, level] : levels()) order.emplace_back(level, window);
    // The map is ordered by address, so the levels have to be sorted. With A at 3, B at 1 and C at
    // 2 the windows are raised B, C, A, which leaves A on top.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [level, window] : order) {
        // A window not realized yet has no GdkWindow and is passed over; its map event brings it
        // into the order later.
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_raise(gdk);
    }
}

std::optional<uint32_t> cardinal(Display* display, Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success)
        return std::nullopt;
    cholders::XFreePtr<unsigned char> hold(data);
    // A missing property is no failure for Xlib: the call succeeds with format 0 and no items, and
    // is sorted out here.
    if (!data || format != 32 || count != 1) return std::nullopt;
    // Format-32 items arrive as longs, sign-extended: "all desktops" (0xFFFFFFFF) would read as -1.
    return uint32_t(*reinterpret_cast<const unsigned long*>(data));
}

}  // namespace

void setLevel(void* gtkWindow, int level) {
    if (!gtkWindow || !GTK_IS_WINDOW(gtkWindow)) return;
    GtkWindow* window = GTK_WINDOW(gtkWindow);
    auto& map = levels();
    // Negative levels count as 0.
    if (level <= 0) {
        // A window back at the normal level keeps its handlers; restack passes over it.
        map.erase(window);
        gtk_window_set_keep_above(window, FALSE);
        return;
    }
    // The mark on the object outlives the map entry, so a window taken from level 2 to 0 and then
    // to 3 gets its handlers once.
    if (map.find(window) == map.end() && !g_object_get_data(G_OBJECT(window), "cvn-level")) {
        g_object_set_data(G_OBJECT(window), "cvn-level", window);
        g_signal_connect(window, "destroy", G_CALLBACK(forget), nullptr);
        // GTK delivers "map-event" only to a widget that has asked for structure events.
        gtk_widget_add_events(GTK_WIDGET(window), GDK_STRUCTURE_MASK);
        g_signal_connect(window, "map-event", G_CALLBACK(onMapped), nullptr);
    }
    // The level must be in the map before restack reads it. Keep-above lifts the window over other
    // applications; restack settles the order among ours.
    map[window] = level;
    gtk_window_set_keep_above(window, TRUE);
    restack();
}

void setClickThrough(void* gtkWindow, bool on) {
    if (!gtkWindow || !GTK_IS_WINDOW(gtkWindow)) return;
    if (!on) {
        // A null region removes the shape, and the whole window takes events again.
        gtk_widget_input_shape_combine_region(GTK_WIDGET(gtkWindow), nullptr);
        return;
    }
    // An empty input shape: the window takes no pointer events at all.
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(gtkWindow), empty);
    // GTK keeps a copy of the region, so ours can go at once.
    cairo_region_destroy(empty);
}

void present(void* gtkWindow) {
    if (!gtkWindow || !GTK_IS_WINDOW(gtkWindow)) return;
    gtk_window_present(GTK_WINDOW(gtkWindow));
}

uint32_t windowNumber(void* gtkWindow) {
    if (!gtkWindow || !GTK_IS_WINDOW(gtkWindow)) return 0;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtkWindow));
    // Under another backend, such as Wayland, there is no X window number to give.
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return 0;
    return uint32_t(GDK_WINDOW_XID(gdk));
}

void setCaptureHidden(void* gtkWindow, bool on) {
    if (!gtkWindow || !GTK_IS_WINDOW(gtkWindow)) return;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtkWindow));
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
    const Atom mark = XInternAtom(display, kCaptureHiddenProperty, False);
    if (on) {
        // Xlib expects format-32 data as an array of longs, so a 32-bit integer would not do here.
        const long one = 1;
        XChangeProperty(display, GDK_WINDOW_XID(gdk), mark, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&one), 1);
    } else {
        XDeleteProperty(display, GDK_WINDOW_XID(gdk), mark);
    }
    // Sends the request now instead of leaving it in Xlib's buffer until something else flushes
    // it.
    XFlush(display);
}

bool isOnCurrentDesktop(void* gtkWindow) {
    if (!gtkWindow || !GTK_IS_WINDOW(gtkWindow)) return false;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtkWindow));
    // No X window means no desktop to ask about, so the window counts as visible to the user.
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return true;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
    const Window root = DefaultRootWindow(display);
    const auto current = cardinal(display, root, "_NET_CURRENT_DESKTOP");
    const auto desktop = cardinal(display, GDK_WINDOW_XID(gdk), "_NET_WM_DESKTOP");
    // Without desktops kept by a window manager every window is on the one there is.
    if (!current || !desktop) return true;
    // 0xFFFFFFFF stands for all desktops. Otherwise the numbers must match: a window on desktop 2
    // while 0 is current gives false.
    return *desktop == 0xFFFFFFFFu || *desktop == *current;
}

}  // namespace cvn::windows

namespace cvn::windows {
namespace {

// What hideApplication and hideOtherApplications hid, for showApplications. Main thread only.
struct Hidden {
    // Each of these windows has one forgetHidden handler connected for as long as it is listed.
    std::vector<GtkWindow*> own;
    // Windows of other clients, which may vanish at any time without word to us.
    std::vector<::Window> others;
};

Hidden& hidden() {
    static Hidden h;
    return h;
}

void forgetHidden(GtkWidget* widget, gpointer) {
    auto& own = hidden().own;
    own.erase(std::remove(own.begin(), own.end(), GTK_WINDOW(widget)), own.end());
}

// Takes a ready atom, so a loop over many windows asks the server for the atom once.
std::optional<unsigned long> cardinalProperty(Display* display, ::Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success)
        return std::nullopt;
    cholders::XFreePtr<unsigned char> hold(data);
    if (!data || format != 32 || count != 1) return std::nullopt;
    return *reinterpret_cast<const unsigned long*>(data);
}

// The window manager's list of its clients; without one that keeps it, the shown top-level windows.
std::vector<::Window> clientWindows(Display* display, ::Window root) {
    std::vector<::Window> windows;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads up to 4096 items, that is 4096 windows.
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 4096, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        cholders::XFreePtr<unsigned char> hold(data);
        if (format == 32) {
            const auto* list = reinterpret_cast<const ::Window*>(data);
            windows.assign(list, list + count);
        }
        // A list that exists is used as it stands, even when empty; the search below is for a root
        // window without one.
        return windows;
    }
    ::Window rootOut = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, root, &rootOut, &parent, &children, &n)) return windows;
    cholders::XFreePtr<::Window> hold(children);
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes attributes;
        // Keeps windows that are on screen and draw something. Override-redirect windows, such as
        // menus and tooltips, are outside the window manager's care.
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            !attributes.override_redirect && attributes.c_class == InputOutput)
            windows.push_back(children[i]);
    }
    return windows;
}

}  // namespace

bool applicationActive() {
    GList* toplevels = gtk_window_list_toplevels();
    bool active = false;
    for (GList* item = toplevels; item && !active; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (!gtk_widget_get_mapped(GTK_WIDGET(window)) || !gtk_window_is_active(window)) continue;
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        // Having the focus is not enough: a window that is still marked active but minimised does
        // not count, and the search goes on.
        active = gdk && !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
    }
    g_list_free(toplevels);
    return active;
}

void hideApplication() {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        // Windows already hidden are left out, so showApplications does not bring up what the
        // application itself had hidden. Popup windows are left out too.
        if (!gtk_widget_get_visible(GTK_WIDGET(window)) || gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL)
            continue;
        auto& own = hidden().own;
        // A window that was hidden, shown by other means and hidden again is still listed, and
        // must not get a second entry or handler.
        if (std::find(own.begin(), own.end(), window) == own.end()) {
            own.push_back(window);
            g_signal_connect(window, "destroy", G_CALLBACK(forgetHidden), nullptr);
        }
        gtk_widget_hide(GTK_WIDGET(window));
    }
    g_list_free(toplevels);
}

void hideOtherApplications() {
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk);
    const ::Window root = DefaultRootWindow(display);
    const Atom pid = XInternAtom(display, "_NET_WM_PID", False);
    // A client without the process property yields an empty optional, which equals no number, so
    // it is treated as another application's window.
    const auto self = static_cast<unsigned long>(::getpid());
    for (const ::Window window : clientWindows(display, root)) {
        // Ours by the process that made it; GTK marks every window it makes.
        if (cardinalProperty(display, window, pid) == self) continue;
        // Success means that the request was sent to the window manager, not that the window is
        // minimised already.
        if (XIconifyWindow(display, window, DefaultScreen(display))) hidden().others.push_back(window);
    }
    XFlush(display);
}

void showApplications() {
    GdkDisplay* gdk = gdk_display_get_default();
    if (gdk && GDK_IS_X11_DISPLAY(gdk)) {
        Display* display = GDK_DISPLAY_XDISPLAY(gdk);
        // A window gone since is an error the display would report: trap it.
        gdk_x11_display_error_trap_push(gdk);
        // Mapping a minimised window is how a client asks for it to be restored.
        for (const ::Window window : hidden().others) XMapWindow(display, window);
        // Waits until the server has handled these requests, before our own windows are shown
        // below.
        XSync(display, False);
        gdk_x11_display_error_trap_pop_ignored(gdk);
    }
    hidden().others.clear();
    // The list is emptied before any window is shown, so a hideApplication called from a handler
    // meanwhile starts a fresh one.
    const auto own = std::exchange(hidden().own, {});
    for (GtkWindow* window : own) {
        // Without this, every round of hiding and showing would leave one more handler on the
        // window.
        g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(forgetHidden), nullptr);
        gtk_widget_show(GTK_WIDGET(window));
        gtk_window_present(window);
    }
}

}  // namespace cvn::windows
