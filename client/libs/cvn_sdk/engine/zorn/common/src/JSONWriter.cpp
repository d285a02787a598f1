#include "cvn_common/JSON/Writer.h"

#include "cvn_common/Utils/EString.h"

#include <cinttypes>
#include <cstdio>

namespace JSON {

namespace {

inline bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void appendQuoted(std::string& out, const Utils::EString& text) {
    out.push_back('"');
    appendEscapeString(out, text);
    out.push_back('"');
}

void appendI64(std::string& out, int64_t value) {
    char digits[24];
    const int n = std::snprintf(digits, sizeof(digits), "%" PRId64, value);
    out.append(digits, static_cast<size_t>(n));
}

}  // namespace

void appendEscapeString(std::string& out, const Utils::EString& text) {
    if (text.empty()) return;
    out.reserve(out.size() + text.size() + 2);
    static const char kHex[] = "0123456789abcdef";
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* run = p;
        while (p < end && !needsEscape(static_cast<unsigned char>(*p))) ++p;
        out.append(run, static_cast<size_t>(p - run));
        if (p == end) break;
        const unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
            case '\b':
                out.append("\\b", 2);
                break;
            case '\t':
                out.append("\\t", 2);
                break;
            case '\n':
                out.append("\\n", 2);
                break;
            case '\f':
                out.append("\\f", 2);
                break;
            case '\r':
                out.append("\\r", 2);
                break;
            case '"':
            case '\\':
                out.push_back('\\');
                out.push_back(static_cast<char>(c));
                break;
            default: {
                const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(escaped, sizeof(escaped));
                break;
            }
        }
    }
}

ObjectWriter::ObjectWriter(std::string& out) : m_out(out) { m_out.push_back('{'); }

ObjectWriter::ObjectWriter(ArrayWriter& parent) : m_out(parent.m_out) {
    parent.beginElement();
    m_out.push_back('{');
}

ObjectWriter::ObjectWriter(ObjectWriter& parent, const Utils::EString& key) : m_out(parent.m_out) {
    parent.beginMember(key);
    m_out.push_back('{');
}

ObjectWriter::~ObjectWriter() { close(); }

void ObjectWriter::close() {
    if (m_closed) return;
    m_closed = true;
    m_out.push_back('}');
}

void ObjectWriter::beginMember(const Utils::EString& key) {
    if (!m_first) m_out.push_back(',');
    m_first = false;
    appendQuoted(m_out, key);
    m_out.push_back(':');
}

void ObjectWriter::addValue(const Utils::EString& key, const Utils::EString& value) {
    beginMember(key);
    appendQuoted(m_out, value);
}

void ObjectWriter::addU64(const Utils::EString& key, uint64_t value) {
    beginMember(key);
    const Utils::UInt2Str text(value);
    m_out.append(text.str().data(), text.str().size());
}

void ObjectWriter::addI64(const Utils::EString& key, int64_t value) {
    beginMember(key);
    appendI64(m_out, value);
}

void ObjectWriter::addBool(const Utils::EString& key, bool value) {
    beginMember(key);
    m_out.append(value ? "true" : "false");
}

void ObjectWriter::addNull(const Utils::EString& key) {
    beginMember(key);
    m_out.append("null", 4);
}

void ObjectWriter::addRaw(const Utils::EString& key, const Utils::EString& text) {
    beginMember(key);
    m_out.append(text.data(), text.size());
}

ArrayWriter::ArrayWriter(std::string& out) : m_out(out) { m_out.push_back('['); }

ArrayWriter::ArrayWriter(ArrayWriter& parent) : m_out(parent.m_out) {
    parent.beginElement();
    m_out.push_back('[');
}

ArrayWriter::ArrayWriter(ObjectWriter& parent, const Utils::EString& key) : m_out(parent.m_out) {
    parent.beginMember(key);
    m_out.push_back('[');
}

ArrayWriter::~ArrayWriter() { close(); }

void ArrayWriter::close() {
    if (m_closed) return;
    m_closed = true;
    m_out.push_back(']');
}

void ArrayWriter::beginElement() {
    if (!m_first) m_out.push_back(',');
    m_first = false;
}

void ArrayWriter::addValue(const Utils::EString& value) {
    beginElement();
    appendQuoted(m_out, value);
}

void ArrayWriter::addU64(uint64_t value) {
    beginElement();
    const Utils::UInt2Str text(value);
    m_out.append(text.str().data(), text.str().size());
}

void ArrayWriter::addI64(int64_t value) {
    beginElement();
    appendI64(m_out, value);
}

void ArrayWriter::addBool(bool value) {
    beginElement();
    m_out.append(value ? "true" : "false");
}

void ArrayWriter::addNull() {
    beginElement();
    m_out.append("null", 4);
}

void ArrayWriter::addRaw(const Utils::EString& text) {
    beginElement();
    m_out.append(text.data(), text.size());
}

}  // namespace JSON
