#pragma once

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <chrono>
#include <functional>

namespace cvn::bench {

// Runs the UI loop until done() holds or the bound passes; it wakes on another thread's next post, as the
// program's own loop does, rather than after a sleep of its own.
inline bool pumpUntil(cvn::mainloop::TestMainLoop& loop, const std::function<bool()>& done,
                      std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (loop.runPending() == 0) loop.waitForPost(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace cvn::bench
