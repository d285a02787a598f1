#include "cvn_common/JSON/Document.h"

#include <rapidjson/error/en.h>

#include <cassert>

namespace JSON {

namespace {

constexpr unsigned kParseFlags = rapidjson::kParseDefaultFlags | rapidjson::kParseIterativeFlag;

bool opens(char c) { return c == '[' || c == '{'; }

// A RapidJSON input stream over the text that follows strings and brackets as the reader takes them, and ends
// the input just before a bracket that would open one level too many: the reader then fails right there.
class DepthLimitedStream {
public:
    using Ch = char;

    DepthLimitedStream(std::string_view text, uint32_t maxDepth) : m_text(text), m_maxDepth(maxDepth) {}

    Ch Peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

    Ch Take() {
        if (atEnd()) return '\0';
        const char c = m_text[m_pos++];
        if (m_inString) {
            if (m_escaped) {
                m_escaped = false;
            } else if (c == '\\') {
                m_escaped = true;
            } else if (c == '"') {
                m_inString = false;
            }
        } else if (c == '"') {
            m_inString = true;
        } else if (opens(c)) {
            ++m_depth;
        } else if ((c == ']' || c == '}') && m_depth > 0) {
            --m_depth;
        }
        return c;
    }

    size_t Tell() const { return m_pos; }

    // The reader stopped at a bracket one level too deep; an error it places elsewhere (a number too big is
    // placed at its start) is the text's own.
    bool cutAt(size_t errorOffset) const { return errorOffset == m_pos && m_pos < m_text.size() && tooDeepAt(m_pos); }

    // Writing is for in-place parsing only, which this stream is never used for.
    Ch* PutBegin() {
        assert(false);
        return nullptr;
    }
    void Put(Ch) { assert(false); }
    void Flush() { assert(false); }
    size_t PutEnd(Ch*) {
        assert(false);
        return 0;
    }

private:
    bool tooDeepAt(size_t pos) const { return !m_inString && m_depth >= m_maxDepth && opens(m_text[pos]); }
    bool atEnd() const { return m_pos >= m_text.size() || tooDeepAt(m_pos); }

    std::string_view m_text;
    uint32_t m_maxDepth;
    size_t m_pos = 0;
    uint32_t m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
};

}  // namespace

std::string DocumentResult::message() const {
    if (m_tooDeep) return "nesting deeper than " + std::to_string(m_maxDepth) + " levels";
    if (m_code == rapidjson::kParseErrorNone) return std::string();
    return rapidjson::GetParseError_En(m_code);
}

DocumentResult parseDocument(std::string_view text, rapidjson::Document& document, uint32_t maxDepth) {
    DepthLimitedStream stream(text, maxDepth);
    document.ParseStream<kParseFlags>(stream);
    if (!document.HasParseError()) return DocumentResult();
    document.SetNull();
    return DocumentResult(document.GetParseError(), document.GetErrorOffset(), stream.cutAt(document.GetErrorOffset()),
                          maxDepth);
}

}  // namespace JSON
