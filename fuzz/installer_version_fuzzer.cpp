// Feeds pairs and triples of arbitrary texts (split at NUL) to the installer's version order.
#include "cvn_installer/VersionOrder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Each input is cut into three texts, and the comparison is then held to the laws of a strict
// order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view part[3];
    for (std::string_view& p : part) {
        const size_t end = rest.find('\0');
        p = rest.substr(0, end);
        // Once no NUL is left, rest becomes empty, so "1.2\0" followed by "1.3" gives "1.2", "1.3"
        // and an empty third text; anything after a third NUL is ignored.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    using Installer::isAppVersionSmallerThan;
    const auto& [a, b, c] = part;
    if (isAppVersionSmallerThan(a, a)) __builtin_trap();
    if (isAppVersionSmallerThan(a, b) && isAppVersionSmallerThan(b, a)) __builtin_trap();
    if (isAppVersionSmallerThan(a, b) && isAppVersionSmallerThan(b, c) && !isAppVersionSmallerThan(a, c)) {
        __builtin_trap();
    }
    return 0;
}
