#include "cvn_common/Protocols/HTTP/ParamBuilder.h"

#include <cstring>

namespace Protocols::HTTP {
namespace {

// Decided by byte value alone, so the result never depends on the process locale.
bool isKept(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!':
        case '$':
        case '(':
        case ')':
        case '*':
        case ',':
        case '-':
        case '.':
        case '/':
        case '_':
            return true;
        default:
            return false;
    }
}

void appendEscaped(std::string& out, const char* text, size_t length) {
    static const char kHex[] = "0123456789ABCDEF";
    out.reserve(out.size() + length);
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isKept(c)) {
            out += char(c);
            continue;
        }
        const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 0x0F]};
        out.append(escaped, 3);
    }
}

}  // namespace

void appendEscapedString(std::string& out, const char* text) {
    if (text) appendEscaped(out, text, std::strlen(text));
}

void appendEscapedString(std::string& out, const Utils::EString& text) {
    if (!text.empty()) appendEscaped(out, text.data(), text.size());
}

void appendPath(std::string& url, const Utils::EString& segment) {
    if (segment.empty()) return;
    const bool segmentHasSlash = segment[0] == '/';
    if (!url.empty() && url.back() == '/') {
        url.append(segment.data() + (segmentHasSlash ? 1 : 0), segment.size() - (segmentHasSlash ? 1 : 0));
        return;
    }
    if (!segmentHasSlash) url += '/';
    url.append(segment.data(), segment.size());
}

ParamBuilder::ParamBuilder(char separator) : m_separator(separator) {}

ParamBuilder::ParamBuilder(std::string text, char separator, bool hasParameters)
    : m_text(std::move(text)), m_hasParameters(hasParameters), m_separator(separator) {}

void ParamBuilder::addParameter(const char* name, const char* value) {
    if (m_hasParameters) {
        m_text += '&';
    } else {
        m_hasParameters = true;
        if (m_separator) m_text += m_separator;
    }
    appendEscapedString(m_text, name);
    if (!value) return;
    m_text += '=';
    appendEscapedString(m_text, value);
}

URLBuilder::URLBuilder(const std::string& base) : ParamBuilder(base, '?', base.find('?') != std::string::npos) {}

}  // namespace Protocols::HTTP
