#include "cvn_libucc/UCC/URLParser.h"

#include <array>
#include <cstring>
#include <string_view>

namespace UCC {
namespace {

// A link needs more than this many bytes left.
constexpr uint32_t kShortest = 8;

// Looked up once per byte of every text sent or edited: a table costs one load where a switch costs a chain of
// compares.
constexpr std::array<bool, 256> kSeparators = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("\t\n\r !\"'(,.:?[{")) table[uint8_t(c)] = true;
    return table;
}();

bool isSeparator(uint8_t c) { return kSeparators[c]; }

bool isLinkTerminator(uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

uint8_t closingFor(uint8_t previous) {
    switch (previous) {
        case '"':
            return '"';
        case '\'':
            return '\'';
        case '(':
            return ')';
        case '[':
            return ']';
        case '{':
            return '}';
        default:
            return 0;
    }
}

uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : c; }

uint32_t remaining(const char* from, const char* end) { return uint32_t(end - from); }

constexpr uint64_t kOnes = 0x0101010101010101ull;

bool hasByte(uint64_t bytes, uint8_t c) {
    const uint64_t x = bytes ^ (kOnes * c);
    return ((x - kOnes) & ~x & (kOnes * 0x80)) != 0;
}

// Whether one of the eight bytes at p is a link's first letter ('h' or 'w', either case): most of a text is ruled
// out eight bytes at a time instead of one.
bool mayStartLink(const char* p) {
    uint64_t bytes = 0;
    std::memcpy(&bytes, p, sizeof bytes);
    bytes |= kOnes * 0x20;
    return hasByte(bytes, 'h') || hasByte(bytes, 'w');
}

}  // namespace

bool URLParser::isURLAt(const char* at) const {
    const auto* p = reinterpret_cast<const uint8_t*>(at);
    const uint32_t left = remaining(at, m_end);
    if (left >= 4 && lower(p[0]) == 'w' && lower(p[1]) == 'w' && lower(p[2]) == 'w' && p[3] == '.') return true;
    if (left < 7 || lower(p[0]) != 'h' || lower(p[1]) != 't' || lower(p[2]) != 't' || lower(p[3]) != 'p') return false;
    if (p[4] == ':') return p[5] == '/' && p[6] == '/';
    return left >= 8 && lower(p[4]) == 's' && p[5] == ':' && p[6] == '/' && p[7] == '/';
}

// A link starts right after a separator and needs more than kShortest bytes.
const char* URLParser::findLink(const char* from) const {
    if (remaining(from, m_end) <= kShortest) return m_end;
    const char* last = m_end - kShortest;
    for (const char* p = from; p < last;) {
        const bool whole = remaining(p, last) >= 8;
        if (whole && !mayStartLink(p)) {
            p += 8;
            continue;
        }
        for (const char* stop = whole ? p + 8 : last; p < stop; ++p)
            if (isSeparator(uint8_t(p[-1])) && isURLAt(p)) return p;
    }
    return m_end;
}

URLParser::Piece URLParser::next() {
    const char* start = m_pos;
    Piece piece{start, 0, false};
    if (remaining(start, m_end) <= kShortest) {
        m_pos = m_end;
    } else if (isURLAt(start)) {
        const uint8_t closing = closingFor(m_prevChar);
        const char* p = start + 4;
        while (p != m_end && !isLinkTerminator(uint8_t(*p)) && uint8_t(*p) != closing) ++p;
        if (p[-1] == '.') --p;
        m_pos = p;
        piece.isURL = true;
    } else {
        m_pos = findLink(start + 1);
    }
    piece.length = uint32_t(m_pos - start);
    m_prevChar = piece.length ? uint8_t(m_pos[-1]) : 0;
    return piece;
}

}  // namespace UCC
