// Kept apart from the tests' other sources: Xlib's names (Screen, Window, Status...) clash with the client's.
#include "cvn_app_ui_testing/XHints.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace cvn::testing {

namespace {

// Errors of our own requests about a window gone meanwhile are the test's to see, not fatal to the process.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// A screen that is reached but gives no image counts as 0, which differs from the -1 for no
// connection.
int xScreenPixelsNear(const std::string& name, int r, int g, int b) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return -1;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    int count = 0;
    if (image != nullptr) {
        // Only the low byte of v is compared, so the caller shifts the wanted channel down first.
        // For want 39 the accepted values are 31 to 47.
        const auto close = [](unsigned long v, int want) { return std::abs(static_cast<int>(v & 0xff) - want) <= 8; };
        for (int y = 0; y < attributes.height; ++y) {
            for (int x = 0; x < attributes.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                count += close(p >> 16, r) && close(p >> 8, g) && close(p, b) ? 1 : 0;
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return count;
}

// The X server, not the connection, remembers which keys are down. A call with down true therefore
// outlives this function and needs a later call with false.
bool xHoldControlShift(const std::string& display, bool down) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    for (const KeySym key : {XK_Control_L, XK_Shift_L})
        XTestFakeKeyEvent(connection, XKeysymToKeycode(connection, key), down ? True : False, 0);
    XSync(connection, False);
    XCloseDisplay(connection);
    return true;
}

std::vector<int> xWindowPlace(const std::string& display, unsigned long xid) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return {};
    std::vector<int> place;
    Window root = 0, child = 0;
    int x = 0, y = 0, rootX = 0, rootY = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    // XGetGeometry gives a position relative to the parent, which may be a window manager's frame.
    // Translating the window's own (0,0) to the root gives its place on the screen; only the size
    // is taken from the geometry.
    if (XGetGeometry(connection, xid, &root, &x, &y, &width, &height, &border, &depth) &&
        XTranslateCoordinates(connection, xid, root, 0, 0, &rootX, &rootY, &child))
        place = {rootX, rootY, static_cast<int>(width), static_cast<int>(height)};
    XCloseDisplay(connection);
    return place;
}

std::vector<std::vector<int>> xViewableTopLevels(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return {};
    std::vector<std::vector<int>> places;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // The tree lists the root's children bottom to top; a window closed meanwhile is skipped, not fatal.
    const auto previous = XSetErrorHandler(&ignoreXError);
    if (XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count)) {
        // Counting down turns the server's bottom-to-top order into uppermost first. The test runs
        // before the decrement, so a count of 3 visits 2, 1, 0 and a count of 0 visits nothing,
        // without wrapping the unsigned index.
        for (unsigned i = count; i-- > 0;) {
            XWindowAttributes a{};
            // The children belong to the root, so their x and y are already screen coordinates and
            // need no translation.
            if (XGetWindowAttributes(connection, children[i], &a) && a.map_state == IsViewable)
                places.push_back({a.x, a.y, a.width, a.height});
        }
        if (children) XFree(children);
    }
    // The error handler is shared by the whole process, so the earlier one is put back before
    // returning.
    XSetErrorHandler(previous);
    XCloseDisplay(connection);
    return places;
}

std::vector<int> xTopWindowOfSize(const std::string& display, int width, int height) {
    // The list starts with the uppermost window, so the first match is the one on top when several
    // have the same size.
    for (const auto& place : xViewableTopLevels(display))
        if (place[2] == width && place[3] == height) return place;
    return {};
}

bool xClickAt(const std::string& display, int x, int y) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    // Screen -1 means the screen the pointer is on. The sync below has the server move the pointer
    // before the button goes down, so the press lands at the point.
    XTestFakeMotionEvent(connection, -1, x, y, 0);
    XSync(connection, False);
    // A press and release a moment apart, as a hand makes them.
    for (const Bool down : {True, False}) {
        // The pause comes before both events, which also gives the window under the pointer time
        // to notice the motion before the press.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        XTestFakeButtonEvent(connection, 1, down, 0);
        XSync(connection, False);
    }
    XCloseDisplay(connection);
    return true;
}

