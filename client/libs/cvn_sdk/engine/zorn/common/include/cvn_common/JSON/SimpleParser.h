#pragma once

#include "cvn_common/JSON/Parser.h"
#include "cvn_common/Utils/EString.h"

#include <cstdint>

namespace JSON {

// Reads one document held in memory and reports it to the listener stack. Tokens without escapes reach the
// listeners as views into the text, which must outlive the parse.
class SimpleParser : public Parser {
public:
    // Objects and arrays nested deeper than this (the root counts as 1) are rejected, since peers send us JSON
    // and each level is one recursive call.
    static constexpr uint32_t kMaxDepth = 512;

    SimpleParser(Listener* listener, const Utils::EString* rootKey);

    // False for an empty or all-blank text, with nothing reported; true after a complete document. Throws
    // Exception on any syntax error, on nesting deeper than kMaxDepth, and when listeners remain at the end;
    // exceptions of listeners pass through.
    bool parse(const Utils::EString& text);

private:
    // The cursor stays in a local of each step, which takes it and hands back where it stopped: a member would
    // be reloaded after every listener call. A position named "at" is just past the character concerned.
    const char* parseObject(const char* p, uint32_t depth);
    const char* parseArray(const char* p, uint32_t depth);
    const char* parseValue(const char* p, char c, bool noKey, uint32_t depth);
    const char* readString(const char* p, StrBuf& buf);
    const char* readEscapedString(StrBuf& buf, const char* start, const char* p);
    // The first '"' or '\\' from p on, or the end.
    const char* findStop(const char* p);
    const char* moveWindow(const char* p);
    uint32_t readHex4(const char*& p);
    // Reads letters, digits and underscores after the first character, which was already read.
    const char* readWord(const char* p, StrBuf& buf);
    const char* skipBlanks(const char* p) const;
    char nextChar(const char*& p) const;
    // A number or word that runs into the end of the text may be cut, so it is not reported.
    void requireMore(const char* p) const;

    [[noreturn]] void badChar(const char* at, char expected = 0) const;
    [[noreturn]] void incomplete() const;
    [[noreturn]] void tooDeep(const char* at) const;

    const char* m_begin = nullptr;
    const char* m_end = nullptr;
    uint32_t m_length = 0;
    // Bit i of the stops is set when m_window[i] is '"' or '\\'; 64 bytes from m_window on, those past the end
    // clear.
    const char* m_window = nullptr;
    uint64_t m_stops = 0;
    uint64_t m_quotes = 0;  // The stops that are '"'.
};

}  // namespace JSON
