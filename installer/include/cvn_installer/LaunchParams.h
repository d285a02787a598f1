#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Installer {

// The installer's own arguments, without the program path and without the process serial number some launchers
// add ("-psn..."; only the first one is dropped).
class OVInstallerCmdParser {
public:
    explicit OVInstallerCmdParser(std::vector<std::string> processArguments);

    static bool invaligArgument(std::string_view argument);
    std::size_t validArgumentCount() const;
    std::vector<std::string> validArguments() const;

private:
    std::vector<std::string> arguments_;  // program path first
};

// Reading the launch parameters handed over beside the payload, one key=value line each.
struct LaunchParams {
    // The client's arguments from the lines of the file; nothing gives none. Besides the sign-in, meeting and token
    // keys, a line starting with "argument=" is one argument, as it is (the client writes every other argument so).
    static std::vector<std::string> commandLineWithConfigOptions(const std::optional<std::vector<std::string>>& lines);
    // Lines separated by line feeds, kept as they are (a carriage return stays in its line).
    static std::vector<std::string> splitLines(std::string_view text);
    // The token after the last "_" of a payload name, up to `suffix` (or the end); "installer" means none.
    static std::optional<std::string> tokenFromName(std::string_view name, std::string_view suffix);
    // The argument list as the launch line shows it: the password after "-s <login>" and the security token after
    // "-s1" are asterisks.
    static std::string describeMasked(const std::vector<std::string>& arguments);
};

}  // namespace Installer
