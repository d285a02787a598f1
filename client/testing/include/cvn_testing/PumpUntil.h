#pragma once

#include "cvn_testing/Loopback.h"

#include <chrono>
#include <functional>
#include <thread>

namespace cvn::testing {

// Runs a test loop's posted work (TestMainLoop::runPending) until the condition holds; false when the bound ran out
// first. Each round sleeps a millisecond, so the count of rounds never ends the wait before the time bound does.
template <class Loop>
bool pumpUntil(Loop& loop, const std::function<bool()>& condition, Millis bound = kWaitBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (auto round = bound.count(); round >= 0; --round) {
        loop.runPending();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(Millis(1));
    }
    return false;
}

}  // namespace cvn::testing
