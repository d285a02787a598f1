// Runs arbitrary in-call text through a session's filter and through the parser's cutters.
#include "cvn_voip_core/RTFilter.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// One input takes two separate routes: the filter works on its own copy, and the parser's cutters
// read the untouched text. A result that breaks the line rules aborts the process, and the
// parser's callback must not receive an empty token list.
class NullParser : public vz::RTParser {
public:
    void onRTMessage(const std::vector<std::string>& tokens) override {
        if (tokens.empty()) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    vz::RTFilter filter;
    std::string block = text;
    const bool passed = filter.processRTMessages(block);
    // The return value and the leftover text must agree: true goes with a non-empty block, false
    // with an empty one.
    if (passed == block.empty()) std::abort();
    if (!block.empty() && block.back() != '\n') std::abort();
    // What passed holds no empty line.
    if (block.find("\n\n") != std::string::npos || (!block.empty() && block[0] == '\n')) std::abort();
    NullParser parser;
    parser.parseRawData(text);
    for (const std::string& line : vz::RTParser::split(text))
        if (line.empty() || line.find_first_of("\r\n") != std::string::npos) std::abort();
    (void)vz::RTParser::tokenize(text);
    (void)vz::RTParser::parseMedias(text);
    return 0;
}
