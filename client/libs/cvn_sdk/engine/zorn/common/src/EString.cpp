#include "cvn_common/Utils/EString.h"

#include <cstring>

namespace Utils {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isSpaceOrLineBreak(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

template <class T>
T parseDecimal(const char* p, uint32_t n) {
    T value = 0;
    for (uint32_t i = 0; i < n && isDigit(p[i]); ++i) value = value * 10 + T(p[i] - '0');
    return value;
}

template <class T>
T parseHexDigits(const char* p, uint32_t n) {
    T value = 0;
    for (uint32_t i = 0; i < n; ++i) {
        int digit = hexValue(p[i]);
        if (digit < 0) break;
        value = T(value << 4) | T(digit);
    }
    return value;
}

template <class T>
T uncheckedDecimal(const char* p, uint32_t n) {
    T value = 0;
    for (uint32_t i = 0; i < n; ++i) value = T(value * 10 + T(uint8_t(p[i])) - T('0'));
    return value;
}

}  // namespace

uint32_t EString::findChar(char c) const {
    if (!m_len) return npos;
    const void* hit = std::memchr(m_str, c, m_len);
    return hit ? uint32_t(static_cast<const char*>(hit) - m_str) : npos;
}

uint32_t EString::findChars(const char* set, uint32_t setLength) const {
    if (!setLength) setLength = uint32_t(std::strlen(set));
    for (uint32_t i = 0; i < m_len; ++i)
        if (std::memchr(set, m_str[i], setLength)) return i;
    return npos;
}

void EString::split(char separator, std::vector<EString>& out, bool skipEmpty, uint32_t maxParts) const {
    uint32_t start = 0;
    for (uint32_t i = 0; i < m_len; ++i) {
        if (m_str[i] != separator) continue;
        if (i > start || !skipEmpty) {
            out.emplace_back(m_str + start, i - start);
            if (maxParts >= 2 && --maxParts == 1) {
                if (i + 1 < m_len) out.emplace_back(m_str + i + 1, m_len - i - 1);
                return;
            }
        }
        start = i + 1;
    }
    if (start < m_len) out.emplace_back(m_str + start, m_len - start);
}

int32_t EString::parseInt() const {
    if (!m_len) return 0;
    bool negative = m_str[0] == '-';
    uint32_t offset = negative ? 1 : 0;
    uint32_t magnitude = parseDecimal<uint32_t>(m_str + offset, m_len - offset);
    return negative ? int32_t(0u - magnitude) : int32_t(magnitude);
}

uint32_t EString::toUnsigned() const { return uncheckedDecimal<uint32_t>(m_str, m_len); }
uint64_t EString::toU64() const { return uncheckedDecimal<uint64_t>(m_str, m_len); }
uint32_t EString::parseUnsigned() const { return parseDecimal<uint32_t>(m_str, m_len); }
uint64_t EString::parseU64() const { return parseDecimal<uint64_t>(m_str, m_len); }
uint32_t EString::parseHex() const { return parseHexDigits<uint32_t>(m_str, m_len); }
uint64_t EString::parseHex64() const { return parseHexDigits<uint64_t>(m_str, m_len); }

bool EString::startWith(const char* text) const {
    if (!m_len) return false;
    size_t n = std::strlen(text);
    return n <= m_len && std::memcmp(m_str, text, n) == 0;
}

bool EString::lcut(const char* prefix) {
    if (!startWith(prefix)) return false;
    uint32_t n = uint32_t(std::strlen(prefix));
    m_str += n;
    m_len -= n;
    return true;
}

bool EString::rcutFromChar(char c) {
    uint32_t pos = findChar(c);
    if (pos == npos) return false;
    m_len = pos;
    return true;
}

bool EString::rcut(const char* suffix, uint32_t suffixLength) {
    if (suffixLength > m_len || std::memcmp(m_str + m_len - suffixLength, suffix, suffixLength) != 0) return false;
    m_len -= suffixLength;
    return true;
}

bool EString::have(const char* text, int length) const {
    size_t n = length < 0 ? std::strlen(text) : size_t(length);
    if (n == 0) return true;
    return m_len && memmem(m_str, m_len, text, n) != nullptr;
}

EString EString::subStrAfterLR(const char* text, int length) const {
    size_t n = length < 0 ? std::strlen(text) : size_t(length);
    if (m_len < 1) return {};
    // Searching all but the last byte finds only occurrences that are followed by at least one byte.
    const void* hit = memmem(m_str, m_len - 1, text, n);
    if (!hit) return {};
    const char* after = static_cast<const char*>(hit) + n;
    return EString(after, uint32_t(m_str + m_len - after));
}

EString EString::subStrAfterLR(char c) const {
    uint32_t pos = findChar(c);
    if (pos == npos) return {};
    return EString(m_str + pos + 1, m_len - pos - 1);
}

EString EString::subStrBeforeLR(char c) const {
    uint32_t pos = findChar(c);
    if (pos == npos || pos == 0) return {};
    return EString(m_str, pos);
}

EString& EString::ltrim() {
    while (m_len && isSpaceOrLineBreak(*m_str)) {
        ++m_str;
        --m_len;
    }
    return *this;
}

EString& EString::rtrim() {
    while (m_len && isSpaceOrLineBreak(m_str[m_len - 1])) --m_len;
    return *this;
}

EString EString::fileNameFromPath() const {
    if (!m_len) return *this;
    char last = m_str[m_len - 1];
    if (last == '/' || last == '\\') return *this;
    for (uint32_t i = m_len; i > 0; --i)
        if (m_str[i - 1] == '/' || m_str[i - 1] == '\\') return EString(m_str + i, m_len - i);
    return *this;
}

uint64_t EString::phoneNumber2U64() const {
    uint64_t value = 0;
    for (uint32_t i = 0; i < m_len; ++i)
        if (isDigit(m_str[i])) value = value * 10 + uint64_t(m_str[i] - '0');
    return value;
}

uint32_t ChrIterator::lcutU32() {
    uint32_t value = 0;
    while (m_cur < m_end && isDigit(*m_cur)) value = value * 10 + uint32_t(*m_cur++ - '0');
    return value;
}

uint32_t ChrIterator::lcutHex32() {
    uint32_t value = 0;
    for (int digit; m_cur < m_end && (digit = hexValue(*m_cur)) >= 0; ++m_cur) value = (value << 4) | uint32_t(digit);
    return value;
}

void UInt2Str::setNumber(uint64_t value) {
    char* end = m_digits + sizeof(m_digits) - 1;
    char* p = end;
    *p = '\0';
    do {
        *--p = char('0' + value % 10);
        value /= 10;
    } while (value);
    m_str = EString(p, uint32_t(end - p));
}

const ConstString ZeroString("");

LbLParser::~LbLParser() = default;

void LbLParser::loadData(const char* data, uint32_t count) {
    uint32_t start = 0;
    for (uint32_t i = 0; i < count; ++i) {
        char c = data[i];
        if (c != '\r' && c != '\n') continue;
        addLine(EString(data + start, i - start));
        char other = c == '\r' ? '\n' : '\r';
        if (i + 1 < count && data[i + 1] == other) ++i;
        start = i + 1;
    }
    if (start < count) addLine(EString(data + start, count - start));
}

}  // namespace Utils
