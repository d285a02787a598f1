// Kept apart from the tests' other sources: Xlib's names (Window, Status, Success...) clash with theirs.
#include "XWindowFunctions.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <utility>

namespace cvn::testing {

// Searches the direct children of the root and compares their names exactly. A window that a
// manager has reparented into a frame is no longer such a child and is not matched itself.
long xWindowFunctions(const std::string& display, const std::string& title) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return -1;
    const Atom hintsAtom = XInternAtom(connection, "_MOTIF_WM_HINTS", False);
    Window rootWindow = DefaultRootWindow(connection), parent = 0, *children = nullptr;
    unsigned count = 0;
    long found = -1;
    if (XQueryTree(connection, rootWindow, &rootWindow, &parent, &children, &count)) {
        // The search ends on a usable answer, not on the first title match: a window with the
        // right title but without the hints is passed over.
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
            // Reads up to five 32-bit items from the start of the property. Two are enough here,
            // the flags and the functions.
            if (XGetWindowProperty(connection, children[i], hintsAtom, 0, 5, False, AnyPropertyType, &type, &format,
                                   &items, &after, &data) == Success &&
                data && format == 32 && items >= 2) {
                // Format 32 properties come as longs; the first says which fields are set, 1 the functions.
                const auto* longs = reinterpret_cast<const unsigned long*>(data);
                // With flags 3 and functions 44 the result is 44: move, minimize and close. If bit
                // 0 is clear the second item means nothing and is ignored.
                if (longs[0] & 1) found = long(longs[1]);
            }
            // Xlib can hand back a buffer even when the format or item count is not the wanted
            // one, so it is freed outside the check.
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
    // XQueryTree lists children from the bottom of the stack to the top, so among windows sharing
    // a title the lowest one wins.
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

namespace {

// Moves the pointer to (x, y) inside the window, then presses and releases the button unless it is 0.
bool pointerInWindow(const std::string& display, const std::string& title, int x, int y, unsigned button) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    const Window target = windowTitled(connection, title);
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates, so the window's own (x, y) is translated first.
    // The test on target keeps window 0 out of the request.
    const bool found = target && XTranslateCoordinates(connection, target, DefaultRootWindow(connection), x, y, &rootX,
                                                       &rootY, &child);
    if (found) {
        // Screen -1 stands for the screen the pointer is already on.
        XTestFakeMotionEvent(connection, -1, rootX, rootY, CurrentTime);
        if (button != 0) {
            XTestFakeButtonEvent(connection, button, True, CurrentTime);
            XTestFakeButtonEvent(connection, button, False, CurrentTime);
        }
        // Waits until the server has processed the fake events before the connection closes. The
        // target's program may still have to handle them.
        XSync(connection, False);
    }
    XCloseDisplay(connection);
    return found;
}

}  // namespace

bool xClickInWindow(const std::string& display, const std::string& title, int x, int y, unsigned button) {
    // Button 0 means "move only" to pointerInWindow, so without this test a click with button 0
    // would report success having pressed nothing.
    return button != 0 && pointerInWindow(display, title, x, y, button);
}

bool xMoveInWindow(const std::string& display, const std::string& title, int x, int y) {
    return pointerInWindow(display, title, x, y, 0);
}

bool xPlaceWindow(const std::string& display, const std::string& title, int x, int y, int width, int height) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    const Window target = windowTitled(connection, title);
    if (target) {
        // Width and height must be positive: X answers a zero size with an error, and Xlib's
        // default error handler ends the process. A window manager may intercept the request, so a
        // true result means the window was found, not that it has the new box.
        XMoveResizeWindow(connection, target, x, y, unsigned(width), unsigned(height));
        XSync(connection, False);
    }
    XCloseDisplay(connection);
    return target != 0;
}

// Override-redirect windows are left alone by the window manager and so are not put into frames;
// one pass over the root's children is enough to find them.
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

// The boxes come in stacking order, lowest first, and in screen coordinates, since the parent is
// the root. An empty list can mean no popups or no display; xPopupsShown tells the two apart.
std::vector<std::array<int, 4>> xPopupBoxes(const std::string& display) {
    std::vector<std::array<int, 4>> boxes;
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return boxes;
    Window rootWindow = DefaultRootWindow(connection), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(connection, rootWindow, &rootWindow, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(connection, children[i], &a) && a.override_redirect && a.map_state == IsViewable)
                boxes.push_back({a.x, a.y, a.width, a.height});
        }
        if (children) XFree(children);
    }
    XCloseDisplay(connection);
    return boxes;
}

bool xWindowManagerRuns(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    const Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // If the property has another type, the call still succeeds but returns no items, so the item
    // count is checked as well as the status.
    const bool named = XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &items, &after, &data) == Success &&
                       data && items == 1;
    if (data) XFree(data);
    XCloseDisplay(connection);
    return named;
}

