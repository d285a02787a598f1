// Kept apart from the test's other sources: Xlib's names (Status, Window...) clash with the client's.
#include "MeetingWindowsPointer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace meeting_windows_pointer {

namespace {

// Xlib disregards the returned value; returning at all is what lets the process go on after the
// error.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// A child may close a window between the tree's answer and a question about that window: Xlib's own handler would
// end the test's process on that BadWindow, where the walk only has to skip the window.
class XErrorsIgnored {
public:
    // The handler belongs to the whole process, not to one display, so the previous one is kept
    // and put back when the scope ends.
    XErrorsIgnored() : m_previous(XSetErrorHandler(&ignoreXError)) {}
    ~XErrorsIgnored() { XSetErrorHandler(m_previous); }
    // A copy would put the previous handler back a second time, perhaps while another scope still
    // needs errors ignored.
    XErrorsIgnored(const XErrorsIgnored&) = delete;
    XErrorsIgnored& operator=(const XErrorsIgnored&) = delete;

private:
    XErrorHandler m_previous;
};

// Shared by moveTo() and clickAt(). Each call opens and closes its own connection, and false means
// only that the display could not be opened.
bool withDisplay(const std::string& name, bool click, int x, int y) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    // Screen -1 is the one the pointer is on now, and the last argument is a delay in
    // milliseconds.
    XTestFakeMotionEvent(display, -1, x, y, 0);
    // Waits until the server has handled the motion, so the press that may follow lands at the new
    // point. False keeps queued events instead of discarding them.
    XSync(display, False);
    if (click) {
        // A press and release a moment apart, as a hand makes them.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        XTestFakeButtonEvent(display, 1, True, 0);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return true;
}

}  // namespace

bool moveTo(const std::string& display, int x, int y) { return withDisplay(display, false, x, y); }

bool clickAt(const std::string& display, int x, int y) { return withDisplay(display, true, x, y); }

bool doubleClickAt(const std::string& name, int x, int y) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // Both clicks reach the server at once, well inside the double-click time even on a loaded machine.
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(display, 1, True, 0);
        // The server itself waits the 20 ms before this release, so the press has a length without
        // a sleep here. Press, 20, release, press, 20, release takes about 40 ms in all.
        XTestFakeButtonEvent(display, 1, False, 20);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

// There is a pause after the first move, before each step and before the release: 10 steps make 12
// pauses, about 360 ms. With steps at 0 or below the loop is skipped and the button is released
// where it was pressed.
bool dragAlong(const std::string& name, int x0, int y0, int x1, int y1, int steps) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    XTestFakeMotionEvent(display, -1, x0, y0, 0);
    XSync(display, False);
    pause();
    XTestFakeButtonEvent(display, 1, True, 0);
    XSync(display, False);
    for (int step = 1; step <= steps; ++step) {
        pause();
        // Multiplying before dividing keeps the steps even and ends exactly on the target: from
        // 100 to 200 in 3 steps gives 133, 166, 200.
        XTestFakeMotionEvent(display, -1, x0 + (x1 - x0) * step / steps, y0 + (y1 - y0) * step / steps, 0);
        XSync(display, False);
    }
    pause();
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

// A press outlasts this connection, so each call with down true needs a later one with down false.
// Only the bare key is sent: "A" presses the key without Shift.
bool key(const std::string& name, const char* keysym, bool down) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
    // An unknown keysym name, or one that no key of this keyboard carries, ends up as code 0:
    // nothing is sent and the answer is false.
    if (code != 0) {
        XTestFakeKeyEvent(display, code, down ? True : False, 0);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return code != 0;
}

