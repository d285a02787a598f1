// Runs arbitrary log lines through the log file's masking filters and checks that no masked text survives, and that
// the one-pass masking cuts exactly what the filters applied in turn, erasing in place, cut.
#include "Platform/linux/FilteredFileHandler.h"
#include "cvn_webservices/rz/SecretMask.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The filters as first written: each erases in place, in order, from what the ones before left.
std::string referenceLine(std::string text) {
    for (const auto& filter : FilteredFileHandler::clientFilters()) {
        size_t from = 0;
        for (;;) {
            const size_t start = text.find(filter.start, from);
            if (start == std::string::npos) break;
            const size_t cut = start + filter.start.size();
            const size_t end = filter.end.empty() ? std::string::npos : text.find(filter.end, cut);
            if (end == std::string::npos) {
                text.erase(cut);
                break;
            }
            text.erase(cut, end - cut);
            from = cut + filter.end.size();
        }
    }
    return rz::maskSecrets(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::string out = FilteredFileHandler::filterLine(FilteredFileHandler::clientFilters(), line);
    // Masking cuts text and puts "***" in place of values; it never grows a line by more than that.
    if (out.size() > line.size() * 4 + 16) std::abort();
    // The first chat marker drops the rest of the line, whatever follows it.
    const auto at = out.find("RT_COMMAND: CHAT-SEND");
    if (at != std::string::npos && at + 21 != out.size()) std::abort();
    // The reference is quadratic: short lines only.
    if (size <= 4096 && out != referenceLine(std::string(line))) std::abort();
    return 0;
}
