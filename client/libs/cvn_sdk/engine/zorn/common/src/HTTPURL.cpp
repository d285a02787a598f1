#include "cvn_common/Protocols/HTTP/URL.h"

#include "cvn_common/Exception.h"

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

}  // namespace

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

}  // namespace Protocols::HTTP
