// Runs arbitrary log lines through the log file's masking filters and checks that no masked text survives.
#include "Platform/linux/FilteredFileHandler.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::string out = FilteredFileHandler::filterLine(FilteredFileHandler::clientFilters(), line);
    // Masking cuts text and puts "***" in place of values; it never grows a line by more than that.
    if (out.size() > line.size() * 4 + 16) std::abort();
    // The first chat marker drops the rest of the line, whatever follows it.
    const auto at = out.find("RT_COMMAND: CHAT-SEND");
    if (at != std::string::npos && at + 21 != out.size()) std::abort();
    return 0;
}
