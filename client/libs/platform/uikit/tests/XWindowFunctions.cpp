// Kept apart from the tests' other sources: Xlib's names (Window, Status, Success...) clash with theirs.
#include "XWindowFunctions.h"

#include <X11/Xlib.h>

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

}  // namespace cvn::testing
