#pragma once

#include "cvn_common/XML/SAXStack.h"
#include "cvn_common/XML/XMLException.h"

#include <cstddef>

namespace XML {

class InputStream;
class Listener;

// Reads one XML document character by character and reports its tags and text to a stack of listeners. Knows
// elements, double-quoted attributes, comments and text; no declarations, processing instructions, CDATA or
// document types. One parser serves one document.
class Parser {
public:
    Parser();
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The stream is not owned. The root listener is pushed on the stack and receives destroyXMLListener when its
    // element ends or when the parser is destroyed. Returns the offset of the last character read. Throws
    // XMLException on malformed input and Exception for an end tag with no open element; exceptions of listeners
    // pass through. The listeners still stacked after an error are released by the parser's destruction.
    int parse(InputStream* input, Listener* root);
    // The same over memory, with the stream name "XML Data".
    int parseStr(const char* data, size_t length, Listener* root);

    SAXStack& getSAXStack() { return m_stack; }

private:
    bool getChar(char& c);
    char needChar();
    char waitChar(char c);
    char loadName(char c, std::string& name);
    void readComment();
    void readEndTag();
    void readTag(char c);
    [[noreturn]] void badChar(char c) const;
    [[noreturn]] void fail(const char* text) const;

    StreemPosition m_position;
    bool m_afterLineFeed = false;
    InputStream* m_input = nullptr;  // Owned by the caller of parse; lives through it.
    SAXStack m_stack;
};

}  // namespace XML
