#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace cvn::testing {

// What the window manager is offered for the top-level window titled `title` on the display: the functions of its
// Motif hints (resize 2, move 4, minimize 8, maximize 16, close 32), or -1 when no such window or hints are found.
long xWindowFunctions(const std::string& display, const std::string& title);

// Presses and releases the pointer button (1 left, 3 right) at (x, y) inside the top-level window titled `title`,
// through the XTest extension; false when no such window is found.
bool xClickInWindow(const std::string& display, const std::string& title, int x, int y, unsigned button);
// Moves the pointer to (x, y) inside the window, as xClickInWindow does before its click.
bool xMoveInWindow(const std::string& display, const std::string& title, int x, int y);

// Places the top-level window titled `title` at (x, y) of the screen with that size, as a window manager would;
// false when no such window is found.
bool xPlaceWindow(const std::string& display, const std::string& title, int x, int y, int width, int height);

// How many override-redirect windows (menus, tooltips) the display shows now; -1 without the display.
int xPopupsShown(const std::string& display);
// The boxes (x, y, width, height) of the override-redirect windows the display shows now.
std::vector<std::array<int, 4>> xPopupBoxes(const std::string& display);
// Whether a window manager runs on the display: it names its check window on the root.
bool xWindowManagerRuns(const std::string& display);
// The size (width, height) of the display's screen; zeros without the display.
std::array<int, 2> xScreenSize(const std::string& display);

// The colour (0xRRGGBB) the screen shows at the point, as the root window holds it; -1 without the display.
long xScreenPixel(const std::string& display, int x, int y);

// Another client's window of one colour (0xRRGGBB) at a place of the screen, counting the presses it gets.
class XColouredWindow {
public:
    XColouredWindow(const std::string& display, int x, int y, int width, int height, unsigned long colour);
    ~XColouredWindow();
    XColouredWindow(const XColouredWindow&) = delete;
    XColouredWindow& operator=(const XColouredWindow&) = delete;

    // Reads what has come; the presses so far.
    int presses();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Another client of the display dragging files (their URIs, as text/uri-list) onto the top-level window titled
// `title` and dropping them at (x, y) inside it, over the XDND protocol (version 5). Each step serves the target's
// requests and sends what comes next; the caller runs its main loop between steps.
class XFileDrag {
public:
    XFileDrag(const std::string& display, const std::string& title, int x, int y, std::vector<std::string> uris);
    // Onto the top-level window of that X id.
    XFileDrag(const std::string& display, unsigned long window, int x, int y, std::vector<std::string> uris);
    ~XFileDrag();
    XFileDrag(const XFileDrag&) = delete;
    XFileDrag& operator=(const XFileDrag&) = delete;

    // True once the target has said it finished with the drop.
    bool step();
    // Whether the target took the drop (its last status accepted it, and it finished with success).
    bool accepted() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace cvn::testing
