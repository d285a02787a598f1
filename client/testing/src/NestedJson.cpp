/*
 * Builds deeply nested JSON texts of about the asked size, three left open and one closed.
 */
#include "cvn_testing/NestedJson.h"

namespace cvn::testing {

namespace {

std::string repeated(const std::string& unit, size_t bytes) {
    // Whole units only: asked for 8 bytes, a unit of 5 gives 10.
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) out += unit;
    return out;
}

}  // namespace

std::vector<NestedJson> nestedJsonCases(size_t bytes) {
    return {{"arrays", repeated("[", bytes)},
            {"objects", repeated("{\"a\":", bytes)},
            {"objects in arrays", repeated("[{\"a\":", bytes)},
            {"closed arrays", repeated("[", bytes / 2) + repeated("]", bytes / 2)}};
}

}  // namespace cvn::testing
