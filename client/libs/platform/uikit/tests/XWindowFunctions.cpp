// Kept apart from the tests' other sources: Xlib's names (Window, Status, Success...) clash with theirs.
#include "XWindowFunctions.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace cvn::testing {

long xWindowFunctions(const std::string& display, const std::string& title) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return -1;
    const Atom hintsAtom = XInternAtom(connection, "_MOTIF_WM_HINTS", False);
    Window rootWindow = DefaultRootWindow(connection), parent = 0, *children = nullptr;
    unsigned count = 0;
    long found = -1;
    if (XQueryTree(connection, rootWindow, &rootWindow, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && found < 0; ++i) {
            char* name = nullptr;
            if (!XFetchName(connection, children[i], &name) || !name) continue;
            const bool match = title == name;
            XFree(name);
            if (!match) continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(connection, children[i], hintsAtom, 0, 5, False, AnyPropertyType, &type, &format,
                                   &items, &after, &data) == Success &&
                data && format == 32 && items >= 2) {
                // Format 32 properties come as longs; the first says which fields are set, 1 the functions.
                const auto* longs = reinterpret_cast<const unsigned long*>(data);
                if (longs[0] & 1) found = long(longs[1]);
            }
            if (data) XFree(data);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(connection);
    return found;
}

namespace {

// The top-level window titled `title`, or 0.
Window windowTitled(Display* connection, const std::string& title) {
    Window rootWindow = DefaultRootWindow(connection), parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(connection, rootWindow, &rootWindow, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (!XFetchName(connection, children[i], &name) || !name) continue;
        if (title == name) found = children[i];
        XFree(name);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

bool xClickInWindow(const std::string& display, const std::string& title, int x, int y, unsigned button) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    const Window target = windowTitled(connection, title);
    int rootX = 0, rootY = 0;
    Window child = 0;
    const bool found = target && XTranslateCoordinates(connection, target, DefaultRootWindow(connection), x, y, &rootX,
                                                       &rootY, &child);
    if (found) {
        XTestFakeMotionEvent(connection, -1, rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(connection, button, True, CurrentTime);
        XTestFakeButtonEvent(connection, button, False, CurrentTime);
        XSync(connection, False);
    }
    XCloseDisplay(connection);
    return found;
}

int xPopupsShown(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return -1;
    Window rootWindow = DefaultRootWindow(connection), parent = 0, *children = nullptr;
    unsigned count = 0;
    int shown = 0;
    if (XQueryTree(connection, rootWindow, &rootWindow, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(connection, children[i], &a) && a.override_redirect && a.map_state == IsViewable)
                ++shown;
        }
        if (children) XFree(children);
    }
    XCloseDisplay(connection);
    return shown;
}

}  // namespace cvn::testing
