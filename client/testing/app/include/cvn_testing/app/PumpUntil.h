#pragma once

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/Loopback.h"

#include <chrono>
#include <functional>
#include <thread>

namespace cvn::testing {

// Runs the main loop's posted work until the condition holds; false when the bound ran out first.
inline bool pumpUntil(cvn::mainloop::TestMainLoop& loop, const std::function<bool()>& condition,
                      Millis bound = kWaitBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        loop.runPending();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(Millis(1));
    }
}

}  // namespace cvn::testing
