#include "cvn_common/Log/InCallMask.h"

#include <cstddef>

namespace cvn::incall {

namespace {

constexpr std::string_view kPswd = "pswd=";

// Tokens from this position on are secret; npos when the keyword carries no secret.
size_t secretFrom(std::string_view keyword) {
    if (keyword == "PASSWORD") return 2;                            // keyword, command id, then the password
    if (keyword == "NOTIFY-PIN") return 1;                          // keyword, then the PIN
    if (keyword == "CHAT-SEND" || keyword == "CHAT-MSG") return 3;  // keyword, id, destination or type, then the text
    return std::string_view::npos;
}

bool endsPswdValue(char c) { return c == '&' || c == ' ' || c == '"' || c == '\'' || c == '<' || c == '#'; }

// Replaces the value of every "pswd=", building the masked text in one pass.
void maskPswd(std::string& text) {
    size_t at = text.find(kPswd);
    if (at == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    size_t kept = 0;
    for (; at != std::string::npos; at = text.find(kPswd, at)) {
        const size_t valueStart = at + kPswd.size();
        size_t valueEnd = valueStart;
        while (valueEnd < text.size() && !endsPswdValue(text[valueEnd])) ++valueEnd;
        out.append(text, kept, valueStart - kept);
        out += kMask;
        kept = valueEnd;
        at = valueEnd;
    }
    out.append(text, kept, std::string::npos);
    text.swap(out);
}

std::string maskLine(std::string_view line) {
    size_t pos = 0;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    size_t keywordEnd = pos;
    while (keywordEnd < line.size() && line[keywordEnd] != ' ') ++keywordEnd;
    const size_t from = secretFrom(line.substr(pos, keywordEnd - pos));
    std::string out;
    if (from == std::string_view::npos) {
        out.assign(line);
    } else {
        // Keep the first `from` words with their blanks; everything after them, quoted blanks included, is secret.
        size_t cut = keywordEnd;
        for (size_t word = 1; word < from && cut < line.size(); ++word) {
            while (cut < line.size() && line[cut] == ' ') ++cut;
            while (cut < line.size() && line[cut] != ' ') ++cut;
        }
        size_t secret = cut;
        while (secret < line.size() && line[secret] == ' ') ++secret;
        out.assign(line.substr(0, secret));
        if (secret < line.size()) out += kMask;
    }
    maskPswd(out);
    return out;
}

}  // namespace

void maskTokens(std::vector<std::string>& tokens) {
    if (!tokens.empty()) {
        const size_t from = secretFrom(tokens[0]);
        if (from < tokens.size()) {
            tokens.resize(from + 1);
            tokens[from] = kMask;
        }
    }
    for (std::string& token : tokens) maskPswd(token);
}

std::string maskText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        out += maskLine(text.substr(pos, end - pos));
        while (end < text.size() && (text[end] == '\r' || text[end] == '\n')) out += text[end++];
        pos = end;
    }
    return out;
}

}  // namespace cvn::incall
