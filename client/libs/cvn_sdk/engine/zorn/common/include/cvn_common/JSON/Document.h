#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace JSON {

// How a parse of outside JSON into a RapidJSON document ended.
class DocumentResult {
public:
    DocumentResult() = default;
    DocumentResult(rapidjson::ParseErrorCode code, size_t offset, bool tooDeep, uint32_t maxDepth)
        : m_code(code), m_offset(offset), m_tooDeep(tooDeep), m_maxDepth(maxDepth) {}

    explicit operator bool() const { return !m_tooDeep && m_code == rapidjson::kParseErrorNone; }
    rapidjson::ParseErrorCode code() const { return m_code; }
    // Where reading stopped: the first character in error, or the bracket one level too deep.
    size_t offset() const { return m_offset; }
    bool tooDeep() const { return m_tooDeep; }
    // "nesting deeper than 512 levels", RapidJSON's English text of the error, or empty after success.
    std::string message() const;

private:
    rapidjson::ParseErrorCode m_code = rapidjson::kParseErrorNone;
    size_t m_offset = 0;
    bool m_tooDeep = false;
    uint32_t m_maxDepth = 0;
};

// Objects and arrays nested deeper than this (the root counts as 1) are refused, as the engine's own reader does:
// code that walks a document recursively may then rely on the bound.
constexpr uint32_t kMaxDocumentDepth = 512;

// Every RapidJSON read of text from a file, a server or a peer goes through here. The parse is iterative, so deep
// nesting never touches the thread's stack, and stops at the first bracket deeper than maxDepth. The text ends at
// its first zero byte, as RapidJSON's own readers end it. On any failure the document is null and its
// HasParseError() is true.
DocumentResult parseDocument(std::string_view text, rapidjson::Document& document,
                             uint32_t maxDepth = kMaxDocumentDepth);

}  // namespace JSON
