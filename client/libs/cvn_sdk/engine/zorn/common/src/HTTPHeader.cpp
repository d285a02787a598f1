#include "cvn_common/Protocols/HTTP/Header.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Logger.h"

#include <string>
#include <vector>

namespace Protocols::HTTP {
namespace {

bool isLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }

uint8_t otherLineEnd(uint8_t c) { return c == '\r' ? '\n' : '\r'; }

bool isDecimal(const Utils::EString& s) {
    if (s.empty()) return false;
    for (uint32_t i = 0; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Rejects what does not fit instead of wrapping, so a huge announced length never turns into a small one.
bool parseDecimalChecked(const Utils::EString& s, uint64_t limit, uint64_t& value) {
    if (!isDecimal(s)) return false;
    value = 0;
    for (uint32_t i = 0; i < s.size(); ++i) {
        const uint64_t digit = uint64_t(s[i] - '0');
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

bool sameText(const Utils::EString& s, const char* text) { return s == Utils::EString(text); }

}  // namespace

Header::Header() = default;

Header::~Header() = default;

void Header::addLine(const Utils::EString& line) {
    if (m_firstLinePending) {
        m_firstLinePending = false;
        applyFirstLine(line);
        return;
    }
    Utils::EString name = line.subStrBeforeLR(':');
    Utils::EString value = line.subStrAfterLR(':');
    if (name.isNull() || value.empty()) return;
    name.ltrim().rtrim();
    value.ltrim().rtrim();
    addParam(name, value);
}

void Header::addParam(const Utils::EString&, const Utils::EString&) {}

void Header::reset() { m_firstLinePending = true; }

unsigned Header::getHeaderSize(const void* data, unsigned len) {
    const auto* p = static_cast<const uint8_t*>(data);
    unsigned pos = 0;
    while (pos < len) {
        if (!isLineEnd(p[pos])) {
            ++pos;
            continue;
        }
        // A line end; one more byte decides whether it is one or two characters long.
        const uint8_t first = p[pos];
        if (pos + 1 >= len) return 0;
        unsigned next = pos + 1;
        const bool pair = p[next] == otherLineEnd(first);
        if (pair) ++next;
        if (next >= len) return 0;
        if (!isLineEnd(p[next])) {
            pos = next;
            continue;
        }
        // The empty line's own line end.
        const uint8_t emptyFirst = p[next];
        if (next + 1 < len) return p[next + 1] == otherLineEnd(emptyFirst) ? next + 2 : next + 1;
        // Data ends after its first character. A peer that ended the previous line with the same pair sends the
        // second character too: wait for it, so it does not end up in front of the body. A peer using single
        // characters is done.
        return pair && emptyFirst == first ? 0 : next + 1;
    }
    return 0;
}

void Request::applyFirstLine(const Utils::EString& line) {
    std::vector<Utils::EString> parts;
    line.split(' ', parts, true, 3);
    if (parts.size() != 3) Exception::raise("Bad first line '" + line.toString() + "' in HTTP request");
    const Utils::EString& method = parts[0];
    if (sameText(method, "GET"))
        m_requestType = GET;
    else if (sameText(method, "POST"))
        m_requestType = POST;
    else if (sameText(method, "DELETE"))
        m_requestType = DELETE;
    else
        Exception::raise("Bad method '" + method.toString() + "' in initial line '" + line.toString() + "'");
    m_target = parts[1];
    LOGF(Log::DBG, "Requested Location: %.*s", int(m_target.size()), m_target.data());
}

void Request::addParam(const Utils::EString& name, const Utils::EString& value) {
    if (sameText(name, "Content-Length")) {
        uint64_t length = 0;
        if (!parseDecimalChecked(value, UINT64_MAX, length))
            Exception::raise("Bad Content-Length '" + value.toString() + "' in HTTP request");
        if (m_hasContentLength && length != m_contentLength)
            Exception::raise("Conflicting Content-Length '" + value.toString() + "' in HTTP request");
        m_contentLength = length;
        m_hasContentLength = true;
    } else if (sameText(name, "Content-Type")) {
        m_contentType = value;
    }
}

void Request::reset() {
    Header::reset();
    m_requestType = static_cast<RequestType>(0);
    m_target = Utils::EString();
    m_contentLength = 0;
    m_hasContentLength = false;
    m_contentType = Utils::EString();
}

void Response::applyFirstLine(const Utils::EString& line) {
    std::vector<Utils::EString> parts;
    line.split(' ', parts, true, 3);
    uint64_t status = 0;
    if (parts.size() < 2 || !parseDecimalChecked(parts[1], 999, status))
        Exception::raise("Bad first line '" + line.toString() + "' in HTTP response");
    m_statusCode = unsigned(status);
    m_reasonText = parts.size() > 2 ? parts[2] : Utils::EString();
}

void Response::reset() {
    Header::reset();
    m_statusCode = 0;
    m_reasonText = Utils::EString();
}

}  // namespace Protocols::HTTP