bool xMoveTo(const std::string& display, int x, int y) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    XTestFakeMotionEvent(connection, -1, x, y, 0);
    XSync(connection, False);
    XCloseDisplay(connection);
    return true;
}

// Sends no motion, so the pointer must already be in place, for instance through xMoveTo.
bool xClickButton(const std::string& display, unsigned button) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    for (const Bool down : {True, False}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        XTestFakeButtonEvent(connection, button, down, 0);
        XSync(connection, False);
    }
    XCloseDisplay(connection);
    return true;
}

// Sends one half of a click. The server keeps the button's state after the connection closes, so a
// press has to be matched by a later call with down false.
bool xButton(const std::string& display, unsigned button, bool down) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    XTestFakeButtonEvent(connection, button, down ? True : False, 0);
    XSync(connection, False);
    XCloseDisplay(connection);
    return true;
}

bool xKeyChord(const std::string& display, const std::vector<unsigned long>& keysyms) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    std::vector<KeyCode> codes;
    for (const unsigned long keysym : keysyms) codes.push_back(XKeysymToKeycode(connection, KeySym(keysym)));
    // XKeysymToKeycode gives 0 for a keysym without a key. All codes are checked before the first
    // press, so an unknown keysym sends nothing and leaves no modifier held. An empty list counts
    // as known and returns true without any event.
    const bool known = std::find(codes.begin(), codes.end(), KeyCode(0)) == codes.end();
    if (known) {
        for (const KeyCode code : codes) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            XTestFakeKeyEvent(connection, code, True, 0);
            XSync(connection, False);
        }
        // Control+C goes out as Control down, C down, C up, Control up, so the modifier covers the
        // whole stroke of the other key.
        for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            XTestFakeKeyEvent(connection, *it, False, 0);
            XSync(connection, False);
        }
    }
    XCloseDisplay(connection);
    return known;
}

bool xDragAlong(const std::string& display, const std::vector<std::pair<int, int>>& points) {
    if (points.empty()) return false;
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(15)); };
    XTestFakeMotionEvent(connection, -1, points[0].first, points[0].second, 0);
    XSync(connection, False);
    pause();
    XTestFakeButtonEvent(connection, 1, True, 0);
    XSync(connection, False);
    // Starts at the second point because the pointer is already at the first. A single point gives
    // a press and release in place.
    for (size_t i = 1; i < points.size(); ++i) {
        const auto [x0, y0] = points[i - 1];
        const auto [x1, y1] = points[i];
        // One step for every 8 pixels of the longer axis, and at least one so that a shorter move
        // still sends a motion. From (0,0) to (80,20) there are 10 steps of 8 and 2 pixels.
        const int steps = std::max(1, std::max(std::abs(x1 - x0), std::abs(y1 - y0)) / 8);
        for (int s = 1; s <= steps; ++s) {
            pause();
            // Multiplying before dividing keeps the integer rounding from adding up: at s equal to
            // steps the result is exactly (x1, y1).
            XTestFakeMotionEvent(connection, -1, x0 + (x1 - x0) * s / steps, y0 + (y1 - y0) * s / steps, 0);
            XSync(connection, False);
        }
    }
    pause();
    XTestFakeButtonEvent(connection, 1, False, 0);
    XSync(connection, False);
    XCloseDisplay(connection);
    return true;
}

namespace {

// Reads the raw _NET_WM_STATE list for the readers and writers below. A window without the
// property gives an empty list; the request asks for at most 64 atoms.
std::vector<Atom> stateAtoms(Display* connection, Window xid) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(connection, xid, XInternAtom(connection, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands 32-bit property items to the client as an array of long, whatever the size of
        // long. Atom is an unsigned long, so the data can be read as atoms directly.
        const Atom* values = reinterpret_cast<const Atom*>(data);
        atoms.assign(values, values + count);
        XFree(data);
    }
    return atoms;
}

}  // namespace

