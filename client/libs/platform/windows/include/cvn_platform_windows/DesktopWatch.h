#pragma once

#include <functional>
#include <memory>

namespace cvn::windows {

// Tells when the user switches to another desktop (workspace). Main thread only: created, destroyed and calling
// back there, from the main loop, once per switch.
class DesktopWatch {
public:
    virtual ~DesktopWatch() = default;

    // Over the X display of the environment, with a connection of its own (the root window's
    // _NET_CURRENT_DESKTOP); null without a display.
    static std::unique_ptr<DesktopWatch> create(std::function<void()> switched);
};

}  // namespace cvn::windows
