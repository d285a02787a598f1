#pragma once

#include <chrono>
#include <thread>

namespace cvn::testing {

// Polls the condition every period until it holds; false when the bound ran out first. For state that other threads
// or processes change, on a thread without a main loop to run. Each round sleeps a period, so the count of rounds
// never ends the wait before the time bound does.
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds bound = std::chrono::seconds(20),
                std::chrono::milliseconds period = std::chrono::milliseconds(2)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (auto round = bound / period; !done(); --round) {
        if (round < 0 || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(period);
    }
    return true;
}

}  // namespace cvn::testing
