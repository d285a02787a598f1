#include "cvn_installer/VersionOrder.h"

#include <cstddef>

namespace Installer {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A run of digits from `at`, without its leading zeros; `at` moves past the run.
std::string_view digitRun(std::string_view text, std::size_t& at) {
    std::size_t start = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    std::string_view run = text.substr(start, at - start);
    while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
    return run;
}

}  // namespace

bool isAppVersionSmallerThan(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::string_view x = digitRun(a, i);
            std::string_view y = digitRun(b, j);
            // Without leading zeros the longer run is the larger number; equal lengths compare as text.
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    return i == a.size() && j < b.size();
}

std::string_view referenceVersion(bool isCorvana) { return isCorvana ? "3.0.5452" : "2.26.4687"; }

}  // namespace Installer
