#include "cvn_meetingclient/rz/BridgeDetails.h"

#include <cstddef>

namespace rz {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Compares the leading digits of two parts as numbers of any length, then what follows them as text.
int compareParts(std::string_view a, std::string_view b) {
    const auto digitsOf = [](std::string_view part) {
        size_t n = 0;
        while (n < part.size() && isDigit(part[n])) ++n;
        return n;
    };
    const size_t aDigits = digitsOf(a);
    const size_t bDigits = digitsOf(b);
    std::string_view aNumber = a.substr(0, aDigits);
    std::string_view bNumber = b.substr(0, bDigits);
    while (!aNumber.empty() && aNumber.front() == '0') aNumber.remove_prefix(1);
    while (!bNumber.empty() && bNumber.front() == '0') bNumber.remove_prefix(1);
    if (aNumber.size() != bNumber.size()) return aNumber.size() < bNumber.size() ? -1 : 1;
    if (const int c = aNumber.compare(bNumber); c != 0) return c;
    return a.substr(aDigits).compare(b.substr(bDigits));
}

std::string_view nextPart(std::string_view& rest) {
    const size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    return part;
}

}  // namespace

int BridgeDetails::compareVersions(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    // Each side always yields at least one part; the shorter side's missing parts read as empty, that is 0.
    while (!a.empty() || !b.empty()) {
        const std::string_view aPart = nextPart(a);
        const std::string_view bPart = nextPart(b);
        if (const int c = compareParts(aPart, bPart); c != 0) return c < 0 ? -1 : 1;
    }
    return 0;
}

}  // namespace rz
