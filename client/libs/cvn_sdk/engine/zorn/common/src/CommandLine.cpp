#include "cvn_common/Utils/CommandLine.h"

namespace Utils {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Tokenizes [p, end); when terminate is set the character that ended each token is overwritten with NUL.
void tokenize(char* writable, const char* p, const char* end, CommandLineTokens& tokens, bool terminate) {
    tokens.clear();
    auto stop = [&](const char* at) { return at >= end || (terminate && *at == '\0'); };
    while (true) {
        while (!stop(p) && isBlank(*p)) ++p;
        if (stop(p)) return;
        const char* start;
        const char* tokenEnd;
        if (*p == '"' || *p == '\'') {
            char quote = *p++;
            start = p;
            while (!stop(p) && *p != quote) {
                // A backslash keeps the character after it, a quote included, from ending the token.
                if (p + 2 < end && p[1] == '\\' && !(terminate && p[2] == '\0')) {
                    p += 3;
                    continue;
                }
                ++p;
            }
            tokenEnd = p > end ? end : p;
        } else {
            start = p;
            while (!stop(p) && !isBlank(*p)) ++p;
            tokenEnd = p;
        }
        tokens.push_back(EString(start, uint32_t(tokenEnd - start)));
        if (stop(p)) return;
        if (terminate) writable[p - writable] = '\0';
        ++p;
    }
}

}  // namespace

void parseCommandLine(char* line, CommandLineTokens& tokens) {
    const char* end = line;
    while (*end) ++end;
    tokenize(line, line, end, tokens, true);
}

void parseCommandLine(const EString& line, CommandLineTokens& tokens) {
    tokenize(nullptr, line.data(), line.data() + line.size(), tokens, false);
}

}  // namespace Utils
