#include "cvn_installer/LaunchParams.h"

#include <cstddef>
#include <utility>

namespace Installer {

OVInstallerCmdParser::OVInstallerCmdParser(std::vector<std::string> processArguments)
    : arguments_(std::move(processArguments)) {}

bool OVInstallerCmdParser::invaligArgument(std::string_view argument) { return argument.starts_with("-psn"); }

std::size_t OVInstallerCmdParser::validArgumentCount() const {
    if (arguments_.empty()) return 0;
    std::size_t count = arguments_.size() - 1;
    for (std::size_t i = 1; i < arguments_.size(); ++i) {
        if (invaligArgument(arguments_[i])) return count - 1;
    }
    return count;
}

std::vector<std::string> OVInstallerCmdParser::validArguments() const {
    std::vector<std::string> valid;
    bool dropped = false;
    for (std::size_t i = 1; i < arguments_.size(); ++i) {
        if (!dropped && invaligArgument(arguments_[i])) {
            dropped = true;
            continue;
        }
        valid.push_back(arguments_[i]);
    }
    return valid;
}

std::vector<std::string> LaunchParams::commandLineWithConfigOptions(
    const std::optional<std::vector<std::string>>& lines) {
    std::vector<std::string> arguments;
    if (!lines) return arguments;
    std::optional<std::string> login;
    std::optional<std::string> password;
    // The five keys below take their value from the key's length on, wherever the key stands in the line.
    auto from = [](const std::string& line, std::string_view key) { return line.substr(key.size()); };
    for (const std::string& line : *lines) {
        // The client's own hand-over: one argument as it is, whatever text it holds.
        constexpr std::string_view argument = "argument=";
        if (line.starts_with(argument)) {
            arguments.push_back(line.substr(argument.size()));
            continue;
        }
        // A password or security token never turns into an argument of its own, whatever text it holds.
        const bool secret = line.starts_with("password=") || line.starts_with("securityToken=");
        constexpr std::string_view token = "token=";
        if (std::size_t at = line.find(token); !secret && at != std::string::npos) {
            arguments.emplace_back("-st");
            arguments.push_back(line.substr(at + token.size()));
        }
        if (line.find("meetingID=") != std::string::npos) {
            arguments.emplace_back("-j");
            arguments.push_back(from(line, "meetingID="));
        } else if (line.find("login=") != std::string::npos) {
            login = from(line, "login=");
        } else if (line.find("password=") != std::string::npos) {
            password = from(line, "password=");
        } else if (line.find("securityToken=") != std::string::npos) {
            arguments.emplace_back("-s1");
            arguments.push_back(from(line, "securityToken="));
        } else if (line.find("rememberMe=") != std::string::npos) {
            arguments.emplace_back("-p");
        }
    }
    if (login && password) {
        arguments.emplace_back("-s");
        arguments.push_back(*login);
        arguments.push_back(*password);
    }
    return arguments;
}

std::vector<std::string> LaunchParams::splitLines(std::string_view text) {
    std::vector<std::string> lines;
    for (;;) {
        std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::string> LaunchParams::tokenFromName(std::string_view name, std::string_view suffix) {
    std::size_t underscore = name.rfind('_');
    if (underscore == std::string_view::npos) return std::nullopt;
    std::string_view rest = name.substr(underscore + 1);
    // Searched only after the underscore: a suffix text earlier in the name never makes a negative length.
    std::string token(rest.substr(0, rest.find(suffix)));
    if (token == "installer") return std::nullopt;
    return token;
}

std::string LaunchParams::describeMasked(const std::vector<std::string>& arguments) {
    constexpr std::string_view mask = "********";
    std::string text = "(";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        bool secret = (i >= 1 && arguments[i - 1] == "-s1") || (i >= 2 && arguments[i - 2] == "-s");
        if (i > 0) text += ", ";
        text += secret ? mask : std::string_view(arguments[i]);
    }
    text += ")";
    return text;
}

}  // namespace Installer
