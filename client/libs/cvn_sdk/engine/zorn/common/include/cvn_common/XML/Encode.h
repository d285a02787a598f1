#pragma once

#include "cvn_common/Utils/EString.h"

#include <string>

namespace XML {

// Appends the text with " & ' < > written as &quot; &amp; &apos; &lt; &gt;; other bytes pass unchanged.
void appendEncode(std::string& out, const Utils::EString& text);
void appendEncode(std::string& out, const char* text);
// Stops at the first NUL.
void appendEncode(std::string& out, const std::string& text);

// Element text: escapes only & < >.
void appendEncodeText(std::string& out, const std::string& text);

// Replaces the five entity references above by their characters; anything else, numeric references and
// incomplete references included, is copied unchanged.
void appendDecode(std::string& out, const std::string& text);
std::string strDecode(const std::string& text);

}  // namespace XML
