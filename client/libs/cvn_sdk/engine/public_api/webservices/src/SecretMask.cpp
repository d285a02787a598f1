#include "cvn_webservices/rz/SecretMask.h"

#include <array>

namespace rz {

namespace {

// The invitation template carries the meeting's access details, so its texts count as secrets too.
constexpr std::array<std::string_view, 13> kSecretNames{
    "access_token",  "ws_access_token", "refresh_token",      "password",          "code",
    "client_secret", "access_code",     "ws_token",           "resource_password", "subscriber_pin",
    "proxy_pass",    "email_template",  "email_template_html"};

bool isSecretName(std::string_view name) {
    for (std::string_view secret : kSecretNames)
        if (name == secret) return true;
    return false;
}

// Path segments that are themselves credentials: a shared configuration's token signs its holder in.
constexpr std::array<std::string_view, 1> kSecretPathPrefixes{"/shared_configs/"};

// The segment after a secret path prefix, up to the next "/", query, fragment, blank, quote or escape.
std::string maskPathSegments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        size_t found = std::string_view::npos;
        size_t prefixSize = 0;
        for (std::string_view prefix : kSecretPathPrefixes) {
            const size_t at = text.find(prefix, pos);
            if (at < found) {
                found = at;
                prefixSize = prefix.size();
            }
        }
        if (found == std::string_view::npos) break;
        const size_t segment = found + prefixSize;
        size_t end = text.find_first_of("/?#&= \t\r\n\"\\", segment);
        if (end == std::string_view::npos) end = text.size();
        out.append(text.substr(pos, segment - pos));
        if (end > segment) out.append("***");
        pos = end;
    }
    out.append(text.substr(pos));
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// "name=value" pairs after "?", "&" or the start of the text: a secret value runs to the next "&", "#" or blank.
std::string maskPairs(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nameEnd = text.find_first_of("=&?# ", pos);
        if (nameEnd == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        const bool pairStart = pos == 0 || text[pos - 1] == '?' || text[pos - 1] == '&';
        out.append(text.substr(pos, nameEnd + 1 - pos));
        if (text[nameEnd] == '=' && pairStart && isSecretName(text.substr(pos, nameEnd - pos))) {
            size_t valueEnd = text.find_first_of("&# \r\n", nameEnd + 1);
            if (valueEnd == std::string_view::npos) valueEnd = text.size();
            out.append("***");
            pos = valueEnd;
            continue;
        }
        pos = nameEnd + 1;
    }
    return out;
}

// Skips a JSON string starting at its opening quote; returns the position after the closing quote (or the end).
size_t skipJsonString(std::string_view text, size_t open) {
    for (size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
            continue;
        }
        if (text[i] == '"') return i + 1;
    }
    return text.size();
}

// JSON members "name": value whose name is a secret: a string value keeps its quotes, any other value is masked
// up to the next ",", "}" or "]".
std::string maskJson(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('"', pos);
        if (open == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        const size_t close = skipJsonString(text, open);
        out.append(text.substr(pos, close - pos));
        pos = close;
        if (close - open < 2 || !isSecretName(text.substr(open + 1, close - open - 2))) continue;
        size_t colon = pos;
        while (colon < text.size() && isSpace(text[colon])) ++colon;
        if (colon >= text.size() || text[colon] != ':') continue;
        size_t value = colon + 1;
        while (value < text.size() && isSpace(text[value])) ++value;
        out.append(text.substr(pos, value - pos));
        if (value < text.size() && text[value] == '"') {
            out.append("\"***\"");
            pos = skipJsonString(text, value);
        } else {
            size_t end = text.find_first_of(",}]", value);
            if (end == std::string_view::npos) end = text.size();
            out.append("***");
            pos = end;
        }
    }
    return out;
}

}  // namespace

std::string maskSecrets(std::string_view text) { return maskJson(maskPairs(maskPathSegments(text))); }

}  // namespace rz
