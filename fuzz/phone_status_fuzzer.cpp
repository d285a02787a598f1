// Feeds arbitrary bytes to the lookup status parser and checks that the parts come from the text.
#include "Phone/Tasks/NumberLookupListener.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string status(reinterpret_cast<const char*>(data), size);
    // Markers that a parse would replace: an empty status must leave both parts as they were.
    std::pair<std::string, std::string> parts{"\x01", "\x01"};
    Phone::NumberLookupListener::parseStatus(parts, status);
    if (status.empty()) {
        if (parts.first != "\x01" || parts.second != "\x01") std::abort();
        return 0;
    }
    if (status.compare(0, parts.first.size(), parts.first) != 0) std::abort();
    if (parts.first.find(':') != std::string::npos || parts.second.find(':') != std::string::npos) std::abort();
    // If "ab:cd" gives "ab", the second part is compared from 2 + 1 = 3, past the colon. A first
    // part shorter than the text keeps that offset within it, so compare cannot throw.
    const bool split = parts.first.size() < status.size();
    if (split && status.compare(parts.first.size() + 1, parts.second.size(), parts.second) != 0) std::abort();
    return 0;
}
