#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cvn::testing {

// Whether the X server holds the urgency flag in the WM_HINTS of the window xid, read over a connection of its own
// to the display.
bool xUrgencyHint(const std::string& display, unsigned long xid);

// The _NET_WM_STATE atoms of the window xid, by name and sorted, read over a connection of its own.
std::vector<std::string> xNetWmState(const std::string& display, unsigned long xid);

// Holds Control and Shift down on the display through the X test extension (a user's hand on the keyboard), or
// lets them go; false when the display cannot be reached.
bool xHoldControlShift(const std::string& display, bool down);

// Where the window xid lies on the screen and its size: {x, y, width, height} of its drawable area, relative to the
// root window; empty when the display or the window cannot be reached.
std::vector<int> xWindowPlace(const std::string& display, unsigned long xid);

// The places ({x, y, width, height} on the screen) of the viewable top-level windows, the uppermost first; empty
// without the display.
std::vector<std::vector<int>> xViewableTopLevels(const std::string& display);

// The place ({x, y, width, height} on the screen) of the uppermost viewable top-level window of that size; empty when
// there is none or the display cannot be reached. Pages open their windows at the asked size, so the size names one.
std::vector<int> xTopWindowOfSize(const std::string& display, int width, int height);

// A left click of the mouse at a point of the screen, through the X test extension; false without the display.
bool xClickAt(const std::string& display, int x, int y);

// The left button pressed at the first point of the screen, the mouse moved through the others in small steps and
// released at the last, through the X test extension; false without the display or the points.
bool xDragAlong(const std::string& display, const std::vector<std::pair<int, int>>& points);

// The pointer moved to a point of the screen, through the X test extension; false without the display.
bool xMoveTo(const std::string& display, int x, int y);

// A press and release of a mouse button where the pointer is (buttons 4 and 5 are the wheel's steps up and down),
// through the X test extension; false without the display.
bool xClickButton(const std::string& display, unsigned button);

// A mouse button pressed (down) or released where the pointer is, through the X test extension; false without the
// display.
bool xButton(const std::string& display, unsigned button, bool down);

// Keys by their keysyms pressed in order and released in reverse, a moment apart (a chord such as Control+C, or a
// single key), through the X test extension; false without the display or when a keysym has no key.
bool xKeyChord(const std::string& display, const std::vector<unsigned long>& keysyms);

// How many pixels of the whole screen (the root window, every window on it) lie within 8 of the colour in each
// channel; -1 when the display cannot be reached.
int xScreenPixelsNear(const std::string& display, int r, int g, int b);

// What a window manager does when it minimises the window xid (hidden true) or restores it: it writes
// _NET_WM_STATE_HIDDEN into or out of the window's _NET_WM_STATE, over a connection of its own; false without the
// display.
bool xSetHidden(const std::string& display, unsigned long xid, bool hidden);

// The window manager's share of _NET_WM_STATE on a display that has none: it hears the state requests that clients
// send to the root window for a mapped window and writes the states into that window's property, as a window
// manager does. Main thread only; listens from construction on.
class XNetWmStateKeeper {
public:
    explicit XNetWmStateKeeper(const std::string& display);
    ~XNetWmStateKeeper();
    XNetWmStateKeeper(const XNetWmStateKeeper&) = delete;
    XNetWmStateKeeper& operator=(const XNetWmStateKeeper&) = delete;

    bool listening() const { return m_display != nullptr; }
    // Applies the requests that have arrived; never waits.
    void serve();

private:
    void* m_display = nullptr;
};

}  // namespace cvn::testing
