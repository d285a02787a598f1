#pragma once

#include "cvn_testing/LogCapture.h"

#include <string>
#include <vector>

namespace cvn::testing {

// One ordered record of the calls that test doubles receive and of the logged lines the code under test writes:
// each call is logged as "[call] <text>", so calls and log lines keep their relative order.
class CallLog {
public:
    void record(const std::string& text);
    // The captured lines that start with one of the prefixes, in order.
    std::vector<std::string> lines(const std::vector<std::string>& prefixes) const;
    // The recorded calls alone, without their prefix.
    std::vector<std::string> calls() const;
    bool contains(uint32_t level, const std::string& text) const { return m_capture.contains(level, text); }

private:
    LogCapture m_capture;
};

}  // namespace cvn::testing