bool xUrgencyHint(const std::string& display, unsigned long xid) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    XWMHints* hints = XGetWMHints(connection, xid);
    // XGetWMHints returns null for a window without WM_HINTS, which counts as not urgent.
    const bool urgent = hints && (hints->flags & XUrgencyHint);
    if (hints) XFree(hints);
    XCloseDisplay(connection);
    return urgent;
}

std::vector<std::string> xNetWmState(const std::string& display, unsigned long xid) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return {};
    std::vector<std::string> names;
    for (Atom atom : stateAtoms(connection, xid)) {
        char* name = XGetAtomName(connection, atom);
        if (!name) continue;
        names.emplace_back(name);
        XFree(name);
    }
    XCloseDisplay(connection);
    // The order of atoms in the property carries no meaning, so sorting lets a test compare whole
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

bool xSetHidden(const std::string& display, unsigned long xid, bool hidden) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    const Atom hiddenAtom = XInternAtom(connection, "_NET_WM_STATE_HIDDEN", False);
    std::vector<Atom> atoms = stateAtoms(connection, xid);
    // Removing the atom first makes the call repeatable: hiding twice leaves one entry, and
    // restoring a window that was not hidden changes nothing. The other states stay in the list.
    atoms.erase(std::remove(atoms.begin(), atoms.end(), hiddenAtom), atoms.end());
    if (hidden) atoms.push_back(hiddenAtom);
    XChangeProperty(connection, xid, XInternAtom(connection, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XSync(connection, False);
    XCloseDisplay(connection);
    return true;
}

// If the display does not open, m_display stays null: listening() is false, serve() returns at
// once and the destructor has nothing to close.
XNetWmStateKeeper::XNetWmStateKeeper(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return;
    // Clients send their state requests to the root window for its substructure listeners.
    XSelectInput(connection, DefaultRootWindow(connection), SubstructureNotifyMask);
    // Once this returns the server has the event mask, so requests sent after construction are
    // delivered here.
    XSync(connection, False);
    m_display = connection;
}

XNetWmStateKeeper::~XNetWmStateKeeper() {
    if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
}

// Reads each request, works out the window's new state list from its present property and writes
// the whole list back. XNextEvent runs only when XPending has reported an event, which is why this
// does not block.
void XNetWmStateKeeper::serve() {
    auto* connection = static_cast<Display*>(m_display);
    if (!connection) return;
    const Atom stateAtom = XInternAtom(connection, "_NET_WM_STATE", False);
    // A window can be destroyed between its request and the calls made here for it; the default
    // handler would end the process on such an error.
    const auto previous = XSetErrorHandler(&ignoreXError);
    // At most a batch per call: the test's loop calls again.
    for (int handled = 0; handled < 256 && XPending(connection) > 0; ++handled) {
        XEvent event;
        XNextEvent(connection, &event);
        const XClientMessageEvent& message = event.xclient;
        // The mask also brings events for windows being created, moved or closed. They are
        // skipped, but count towards the batch. The type is tested first because the other fields
        // mean something only in a client message.
        if (event.type != ClientMessage || message.message_type != stateAtom || message.format != 32) continue;
        std::vector<Atom> atoms = stateAtoms(connection, message.window);
        // 0 removes, 1 adds, 2 toggles each of the (up to two) states named.
        const long action = message.data.l[0];
        for (int i = 1; i <= 2; ++i) {
            const Atom atom = static_cast<Atom>(message.data.l[i]);
            if (atom == 0) continue;
            // The search is repeated for each state since the previous round may have changed the
            // vector.
            const auto at = std::find(atoms.begin(), atoms.end(), atom);
            const bool has = at != atoms.end();
            // With toggle, a state already present gives wanted false and is erased, and an absent
            // one is added. Adding a present state or removing an absent one leaves the list as it
            // is.
            const bool wanted = action == 1 || (action == 2 && !has);
            if (wanted && !has) atoms.push_back(atom);
            if (!wanted && has) atoms.erase(at);
        }
        XChangeProperty(connection, message.window, stateAtom, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    }
    // Waits for the server's answer to the last writes, so that their errors still arrive while
    // the ignoring handler is in place.
    XSync(connection, False);
    XSetErrorHandler(previous);
}

}  // namespace cvn::testing
