#include "cvn_common/Protocols/HTTP/URL.h"

#include "cvn_common/Exception.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace Protocols::HTTP {
namespace {

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool equalsNoCase(const Utils::EString& s, const char* word) {
    uint32_t i = 0;
    for (; i < s.size() && word[i]; ++i)
        if (asciiUpper(s[i]) != word[i]) return false;
    return i == s.size() && !word[i];
}

// A named port must be something a connection can use: decimal, 1 to 65535.
bool isValidPort(const Utils::EString& port) {
    unsigned value = 0;
    for (uint32_t i = 0; i < port.size(); ++i) {
        if (port[i] < '0' || port[i] > '9') return false;
        value = value * 10 + unsigned(port[i] - '0');
        if (value > 65535) return false;
    }
    return value != 0;
}

// The parts of a URI reference (RFC 3986 appendix B); a part that is absent is not "defined".
struct Reference {
    std::string scheme, authority, path, query, fragment;
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

Reference splitReference(const std::string& text) {
    Reference r;
    size_t pos = 0;
    size_t colon = text.find_first_of(":/?#");
    if (colon != std::string::npos && colon > 0 && text[colon] == ':') {
        r.hasScheme = true;
        r.scheme = text.substr(0, colon);
        pos = colon + 1;
    }
    if (text.compare(pos, 2, "//") == 0) {
        size_t end = text.find_first_of("/?#", pos + 2);
        if (end == std::string::npos) end = text.size();
        r.hasAuthority = true;
        r.authority = text.substr(pos + 2, end - pos - 2);
        pos = end;
    }
    size_t pathEnd = text.find_first_of("?#", pos);
    if (pathEnd == std::string::npos) pathEnd = text.size();
    r.path = text.substr(pos, pathEnd - pos);
    pos = pathEnd;
    if (pos < text.size() && text[pos] == '?') {
        size_t end = text.find('#', pos);
        if (end == std::string::npos) end = text.size();
        r.hasQuery = true;
        r.query = text.substr(pos + 1, end - pos - 1);
        pos = end;
    }
    if (pos < text.size()) {
        r.hasFragment = true;
        r.fragment = text.substr(pos + 1);
    }
    return r;
}

// RFC 3986 section 5.2.4; one pass over the input, so linear in its length.
std::string removeDotSegments(const std::string& path) {
    std::string out;
    size_t i = 0;
    const size_t n = path.size();
    auto startsWith = [&](const char* prefix) { return path.compare(i, std::strlen(prefix), prefix) == 0; };
    auto isRest = [&](const char* whole) { return path.compare(i, std::string::npos, whole) == 0; };
    auto dropLastSegment = [&] {
        size_t slash = out.rfind('/');
        out.resize(slash == std::string::npos ? 0 : slash);
    };
    while (i < n) {
        if (startsWith("../")) {
            i += 3;
        } else if (startsWith("./")) {
            i += 2;
        } else if (startsWith("/./")) {
            i += 2;
        } else if (isRest("/.")) {
            out += '/';
            i = n;
        } else if (startsWith("/../")) {
            i += 3;
            dropLastSegment();
        } else if (isRest("/..")) {
            dropLastSegment();
            out += '/';
            i = n;
        } else if (isRest(".") || isRest("..")) {
            i = n;
        } else {
            size_t end = path.find('/', i + 1);
            if (end == std::string::npos) end = n;
            out.append(path, i, end - i);
            i = end;
        }
    }
    return out;
}

}  // namespace

std::string resolveReference(const URL& base, const std::string& reference) {
    const Reference r = splitReference(reference);
    Reference t;
    if (r.hasScheme) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        t.hasScheme = true;
        t.scheme = base.getScheme().toString();
        t.hasFragment = r.hasFragment;
        t.fragment = r.fragment;
        if (r.hasAuthority) {
            t.hasAuthority = true;
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.hasQuery = r.hasQuery;
            t.query = r.query;
        } else {
            t.hasAuthority = true;
            base.generateHostValue(t.authority);
            // The base's path slice holds its query (and any fragment) too.
            const std::string basePath = base.getPath().toString();
            Reference b;
            const size_t pathEnd = std::min(basePath.find_first_of("?#"), basePath.size());
            b.path = basePath.substr(0, pathEnd);
            if (pathEnd < basePath.size() && basePath[pathEnd] == '?') {
                b.hasQuery = true;
                b.query = basePath.substr(pathEnd + 1, basePath.find('#', pathEnd) - pathEnd - 1);
            }
            if (r.path.empty()) {
                t.path = b.path;
                t.hasQuery = r.hasQuery || b.hasQuery;
                t.query = r.hasQuery ? r.query : b.query;
            } else {
                if (r.path[0] == '/') {
                    t.path = removeDotSegments(r.path);
                } else if (b.path.empty()) {
                    t.path = removeDotSegments("/" + r.path);
                } else {
                    size_t slash = b.path.rfind('/');
                    t.path = removeDotSegments(b.path.substr(0, slash + 1) + r.path);
                }
                t.hasQuery = r.hasQuery;
                t.query = r.query;
            }
        }
    }
    // An http path is never empty: "/" keeps a query out of the host.
    if (t.hasAuthority && t.path.empty() && t.hasQuery) t.path = "/";
    std::string out = t.scheme + ":";
    if (t.hasAuthority) out += "//" + t.authority;
    out += t.path;
    if (t.hasQuery) out += "?" + t.query;
    if (t.hasFragment) out += "#" + t.fragment;
    return out;
}

