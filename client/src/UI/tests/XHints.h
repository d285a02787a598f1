#pragma once

#include <string>

namespace cvn::testing {

// Whether the X server holds the urgency flag in the WM_HINTS of the window xid, read over a connection of its own
// to the display.
bool xUrgencyHint(const std::string& display, unsigned long xid);

}  // namespace cvn::testing
