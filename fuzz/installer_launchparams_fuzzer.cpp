// Feeds arbitrary text to the installer as a launch file, as its own arguments (split at NUL) and as a payload name.
#include "cvn_installer/LaunchParams.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = Installer::LaunchParams::splitLines(text);
    const std::vector<std::string> arguments = Installer::LaunchParams::commandLineWithConfigOptions(lines);
    // Each line gives at most a token pair and one key's pair; the login adds three at the end.
    if (arguments.size() > 4 * lines.size() + 3) __builtin_trap();
    const std::string shown = Installer::LaunchParams::describeMasked(arguments);
    if (shown.front() != '(' || shown.back() != ')') __builtin_trap();

    std::vector<std::string> process{"cvn-installer"};
    for (std::string_view rest = text;;) {
        const size_t end = rest.find('\0');
        process.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    const Installer::OVInstallerCmdParser parser(process);
    if (parser.validArguments().size() != parser.validArgumentCount()) __builtin_trap();

    if (auto token = Installer::LaunchParams::tokenFromName(text, ".deb")) {
        if (token->find('_') != std::string::npos || token->size() >= size) __builtin_trap();
    }
    return 0;
}