URL::URL(const std::string& text) : m_text(text) { parse(); }

URL::URL(const URL& other) : m_text(other.m_text) { parse(); }

URL& URL::operator=(const URL& other) {
    if (this != &other) {
        m_text = other.m_text;
        parse();
    }
    return *this;
}

URL::~URL() = default;

void URL::parse() {
    m_textSlice = Utils::EString(m_text);
    const char* s = m_text.data();
    const uint32_t n = m_textSlice.size();
    m_scheme = m_host = m_port = m_path = Utils::EString();

    uint32_t colon = m_textSlice.findChar(':');
    if (colon == Utils::EString::npos || colon == 0 || colon + 1 >= n || colon + 3 > n || s[colon + 1] != '/' ||
        s[colon + 2] != '/')
        Exception::raisef("Malformed URL '%s'", m_text.c_str());
    m_scheme = Utils::EString(s, colon);

    const uint32_t hostStart = colon + 3;
    const Utils::EString rest(s + hostStart, n - hostStart);
    const uint32_t hostEnd = rest.findChars(":/", 2);
    if (hostEnd == Utils::EString::npos) {
        m_host = rest;
        return;
    }
    m_host = Utils::EString(rest.data(), hostEnd);
    if (rest[hostEnd] == '/') {
        m_path = Utils::EString(rest.data() + hostEnd, rest.size() - hostEnd);
        return;
    }
    const Utils::EString afterColon(rest.data() + hostEnd + 1, rest.size() - hostEnd - 1);
    const uint32_t slash = afterColon.findChar('/');
    if (slash == Utils::EString::npos) {
        m_port = afterColon;
    } else {
        m_port = Utils::EString(afterColon.data(), slash);
        m_path = Utils::EString(afterColon.data() + slash, afterColon.size() - slash);
    }
    if (!m_port.empty() && !isValidPort(m_port)) Exception::raisef("Malformed URL '%s'", m_text.c_str());
}

void URL::getRequestPrefix(RequestType type, std::string& out) {
    switch (type) {
        case GET:
            out = "GET ";
            break;
        case POST:
            out = "POST ";
            break;
        case HEAD:
            out = "HEAD ";
            break;
        case PUT:
            out = "PUT ";
            break;
        case DELETE:
            out = "DELETE ";
            break;
        case CONNECT:
            out = "CONNECT ";
            break;
        case OPTIONS:
            out = "OPTIONS ";
            break;
        case TRACE:
            out = "TRACE ";
            break;
        case PATCH:
            out = "PATCH ";
            break;
        default:
            out = "UNKNOWN ";
            break;
    }
}

void URL::generateRequestLine(RequestType type, std::string& out) const {
    getRequestPrefix(type, out);
    if (m_path.empty())
        out += '/';
    else
        out.append(m_path.data(), m_path.size());
    out += " HTTP/1.1\r\n";
}

void URL::generateHostValue(std::string& out) const {
    out.append(m_host.data(), m_host.size());
    if (m_port.empty()) return;
    out += ':';
    out.append(m_port.data(), m_port.size());
}

void URL::generateHostLine(std::string& out) const {
    out += "Host: ";
    generateHostValue(out);
    out += "\r\n";
}

unsigned URL::connectPort() const {
    if (!m_port.empty()) return m_port.parseUnsigned();
    return equalsNoCase(m_scheme, "HTTPS") || equalsNoCase(m_scheme, "WSS") ? 443 : 80;
}

std::string urlHost(const std::string& url) {
    auto startsWithNoCase = [&](const char* prefix) {
        const size_t n = std::strlen(prefix);
        if (url.size() < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    if (!startsWithNoCase("http://") && !startsWithNoCase("https://")) return {};
    const size_t start = url.find("://") + 3;
    const size_t end = url.find_first_of("/?#", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (char& c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') return {};
        c = static_cast<char>(std::tolower(u));
    }
    return host;
}

}  // namespace Protocols::HTTP
