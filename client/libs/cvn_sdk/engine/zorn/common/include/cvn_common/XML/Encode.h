#pragma once

#include "cvn_common/Utils/EString.h"

#include <string>

namespace XML {

// Appends the text with " & ' < > written as &quot; &amp; &apos; &lt; &gt;. Line feeds and tabs pass as they are.
// What XML 1.0 cannot carry is left out, so that any standard reader takes the document: invalid UTF-8 becomes
// U+FFFD; control characters other than tab, line feed and carriage return, U+FFFE and U+FFFF are dropped.
void appendEncode(std::string& out, const Utils::EString& text);
void appendEncode(std::string& out, const char* text);
// Stops at the first NUL.
void appendEncode(std::string& out, const std::string& text);

// Element text: escapes only & < >; what XML cannot carry is treated as by appendEncode.
void appendEncodeText(std::string& out, const std::string& text);

// Replaces the five entity references above by their characters; anything else, numeric references and
// incomplete references included, is copied unchanged.
void appendDecode(std::string& out, const std::string& text);
std::string strDecode(const std::string& text);

}  // namespace XML
