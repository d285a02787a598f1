#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cvn::testing {

// Hostile JSON that nests as deep as its size allows: what a hostile server or peer sends to overflow a recursive
// reader's stack.
struct NestedJson {
    const char* name;
    std::string text;
};

// Arrays, objects, both alternating, and balanced arrays that close again, each about `bytes` long.
std::vector<NestedJson> nestedJsonCases(size_t bytes = size_t(1) << 20);

}  // namespace cvn::testing
