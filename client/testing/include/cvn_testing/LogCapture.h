#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace cvn::testing {

struct CapturedLine {
    uint32_t level;
    std::string text;
};

// Records the lines the process logger writes while it is alive. The first capture adds one handler of every
// level to the process logger; lines outside a capture are dropped.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLine> lines() const;
    // True when a line of that level contains the text.
    bool contains(uint32_t level, const std::string& text) const;
    // The first of the texts that no line reads exactly after the lines of the texts before it; empty when every
    // text was logged, in that order.
    std::string firstMissingInOrder(const std::vector<std::string>& texts) const;
};

}  // namespace cvn::testing
