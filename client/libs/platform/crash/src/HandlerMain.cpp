// The crash handler program: reads its settings from standard input, then uploads every finished report once,
// again whenever a byte arrives, and a last time when the client's end of the pipe closes.
#include "cvn_platform_crash/CrashHandler.h"

#include <unistd.h>

#include <cstdio>
#include <string>

int main() {
    std::string text;
    char c;
    // The settings end with the line "end"; they are small.
    while (text.size() < 65536 && ::read(0, &c, 1) == 1) {
        text.push_back(c);
        if (text.size() >= 4 && text.compare(text.size() - 4, 4, "end\n") == 0 &&
            (text.size() == 4 || text[text.size() - 5] == '\n'))
            break;
    }
    cvn::crash::HandlerConfig config;
    if (!cvn::crash::decodeConfig(text, config)) {
        std::fprintf(stderr, "[crash] unreadable settings\n");
        return 2;
    }
    for (;;) {
        if (!config.uploadURL.empty())
            for (const auto& report : cvn::crash::reportsToUpload(config.database)) {
                const bool sent = cvn::crash::uploadReport(config, report);
                std::fprintf(stderr, "[crash] upload %s %s\n", report.filename().c_str(), sent ? "done" : "failed");
            }
        if (::read(0, &c, 1) != 1) break;
    }
    if (!config.uploadURL.empty())
        for (const auto& report : cvn::crash::reportsToUpload(config.database))
            cvn::crash::uploadReport(config, report);
    return 0;
}