// The answer is also -1 for an empty box, a negative origin or an image that could not be read, so
// 0 always means a box that was read and is of nearly one colour.
int drawnPixels(const std::string& name, int x, int y, int width, int height) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return -1;
    int drawn = -1;
    if (width > 0 && height > 0 && x >= 0 && y >= 0) {
        // Reading the root window gives what is visible there, with the windows on top included.
        // The box has to lie within the screen.
        XImage* image =
            XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (image != nullptr) {
            const unsigned long corner = XGetPixel(image, 0, 0);
            // Takes 8 bits per channel at bits 16, 8 and 0, so the pixel values are expected in
            // that layout.
            const auto channel = [](unsigned long p, int shift) { return int((p >> shift) & 0xff); };
            drawn = 0;
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column) {
                    const unsigned long p = XGetPixel(image, column, row);
                    int difference = 0;
                    for (const int shift : {16, 8, 0})
                        difference += std::abs(channel(p, shift) - channel(corner, shift));
                    // The three channel differences are summed, and exactly 60 does not count.
                    // Against a white corner, 0xebebeb differs by 3 x 20 = 60 and is left out,
                    // while 0xe0e0e0 differs by 3 x 31 = 93 and is counted.
                    drawn += difference > 60 ? 1 : 0;
                }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return drawn;
}

bool focusWindowAt(const std::string& name, int x, int y) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    Window root = 0, parent = 0, top = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Lives until the function returns, after XCloseDisplay(), so an error that arrives late from
    // the focus request is ignored too.
    const XErrorsIgnored ignored;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        // Bottom to top: the last shown one holding the point is the one on top there.
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            // Children of the root have their position in screen coordinates, so the point
            // compares directly. Right and bottom edges are outside: a window at 1024 of width
            // 1024 holds 1024 to 2047.
            if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && x >= a.x &&
                x < a.x + a.width && y >= a.y && y < a.y + a.height)
                top = children[i];
        }
        if (children) XFree(children);
    }
    if (top != 0) {
        // Should the window go away, the focus falls back to whichever window the pointer is in.
        XSetInputFocus(display, top, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return top != 0;
}

std::optional<std::array<int, 2>> windowOfSize(const std::string& name, int width, int height) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return std::nullopt;
    std::optional<std::array<int, 2>> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    const XErrorsIgnored ignored;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        // Stops at the first match, so of several windows of this size the bottom one is reported,
        // unlike focusWindowAt(), which wants the top one.
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
                attributes.width == width && attributes.height == height)
                found = std::array<int, 2>{attributes.x, attributes.y};
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

// Lists from bottom to top, each entry followed by a space: "0,0,1024,768 1024,0,1024,768 ". With
// nothing shown the text is empty.
std::string shownWindows(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) return "no display";
    std::string out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    const XErrorsIgnored ignored;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable)
                out += std::to_string(a.x) + "," + std::to_string(a.y) + "," + std::to_string(a.width) + "," +
                       std::to_string(a.height) + " ";
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return out;
}

std::optional<std::array<int, 2>> pageOrigin(const std::string& display, const std::function<std::string()>& pointer,
                                             int x, int y) {
    // A loaded page tells the move late: each round waits for a reading other than the last round's, as the
    // pointer moved a pixel since, rather than reading a stale one every round.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string last = pointer();
    std::optional<std::array<int, 2>> before;
    for (int round = 0; round < 40 && std::chrono::steady_clock::now() < deadline; ++round) {
        // Alternates between x and x + 1, so a page that follows the pointer has a new reading to
        // give each round.
        const int at = x + round % 2;
        moveTo(display, at, y);
        std::string seen;
        // At most 25 waits of 80 ms, about 2 seconds a round, plus the time the page takes to
        // answer.
        for (int wait = 0; wait < 25 && std::chrono::steady_clock::now() < deadline; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            seen = pointer();
            if (seen != last) break;
        }
        last = seen;
        int px = 0, py = 0;
        if (std::sscanf(seen.c_str(), "pointer %d %d", &px, &py) != 2) continue;
        // With x = 500 and the page at 420, round 0 reads 80 and round 1, at 501, reads 81: both
        // give 420, which is returned. A stale 80 in round 1 would give 421 and not match.
        const std::array<int, 2> origin{at - px, y - py};
        if (before == origin) return origin;
        before = origin;
    }
    return std::nullopt;
}

}  // namespace meeting_windows_pointer
