#pragma once

#include <cstdint>

namespace UCC {

// Splits a chat text into plain pieces and links (web scheme or "www." at the start of a word), for link
// previews. Works on the caller's bytes, which must stay unchanged while the parser and its pieces are used.
class URLParser {
public:
    struct Piece {
        const char* data = nullptr;
        uint32_t length = 0;
        bool isURL = false;
    };

    URLParser(const char* text, uint32_t length) : m_pos(text), m_end(text + length) {}

    bool atEnd() const { return m_pos == m_end; }
    // Call only while not at the end; every piece is at least one byte long.
    Piece next();
    // Whether a link prefix begins at the current position.
    bool isURL() const { return isURLAt(m_pos); }

private:
    bool isURLAt(const char* p) const;
    // The first link start at or after `from` (which follows the current piece's first byte), or the end.
    const char* findLink(const char* from) const;

    const char* m_pos;
    const char* m_end;
    uint8_t m_prevChar = 0;
};

}  // namespace UCC
