#include "cvn_common/XML/Parser.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Utils/StrUtils.h"
#include "cvn_common/XML/AttributesStorage.h"
#include "cvn_common/XML/Encode.h"
#include "cvn_common/XML/InputStream.h"
#include "cvn_common/XML/Listener.h"

#include <climits>
#include <cstdint>
#include <string>

namespace XML {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isNameStart(char c) { return isLetter(c) || c == '_'; }

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == ':'; }

}  // namespace

Parser::Parser() = default;
Parser::~Parser() = default;

void Parser::fail(const char* text) const { throw XMLException(text, m_stack.getStreamName(), m_position); }

// Control bytes are shown as \xNN so that the message stays one readable line.
void Parser::badChar(char c) const {
    const auto byte = static_cast<unsigned char>(c);
    std::string text = "Bad char '";
    if (byte < 0x20 || byte == 0x7F)
        Utils::strcatf(text, "\\x%02X", byte);
    else
        text.push_back(c);
    text += "'";
    throw XMLException(text, m_stack.getStreamName(), m_position);
}

// Carriage returns are dropped but still counted in the column and the offset.
bool Parser::getChar(char& c) {
    for (;;) {
        // The offset is an int; a longer input is refused rather than wrapped.
        if (m_position.offset == INT_MAX) fail("input too long");
        if (!m_input->read(&c)) return false;
        ++m_position.offset;
        if (m_afterLineFeed) {
            ++m_position.line;
            m_position.column = 0;
        } else {
            ++m_position.column;
        }
        m_afterLineFeed = c == '\n';
        if (c != '\r') return true;
    }
}

char Parser::needChar() {
    char c;
    if (!getChar(c)) fail("end of input");
    return c;
}

char Parser::waitChar(char c) {
    while (isBlank(c)) c = needChar();
    return c;
}

char Parser::loadName(char c, std::string& name) {
    c = waitChar(c);
    if (!isNameStart(c)) badChar(c);
    name.clear();
    do {
        name.push_back(c);
        c = needChar();
    } while (isNameChar(c));
    return c;
}

// After "<!": "--", then everything up to the next "-->".
void Parser::readComment() {
    for (int i = 0; i < 2; ++i) {
        char c = needChar();
        if (c != '-') badChar(c);
    }
    int dashes = 0;
    for (;;) {
        char c = needChar();
        if (c == '>' && dashes >= 2) return;
        dashes = c == '-' ? dashes + 1 : 0;
    }
}

// After "</".
void Parser::readEndTag() {
    std::string name;
    char c = waitChar(loadName(needChar(), name));
    if (c != '>') badChar(c);
    m_stack.setPosition(m_position);
    m_stack.stopTag(name);
}

// After "<" and the tag name's first character c.
void Parser::readTag(char c) {
    AttributesStorage attributes(m_stack.getStreamName(), m_position.line);
    std::string name;
    c = loadName(c, name);
    std::string attrName;
    std::string rawValue;
    for (;;) {
        c = waitChar(c);
        if (c == '/') {
            c = waitChar(needChar());
            if (c != '>') badChar(c);
            m_stack.setPosition(m_position);
            m_stack.startTag(name, attributes);
            m_stack.setPosition(m_position);
            m_stack.stopTag(name);
            return;
        }
        if (c == '>') {
            m_stack.setPosition(m_position);
            m_stack.startTag(name, attributes);
            return;
        }
        c = waitChar(loadName(c, attrName));
        if (c != '=') badChar(c);
        c = waitChar(needChar());
        if (c != '"') badChar(c);
        rawValue.clear();
        while ((c = needChar()) != '"') rawValue.push_back(c);
        attributes.setValue(attrName, strDecode(rawValue));
        c = needChar();
    }
}

int Parser::parse(InputStream* input, Listener* root) {
    if (!input) Exception::raise("XML:: no input stream");
    m_input = input;
    m_stack.setStreamName(input->getStreamName() ? input->getStreamName() : "");
    m_stack.pushListener(root);
    m_position = StreemPosition{1, -1, -1};
    m_afterLineFeed = false;

    char c;
    do {
        if (!getChar(c)) return m_position.offset;
    } while (isBlank(c));

    for (;;) {
        if (c != '<') badChar(c);
        c = needChar();
        if (c == '!')
            readComment();
        else if (c == '/')
            readEndTag();
        else
            readTag(c);

        if (m_stack.openTagCount() == 0 || m_stack.listenerCount() == 0) {
            while (getChar(c))
                if (!isBlank(c)) badChar(c);
            break;
        }
        bool more = false;
        while ((more = getChar(c)) && c != '<') m_stack.topListener()->addChar(c);
        if (!more) break;
    }

    if (m_stack.isStrictEnd() && m_stack.openTagCount() > 0 && m_stack.listenerCount() > 0)
        fail("Handler stack not clean!");
    return m_position.offset;
}

int Parser::parseStr(const char* data, size_t length, Listener* root) {
    if (length > UINT32_MAX) Exception::raisef("XML:: data of %zu bytes is too long", length);
    BufferInputStream input(data, static_cast<uint32_t>(length));
    return parse(&input, root);
}

}  // namespace XML
