#pragma once

#include <string>

namespace cvn::testing {

// What the window manager is offered for the top-level window titled `title` on the display: the functions of its
// Motif hints (resize 2, move 4, minimize 8, maximize 16, close 32), or -1 when no such window or hints are found.
long xWindowFunctions(const std::string& display, const std::string& title);

// Presses and releases the pointer button (1 left, 3 right) at (x, y) inside the top-level window titled `title`,
// through the XTest extension; false when no such window is found.
bool xClickInWindow(const std::string& display, const std::string& title, int x, int y, unsigned button);

// How many override-redirect windows (menus, tooltips) the display shows now; -1 without the display.
int xPopupsShown(const std::string& display);

}  // namespace cvn::testing
