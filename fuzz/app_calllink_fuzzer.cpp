// Feeds "tel:" and "callto:" links, in every scheme spelling and every form a link arrives in, to the command-line
// parser: a call link carries the number and nothing else.
#include "CommandLine/CommandLine.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kSchemes[] = {"tel:", "callto:", "TEL:", "CallTo:", "tel://", "CALLTO://", "tEl:", "cAlLtO:"};

// Everything but the number is as a fresh record has it: no option beyond the call reached the record. `whole`: the
// text starts with the link, which is then always the call; a line whose words the parser refuses may carry nothing.
void checkOnlyTheNumber(const CommandLine& cmd, bool whole) {
    if (!cmd.outside) __builtin_trap();
    for (const char c : cmd.tel)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) __builtin_trap();
    if (whole && cmd.line != "--tel " + cmd.tel) __builtin_trap();
    if (cmd.command != CommandLine::kCommandNone || cmd.status != CommandLine::kStatusAccepted ||
        cmd.loginAction != CommandLine::eNone)
        __builtin_trap();
    if (!cmd.phone.empty() || !cmd.meetingId.empty() || !cmd.name.empty() || !cmd.login.empty() || !cmd.email.empty() ||
        !cmd.password.empty() || !cmd.securityToken.empty() || !cmd.sbc.empty() || !cmd.sharedToken.empty() ||
        !cmd.tokens.empty() || !cmd.config.empty() || !cmd.ui.empty() || !cmd.gfxEngine.empty() ||
        !cmd.locale.empty() || !cmd.userLocale.empty() || !cmd.spcCallTo.empty() || !cmd.pwd.empty() ||
        !cmd.media.empty() || !cmd.refusedOptions.empty())
        __builtin_trap();
    if (cmd.updateCodeGiven || cmd.sessionId != 0 || cmd.sessionKey != 0 || cmd.broadcast || cmd.persist || cmd.leave ||
        cmd.help || cmd.simulateCrash || cmd.restart)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the scheme; the rest follows it, NUL bytes ending the link and starting more arguments.
    const std::string scheme = kSchemes[data[0] % (sizeof(kSchemes) / sizeof(kSchemes[0]))];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> arguments{"/usr/bin/corvana"};
    size_t from = 0;
    for (size_t at = rest.find('\0'); at != std::string::npos; at = rest.find('\0', from)) {
        arguments.push_back(rest.substr(from, at - from));
        from = at + 1;
    }
    arguments.push_back(rest.substr(from));
    arguments[1] = scheme + arguments[1];
    const std::string& link = arguments[1];
    // What a second instance hands over: each argument quoted, the program path first.
    std::string handedOver;
    for (const auto& argument : arguments) {
        handedOver += handedOver.empty() ? "\"" : " \"";
        for (const char c : argument)
            handedOver += (c == '\\' || c == '"' || c == '\'' ? "\\" : "") + std::string(1, c);
        handedOver += '"';
    }

    std::ostringstream out;
    std::ostringstream err;
    // "--secrets-stdin" would read these bytes, never the fuzzer's own input.
    std::istringstream secrets("password=FROM_INPUT\n");
    try {
        // Text that holds the product's own scheme is a link of that scheme, which the command-line target checks.
        std::string lower = handedOver;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("qa-plenaro:") != std::string::npos) return 0;
        CommandLine desktop(out, err, secrets);
        desktop.parse_cmdline(link);
        checkOnlyTheNumber(desktop, true);
        CommandLine firstStart(out, err, secrets);
        firstStart.parse_cmdline(arguments);
        checkOnlyTheNumber(firstStart, true);
        CommandLine running(out, err, secrets);
        running.parse_cmdline(handedOver);
        checkOnlyTheNumber(running, false);
    } catch (...) {
        // Bad input must never escape the parser.
        __builtin_trap();
    }
    return 0;
}
