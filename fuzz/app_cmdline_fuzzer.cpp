// Feeds arbitrary lines and links, and argument vectors cut from them, to the command-line parser.
#include "CommandLine/CommandLine.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

void checkInvariants(const CommandLine& cmd, bool outside) {
    if (cmd.status != CommandLine::kStatusAccepted && cmd.status != CommandLine::kStatusRejected) __builtin_trap();
    // Outside input never sets what would point the client at other servers or pages.
    if (outside &&
        (!cmd.sbc.empty() || !cmd.config.empty() || !cmd.ui.empty() || !cmd.gfxEngine.empty() || cmd.simulateCrash))
        __builtin_trap();
    if (cmd.name.size() >= 41 || cmd.email.size() >= 254) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ostringstream out;
    std::ostringstream err;
    // "--secrets-stdin" reads these bytes, never the fuzzer's own input.
    std::istringstream secrets(text);
    CommandLine cmd(out, err, secrets);
    try {
        cmd.parse_cmdline(text);
        checkInvariants(cmd, true);

        // The same bytes as program arguments, split at NUL bytes.
        std::vector<std::string> arguments;
        size_t from = 0;
        for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', from)) {
            arguments.push_back(text.substr(from, at - from));
            from = at + 1;
        }
        arguments.push_back(text.substr(from));
        CommandLine own(out, err, secrets);
        own.parse_cmdline(arguments);
        // Arguments that carry a link, its scheme in any letter case, are outside input like any link.
        std::string lower = own.source;  // the arguments after the program's path
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool link = lower.find("qa-plenaro:") != std::string::npos;
        if (link && !own.outside) __builtin_trap();
        checkInvariants(own, link);
        // The answer before the start never reads a secret and is one of its three.
        arguments.insert(arguments.begin(), "corvana");
        const auto answer = CommandLine::answerBeforeStart(arguments, "1.0.0", out, err);
        if (answer && *answer != 0 && *answer != 2) __builtin_trap();
    } catch (...) {
        // Bad input must never escape the parser.
        __builtin_trap();
    }
    return 0;
}