std::array<int, 2> xScreenSize(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return {0, 0};
    const std::array<int, 2> size{DisplayWidth(connection, DefaultScreen(connection)),
                                  DisplayHeight(connection, DefaultScreen(connection))};
    XCloseDisplay(connection);
    return size;
}

// Holds the drag between calls of step(). The stage moves from Finding to Positioned once the
// enter message is sent, to Dropped once the target has accepted a position, and to Done when its
// finished message arrives.
struct XFileDrag::State {
    Display* d = nullptr;
    // Empty when the caller gave a window id; step() then keeps target as it is.
    std::string title;
    int x = 0, y = 0;
    std::string list;  // the text/uri-list body
    Window source = 0, target = 0;
    Atom aware = 0, selection = 0, enter = 0, position = 0, status = 0, drop = 0, finished = 0, leave = 0;
    Atom copy = 0, uriList = 0;
    enum class Stage { Finding, Positioned, Dropped, Done } stage = Stage::Finding;
    // The first follows the latest status message and can turn false again; the second is set by
    // the finished message.
    bool acceptedByStatus = false, finishedWell = false;
    std::chrono::steady_clock::time_point lastPosition;

    // Every XDND message here has the same shape: five longs, the first naming the source window
    // so that the target knows whom to answer.
    void send(Atom type, long l1, long l2, long l3, long l4) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.display = d;
        ev.xclient.window = target;
        ev.xclient.message_type = type;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(source);
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[2] = l2;
        ev.xclient.data.l[3] = l3;
        ev.xclient.data.l[4] = l4;
        XSendEvent(d, target, False, NoEventMask, &ev);
        // The caller returns to its main loop after a step, so without the flush the message could
        // wait in Xlib's output buffer.
        XFlush(d);
    }
    void sendPosition() {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(d, target, DefaultRootWindow(d), x, y, &rootX, &rootY, &child);
        // The root position is packed into one long, x above the low 16 bits: (300, 200) becomes
        // 19661000. The y must not be negative, or its sign bits would overwrite x. The last item
        // proposes copying.
        send(position, 0, (long(rootX) << 16) | long(rootY), CurrentTime, long(copy));
        lastPosition = std::chrono::steady_clock::now();
    }
    // Answers the target's requests for the dragged data; notes its replies.
    void pump() {
        // XNextEvent blocks on an empty queue, so XPending is asked first; this keeps step() from
        // stalling the caller's main loop.
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == SelectionRequest) {
                const auto& rq = ev.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = rq.requestor;
                reply.xselection.selection = rq.selection;
                reply.xselection.target = rq.target;
                reply.xselection.time = rq.time;
                // Property 0 tells the requestor that it was refused. It stays so for a type other
                // than text/uri-list, and the reply is sent either way because the requestor waits
                // for it.
                reply.xselection.property = 0;
                if (rq.target == uriList && rq.property != 0) {
                    // The data has to be in the property before the notification goes out, since
                    // the requestor reads it on receiving that. Format 8 makes the length a count
                    // of bytes.
                    XChangeProperty(d, rq.requestor, rq.property, uriList, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
                    reply.xselection.property = rq.property;
                }
                XSendEvent(d, rq.requestor, False, NoEventMask, &reply);
                XFlush(d);
            } else if (ev.type == ClientMessage && ev.xclient.message_type == status) {
                acceptedByStatus = (ev.xclient.data.l[1] & 1) != 0;
            } else if (ev.type == ClientMessage && ev.xclient.message_type == finished) {
                // Version 5: bit 0 of the second item tells success.
                finishedWell = (ev.xclient.data.l[1] & 1) != 0;
                stage = Stage::Done;
            }
        }
    }
};

XFileDrag::XFileDrag(const std::string& display, const std::string& title, int x, int y, std::vector<std::string> uris)
    : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.d = XOpenDisplay(display.c_str());
    s.title = title;
    s.x = x, s.y = y;
    // Each URI ends with CR LF, the last one too, as the text/uri-list format has it.
    for (const auto& uri : uris) s.list += uri + "\r\n";
    // Without a display the object stays inert: step() and accepted() return false, and the
    // destructor has nothing to release.
    if (!s.d) return;
    const char* names[] = {"XdndAware", "XdndSelection", "XdndEnter", "XdndPosition",   "XdndStatus",
                           "XdndDrop",  "XdndFinished",  "XdndLeave", "XdndActionCopy", "text/uri-list"};
    Atom atoms[10];
    // The atoms come back in the order of the names, so the indices below must change together
    // with that list. Xlib does not write to the names, which permits the const_cast.
    XInternAtoms(s.d, const_cast<char**>(names), 10, False, atoms);
    s.aware = atoms[0], s.selection = atoms[1], s.enter = atoms[2], s.position = atoms[3], s.status = atoms[4];
    s.drop = atoms[5], s.finished = atoms[6], s.leave = atoms[7], s.copy = atoms[8], s.uriList = atoms[9];
    // This window is never mapped. It gives the drag an id to be answered at and an owner for the
    // selection.
    s.source = XCreateSimpleWindow(s.d, DefaultRootWindow(s.d), 0, 0, 1, 1, 0, 0, 0);
    // Ownership is taken before any message goes out, because a target may ask for the data as
    // soon as the drag enters it.
    XSetSelectionOwner(s.d, s.selection, s.source, CurrentTime);
    XSync(s.d, False);
}

