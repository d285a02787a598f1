#pragma once

#include <chrono>
#include <thread>

namespace cvn::testing {

// Polls the condition until it holds; false when the bound ran out first. For state that other threads change.
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace cvn::testing
