#include "cvn_common/JSON/SimpleParser.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Utils/UTF8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstring>

namespace JSON {

namespace {

enum CharClass : uint8_t {
    kBlank = 1,
    kWordStart = 2,
    kWord = 4,
    kNumberStart = 8,
    kStringStop = 16,
};

constexpr std::array<uint8_t, 256> makeClasses() {
    std::array<uint8_t, 256> t{};
    t['\t'] = t['\n'] = t['\r'] = t[' '] = kBlank;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = kWordStart | kWord;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = kWordStart | kWord;
    t['_'] = kWordStart | kWord;
    for (int c = '0'; c <= '9'; ++c) t[c] = kWord | kNumberStart;
    t['-'] = kNumberStart;
    t['"'] = t['\\'] = kStringStop;
    return t;
}

constexpr std::array<uint8_t, 256> kClasses = makeClasses();

inline bool is(char c, uint8_t cls) { return (kClasses[static_cast<unsigned char>(c)] & cls) != 0; }

// Bit i of the stops set: p[i] is '"' or '\\'; of the quotes: p[i] is '"'. For the 64 bytes from p on.
inline uint64_t stopsIn64(const char* p, uint64_t& quotesOut) {
#if defined(__SSE2__)
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i backslashes = _mm_set1_epi8('\\');
    uint64_t stops = 0;
    uint64_t quoteBits = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i quoteHits = _mm_cmpeq_epi8(bytes, quotes);
        const __m128i hits = _mm_or_si128(quoteHits, _mm_cmpeq_epi8(bytes, backslashes));
        stops |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hits))) << (16 * i);
        quoteBits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(quoteHits))) << (16 * i);
    }
    quotesOut = quoteBits;
    return stops;
#else
    uint64_t stops = 0;
    uint64_t quoteBits = 0;
    for (int i = 0; i < 64; ++i) {
        stops |= static_cast<uint64_t>(is(p[i], kStringStop)) << i;
        quoteBits |= static_cast<uint64_t>(p[i] == '"') << i;
    }
    quotesOut = quoteBits;
    return stops;
#endif
}

inline int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

SimpleParser::SimpleParser(Listener* listener, const Utils::EString* rootKey) : Parser(listener, rootKey) {}

bool SimpleParser::parse(const Utils::EString& text) {
    m_begin = text.data();
    m_length = text.size();
    m_end = m_begin + m_length;
    m_window = m_begin;
    m_stops = 0;
    m_quotes = 0;

    const char* p = skipBlanks(m_begin);
    if (p == m_end) return false;
    const char c = *p++;
    if (c == '{')
        p = parseObject(p, 1);
    else if (c == '[')
        p = parseArray(p, 1);
    else
        badChar(p);

    p = skipBlanks(p);
    if (p != m_end) badChar(p + 1);
    if (hasListeners()) Exception::raise("Listeners remain after JSON was parsed");
    return true;
}

// The opening brace has been read; the object's listener is already on the stack.
const char* SimpleParser::parseObject(const char* p, uint32_t depth) {
    p = skipBlanks(p);
    char c = nextChar(p);
    if (c == '}') {
        onEntryClosed();
        return p;
    }
    for (;;) {
        if (c == '"')
            p = readString(p, m_name);
        else if (is(c, kWordStart))
            p = readWord(p, m_name);
        else
            badChar(p);
        p = skipBlanks(p);
        if (nextChar(p) != ':') badChar(p, ':');
        p = skipBlanks(p);
        c = nextChar(p);
        p = parseValue(p, c, false, depth);
        p = skipBlanks(p);
        c = nextChar(p);
        if (c == '}') {
            onEntryClosed();
            return p;
        }
        if (c != ',') badChar(p);
        p = skipBlanks(p);
        c = nextChar(p);
    }
}

const char* SimpleParser::parseArray(const char* p, uint32_t depth) {
    p = skipBlanks(p);
    char c = nextChar(p);
    if (c == ']') {
        onEntryClosed();
        return p;
    }
    for (;;) {
        p = parseValue(p, c, true, depth);
        p = skipBlanks(p);
        c = nextChar(p);
        if (c == ']') {
            onEntryClosed();
            return p;
        }
        if (c != ',') badChar(p);
        p = skipBlanks(p);
        c = nextChar(p);
    }
}

// c is the value's first character, already read; depth is that of the container holding the value.
inline const char* SimpleParser::parseValue(const char* p, char c, bool noKey, uint32_t depth) {
    switch (c) {
        case '"':
            p = readString(p, m_value);
            onValue(ET_STRING, noKey);
            return p;
        case '{':
            if (depth >= kMaxDepth) tooDeep(p);
            onObject(noKey);
            return parseObject(p, depth + 1);
        case '[':
            if (depth >= kMaxDepth) tooDeep(p);
            onArray(noKey);
            return parseArray(p, depth + 1);
        default:
            break;
    }
    if (is(c, kNumberStart)) {
        // Digits and dots only: exponents are not part of a number and fail at their letter. Compares, not the
        // table, for the same reason as in skipBlanks.
        const char* start = p - 1;
        while (p < m_end && (static_cast<unsigned char>(*p - '0') < 10 || *p == '.')) ++p;
        requireMore(p);
        m_value.setView(start, static_cast<uint32_t>(p - start));
        onValue(ET_NUMBER, noKey);
        return p;
    }
    if (is(c, kWordStart)) {
        p = readWord(p, m_value);
        requireMore(p);
        onValue(detectEntryType(), noKey);
        return p;
    }
    badChar(p);
}