XFileDrag::XFileDrag(const std::string& display, unsigned long window, int x, int y, std::vector<std::string> uris)
    : XFileDrag(display, std::string(), x, y, std::move(uris)) {
    // The delegated constructor was given an empty title, which stops step() from replacing this
    // id by a lookup.
    m_state->target = Window(window);
}

XFileDrag::~XFileDrag() {
    State& s = *m_state;
    if (!s.d) return;
    // The target has been entered but nothing was dropped, so it is told that the drag has gone.
    // This must come before the source window is destroyed, as the message names it.
    if (s.stage == State::Stage::Positioned) s.send(s.leave, 0, 0, 0, 0);
    XDestroyWindow(s.d, s.source);
    XCloseDisplay(s.d);
}

// Never waits: it handles the events already there and moves on by one stage at most. If the
// target never answers it returns false for good, so the caller needs a limit of its own.
bool XFileDrag::step() {
    using namespace std::chrono_literals;
    State& s = *m_state;
    if (!s.d) return false;
    s.pump();
    switch (s.stage) {
        case State::Stage::Finding: {
            // Looked up again on each call in this stage, so the drag may be created before its
            // target window exists.
            if (!s.title.empty()) s.target = windowTitled(s.d, s.title);
            if (!s.target) return false;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const bool aware = XGetWindowProperty(s.d, s.target, s.aware, 0, 1, False, XA_ATOM, &type, &format, &items,
                                                  &after, &data) == Success &&
                               data && items == 1;
            if (data) XFree(data);
            // A target without the XdndAware property is not an error; the next step looks again.
            if (!aware) return false;
            // The protocol version sits in the top byte. Bit 0 is clear, which says that the
            // offered types are all in this message: text/uri-list and two empty places.
            s.send(s.enter, 5L << 24, long(s.uriList), 0, 0);
            s.sendPosition();
            s.stage = State::Stage::Positioned;
            return false;
        }
        case State::Stage::Positioned:
            if (s.acceptedByStatus) {
                s.send(s.drop, 0, CurrentTime, 0, 0);
                s.stage = State::Stage::Dropped;
            } else if (std::chrono::steady_clock::now() - s.lastPosition > 200ms) {
                // The target answers each position; until it takes the files, the pointer goes on hovering.
                s.sendPosition();
            }
            return false;
        case State::Stage::Dropped:
            return false;
        case State::Stage::Done:
            return true;
    }
    return false;
}

// Both halves are needed: until the finished message arrives this is false, even for a target that
// welcomes the files.
bool XFileDrag::accepted() const { return m_state->acceptedByStatus && m_state->finishedWell; }

long xScreenPixel(const std::string& display, int x, int y) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return -1;
    long out = -1;
    // The point must lie on the screen; X answers one outside it with an error, not with an image.
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image) {
        // Keeps the low 24 bits, which read as 0xRRGGBB on the usual 24-bit true-colour screen,
        // and drops anything above them.
        out = long(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return out;
}

struct XColouredWindow::State {
    Display* d = nullptr;
    Window window = 0;
    int presses = 0;
};

XColouredWindow::XColouredWindow(const std::string& display, int x, int y, int width, int height, unsigned long colour)
    : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.d = XOpenDisplay(display.c_str());
    if (!s.d) return;
    XSetWindowAttributes a{};
    // Keeps the window manager from framing or moving the window, so it appears exactly at the
    // place asked for.
    a.override_redirect = True;
    // The server paints the background by itself, so the window shows its colour without handling
    // expose events.
    a.background_pixel = colour;
    a.event_mask = ButtonPressMask;
    // Depth 24 is paired with the parent's visual, so the root window must have that depth as
    // well.
    s.window = XCreateWindow(s.d, DefaultRootWindow(s.d), x, y, unsigned(width), unsigned(height), 0, 24, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapWindow(s.d, s.window);
    // Placed beneath its siblings, it receives a press only where no other window covers it.
    XLowerWindow(s.d, s.window);
    XSync(s.d, False);
}

XColouredWindow::~XColouredWindow() {
    if (!m_state->d) return;
    XDestroyWindow(m_state->d, m_state->window);
    XCloseDisplay(m_state->d);
}

int XColouredWindow::presses() {
    State& s = *m_state;
    if (!s.d) return -1;
    // The round trip brings in presses the server has already reported. The False matters: True
    // would discard the queued events before they are counted.
    XSync(s.d, False);
    while (XPending(s.d) > 0) {
        XEvent ev;
        XNextEvent(s.d, &ev);
        if (ev.type == ButtonPress) ++s.presses;
    }
    return s.presses;
}

}  // namespace cvn::testing
