// Kept apart from the tests' other sources: Xlib's names (Screen, Window, Status...) clash with the client's.
#include "XHints.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace cvn::testing {

bool xUrgencyHint(const std::string& display, unsigned long xid) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    XWMHints* hints = XGetWMHints(connection, xid);
    const bool urgent = hints && (hints->flags & XUrgencyHint);
    if (hints) XFree(hints);
    XCloseDisplay(connection);
    return urgent;
}

}  // namespace cvn::testing