inline const char* SimpleParser::readString(const char* p, StrBuf& buf) {
    // Within the window the stop's kind is a bit of the mask: no load of the stop's byte to wait for.
    const uint64_t offset = static_cast<uint64_t>(p - m_window);
    if (offset < 64) {
        if (const uint64_t ahead = m_stops >> offset) {
            const unsigned length = static_cast<unsigned>(__builtin_ctzll(ahead));
            if ((m_quotes >> offset >> length) & 1) {
                buf.setView(p, length);
                return p + length + 1;
            }
            return readEscapedString(buf, p, p + length);
        }
    }
    const char* stop = moveWindow(p);
    if (stop == m_end) incomplete();
    if (*stop == '\\') return readEscapedString(buf, p, stop);
    buf.setView(p, static_cast<uint32_t>(stop - p));
    return stop + 1;
}

// p is at the first backslash of the string that began at start.
const char* SimpleParser::readEscapedString(StrBuf& buf, const char* start, const char* p) {
    std::string& out = buf.storage;
    out.assign(start, static_cast<size_t>(p - start));
    for (;;) {
        char c = nextChar(p);
        if (c == '"') break;
        if (c != '\\') {
            const char* run = p - 1;
            p = findStop(p);
            out.append(run, static_cast<size_t>(p - run));
            continue;
        }
        c = nextChar(p);
        switch (c) {
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                uint32_t code = readHex4(p);
                // Only a high surrogate followed by a low one makes a character; anything else would
                // silently turn into an unrelated character.
                if (code >= 0xDC00 && code <= 0xDFFF) badChar(p);
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (nextChar(p) != '\\') badChar(p, '\\');
                    if (nextChar(p) != 'u') badChar(p, 'u');
                    const uint32_t low = readHex4(p);
                    if (low < 0xDC00 || low > 0xDFFF) badChar(p);
                    code = (((code << 10) & 0xFFC00) | (low & 0x3FF)) + 0x10000;
                }
                Utils::utf8_addUnicodeChar(out, code);
                break;
            }
            default:
                out.push_back(c);
                break;
        }
    }
    buf.useStorage();
    return p;
}

uint32_t SimpleParser::readHex4(const char*& p) {
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(nextChar(p));
        if (digit < 0) badChar(p);
        code = (code << 4) | static_cast<uint32_t>(digit);
    }
    return code;
}

inline const char* SimpleParser::readWord(const char* p, StrBuf& buf) {
    const char* start = p - 1;
    while (p < m_end && is(*p, kWord)) ++p;
    buf.setView(start, static_cast<uint32_t>(p - start));
    return p;
}

// The next string stop is found in the window when it lies there, which takes a few operations on the one chain
// of dependencies the reader has (each token starts where the one before ended); else the window moves on.
inline const char* SimpleParser::findStop(const char* p) {
    const uint64_t offset = static_cast<uint64_t>(p - m_window);
    if (offset < 64) {
        if (const uint64_t ahead = m_stops >> offset) return p + __builtin_ctzll(ahead);
    }
    return moveWindow(p);
}

const char* SimpleParser::moveWindow(const char* p) {
    for (;;) {
        const size_t left = static_cast<size_t>(m_end - p);
        m_window = p;
        if (left >= 64) {
            m_stops = stopsIn64(p, m_quotes);
        } else {
            // The bytes past the end read as zero, which is no stop.
            char tail[64] = {};
            std::memcpy(tail, p, left);
            m_stops = stopsIn64(tail, m_quotes);
        }
        if (m_stops) return p + __builtin_ctzll(m_stops);
        if (left <= 64) return m_end;
        p += 64;
    }
}

// Blanks all sort at or below ' ': the compare settles most characters without the table's load, which would
// lengthen the chain every token waits on.
inline const char* SimpleParser::skipBlanks(const char* p) const {
    while (p < m_end && static_cast<unsigned char>(*p) <= ' ' && is(*p, kBlank)) ++p;
    return p;
}

inline char SimpleParser::nextChar(const char*& p) const {
    if (p == m_end) incomplete();
    return *p++;
}

inline void SimpleParser::requireMore(const char* p) const {
    if (p == m_end) incomplete();
}

// The bad character is the last one read; the excerpt is up to 10 characters ending with it and up to 6 more.
void SimpleParser::badChar(const char* at, char expected) const {
    const uint32_t pos = static_cast<uint32_t>(at - m_begin);
    const char* from = pos > 10 ? at - 10 : m_begin;
    const char* to = m_end - at > 6 ? at + 6 : m_end;
    const int length = static_cast<int>(to - from);
    if (expected)
        Exception::raisef("JSON error: bad char '%c' at pos %u [%.*s], expected '%c'", at[-1], pos, length, from,
                          expected);
    Exception::raisef("JSON error: bad char '%c' at pos %u [%.*s]", at[-1], pos, length, from);
}

void SimpleParser::incomplete() const {
    const uint32_t length = m_length > 16 ? 16 : m_length;
    Exception::raisef("JSON error: incomplete document, more chars required at position %u [%.*s]", m_length,
                      static_cast<int>(length), m_end - length);
}

// Reported at the bracket that opens one level too many.
void SimpleParser::tooDeep(const char* at) const {
    const uint32_t pos = static_cast<uint32_t>(at - m_begin);
    const char* from = pos > 10 ? at - 10 : m_begin;
    const char* to = m_end - at > 6 ? at + 6 : m_end;
    Exception::raisef("JSON error: nesting deeper than %u levels at pos %u [%.*s]", kMaxDepth, pos,
                      static_cast<int>(to - from), from);
}

}  // namespace JSON
