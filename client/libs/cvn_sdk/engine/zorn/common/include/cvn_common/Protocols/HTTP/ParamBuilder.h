#pragma once

#include "cvn_common/Utils/EString.h"

#include <string>

namespace Protocols::HTTP {

// Appends the text with every byte except ASCII letters, digits and ! $ ( ) * , - . / _ written as "%XX"
// (upper-case hex). Bytes of 0x80 and above are always escaped; no locale is consulted. A null text appends
// nothing.
void appendEscapedString(std::string& out, const char* text);
void appendEscapedString(std::string& out, const Utils::EString& text);

// Appends a path segment to a URL with exactly one "/" between them; the segment is not escaped.
void appendPath(std::string& url, const Utils::EString& segment);

// Builds "name=value" pairs joined by "&", names and values escaped.
class ParamBuilder {
public:
    // The separator is written before the first parameter; 0 writes none (a form body).
    explicit ParamBuilder(char separator = 0);

    // A null value writes the escaped name alone.
    void addParameter(const char* name, const char* value);

    const std::string& getText() const { return m_text; }

protected:
    ParamBuilder(std::string text, char separator, bool hasParameters);

    std::string m_text;
    bool m_hasParameters = false;
    char m_separator = 0;
};

// Parameters appended to a URL: the first after "?", or after "&" when the URL already holds a "?".
class URLBuilder : public ParamBuilder {
public:
    explicit URLBuilder(const std::string& base);
};

}  // namespace Protocols::HTTP
