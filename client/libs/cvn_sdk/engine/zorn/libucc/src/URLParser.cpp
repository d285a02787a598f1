#include "cvn_libucc/UCC/URLParser.h"

#include <array>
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

}  // namespace

bool URLParser::isURLAt(const char* at) const {
    const auto* p = reinterpret_cast<const uint8_t*>(at);
    const uint32_t left = remaining(at, m_end);
    if (left >= 4 && lower(p[0]) == 'w' && lower(p[1]) == 'w' && lower(p[2]) == 'w' && p[3] == '.') return true;
    if (left < 7 || lower(p[0]) != 'h' || lower(p[1]) != 't' || lower(p[2]) != 't' || lower(p[3]) != 'p') return false;
    if (p[4] == ':') return p[5] == '/' && p[6] == '/';
    return left >= 8 && lower(p[4]) == 's' && p[5] == ':' && p[6] == '/' && p[7] == '/';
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
        const char* word = start;
        for (;;) {
            while (word != m_end && !isSeparator(uint8_t(*word))) ++word;
            while (word != m_end && isSeparator(uint8_t(*word))) ++word;
            if (remaining(word, m_end) <= kShortest) {
                m_pos = m_end;
                break;
            }
            if (isURLAt(word)) {
                m_pos = word;
                break;
            }
        }
    }
    piece.length = uint32_t(m_pos - start);
    m_prevChar = piece.length ? uint8_t(m_pos[-1]) : 0;
    return piece;
}

}  // namespace UCC
