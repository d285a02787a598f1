#pragma once

#include <string>

namespace cvn::testing {

// What the window manager is offered for the top-level window titled `title` on the display: the functions of its
// Motif hints (resize 2, move 4, minimize 8, maximize 16, close 32), or -1 when no such window or hints are found.
long xWindowFunctions(const std::string& display, const std::string& title);

}  // namespace cvn::testing
