/*
 * Rewrites URLs and whole HTTP messages for logging, putting "***" where a secret would stand.
 * filterURL() hands its text straight to filterTarget(), which splits it into authority, path and
 * query and filters each. filterMessage() walks the lines, sends request targets and Location
 * values through the same function, masks secret headers by name and stops at the empty line. The
 * helpers append to a shared output string, so they must run in the order of the text.
 */
#include "HTTPLogFilter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace ASIO {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Matches a word anywhere in the name, ignoring case, so "access_token" is masked and so is a
// harmless "monkey", which holds "key".
bool isSecretName(std::string_view name) {
    static constexpr std::array<std::string_view, 9> kWords = {"token", "pass", "pwd",  "secret", "auth",
                                                               "key",   "sig",  "code", "session"};
    std::string l = lower(name);
    return std::any_of(kWords.begin(), kWords.end(),
                       [&](std::string_view w) { return l.find(w) != std::string::npos; });
}

bool isSecretHeader(std::string_view name) {
    std::string l = lower(name);
    // The cookie headers hold none of the words and are named one by one; "Authorization" is
    // caught through "auth".
    return l == "cookie" || l == "set-cookie" || isSecretName(l);
}

// A path with the segment after "/shared_configs/" masked: a shared configuration's token signs its holder in.
void filterPath(std::string_view path, std::string& out) {
    static constexpr std::string_view kPrefix = "/shared_configs/";
    size_t pos = 0;
    for (size_t at = path.find(kPrefix); at != std::string_view::npos; at = path.find(kPrefix, pos)) {
        const size_t segment = at + kPrefix.size();
        size_t end = path.find('/', segment);
        if (end == std::string_view::npos) end = path.size();
        out.append(path.substr(pos, segment - pos));
        if (end > segment) out += "***";
        // Going on at the slash itself, not after it, lets that slash begin another match of the
        // prefix.
        pos = end;
    }
    out.append(path.substr(pos));
}

// Masks the values of secret-looking parameters in "a=1&b=2".
void filterQuery(std::string_view query, std::string& out) {
    size_t pos = 0;
    // The "<=" gives an empty last pair its own pass; after "a=1&" pos equals the size, nothing is
    // added and the loop ends. "key=5&n=2" becomes "key=***&n=2".
    while (pos <= query.size()) {
        size_t end = query.find('&', pos);
        if (end == std::string_view::npos) end = query.size();
        std::string_view pair = query.substr(pos, end - pos);
        size_t eq = pair.find('=');
        if (eq != std::string_view::npos && isSecretName(pair.substr(0, eq))) {
            out.append(pair.substr(0, eq + 1));
            out += "***";
        } else {
            out.append(pair);
        }
        if (end < query.size()) out += '&';
        pos = end + 1;
    }
}

// A URL or a request target: user information and secret query values masked.
std::string filterTarget(std::string_view url) {
    std::string out;
    size_t scheme = url.find("://");
    size_t hostStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    size_t pathStart = url.find_first_of("/?#", hostStart);
    // With no scheme the text is a request target such as "/a?b=1": the authority stays empty and
    // everything is path and query.
    if (scheme == std::string_view::npos) pathStart = 0;
    if (pathStart == std::string_view::npos) pathStart = url.size();
    std::string_view authority = url.substr(hostStart, pathStart - hostStart);
    out.append(url.substr(0, hostStart));
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        out += "***";
        authority.remove_prefix(at);
    }
    out.append(authority);
    std::string_view rest = url.substr(pathStart);
    size_t q = rest.find('?');
    if (q == std::string_view::npos) {
        const size_t hash = rest.find('#');
        filterPath(rest.substr(0, hash), out);
        if (hash != std::string_view::npos) out.append(rest.substr(hash));
        return out;
    }
    size_t hash = rest.find('#', q);
    filterPath(rest.substr(0, q), out);
    out += '?';
    filterQuery(rest.substr(q + 1, hash == std::string_view::npos ? std::string_view::npos : hash - q - 1), out);
    if (hash != std::string_view::npos) out.append(rest.substr(hash));
    return out;
}

}  // namespace

std::string filterURL(const Utils::EString& url) { return filterTarget(url.view()); }

std::string filterMessage(const Utils::EString& message) {
    std::string_view text = message.view();
    std::string out;
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        // line keeps its line end and content drops it: tests use content, while output takes the
        // ending from line so that the log keeps the message's own line breaks.
        std::string_view line = text.substr(pos, next - pos);
        std::string_view content = line;
        while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.remove_suffix(1);
        pos = next;
        if (content.empty()) {
            out.append(line);
            if (pos < text.size()) out += "[" + std::to_string(text.size() - pos) + " bytes of body]";
            return out;
        }
        if (first) {
            // "METHOD target HTTP/1.1" or "HTTP/1.1 status reason".
            first = false;
            size_t s1 = content.find(' ');
            size_t s2 = s1 == std::string_view::npos ? s1 : content.find(' ', s1 + 1);
            // Only a request line has its second word filtered. In "GET /a?token=x HTTP/1.1" the
            // spaces at 3 and 14 enclose the target, and the rest is copied from the second space
            // on.
            if (s1 != std::string_view::npos && s2 != std::string_view::npos && content.substr(0, 5) != "HTTP/") {
                out.append(content.substr(0, s1 + 1));
                out += filterTarget(content.substr(s1 + 1, s2 - s1 - 1));
                out.append(line.substr(s2));
                continue;
            }
            out.append(line);
            continue;
        }
        size_t colon = content.find(':');
        std::string_view name = colon == std::string_view::npos ? content : content.substr(0, colon);
        if (colon != std::string_view::npos && isSecretHeader(name)) {
            out.append(name);
            out += ": ***";
            out.append(line.substr(content.size()));
        } else if (colon != std::string_view::npos && lower(name) == "location") {
            out.append(line.substr(0, colon + 1));
            std::string_view value = content.substr(colon + 1);
            size_t v = value.find_first_not_of(' ');
            out.append(value.substr(0, v == std::string_view::npos ? value.size() : v));
            if (v != std::string_view::npos) out += filterTarget(value.substr(v));
            out.append(line.substr(content.size()));
        } else {
            out.append(line);
        }
    }
    return out;
}

}  // namespace ASIO
