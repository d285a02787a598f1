/*
 * Decides whether typed names, emails, passwords, meeting ids and dial numbers are acceptable, and
 * trims text. The checks only answer yes or no and leave the text as it is; trim alone changes its
 * argument.
 */
#include "Utils/Text/Validation.h"

#include <boost/regex.hpp>

#include <cstring>
#include <locale>

namespace Validation {

namespace {

bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool nameByte(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // Stopping at 0xEF leaves out the lead bytes of four-byte UTF-8 characters, so a name with an
    // emoji fails.
    if (c >= 0x80) return c <= 0xEF;
    // strchr also finds the terminating NUL, so a zero byte has to be excluded first.
    return c != 0 && std::strchr("_ !$&'+-.:;<=>?@", c) != nullptr;
}

}  // namespace

bool nameValid(const std::string& text) {
    for (const char c : text)
        if (!nameByte(static_cast<unsigned char>(c))) return false;
    return true;
}

bool emailValid(const std::string& text) {
    // Built once, on first use. The locale is set before the pattern is assigned because imbue
    // discards a pattern already compiled.
    static const boost::regex emailRE = [] {
        boost::regex re;
        // The classes must not follow the user's locale.
        re.imbue(std::locale::classic());
        re.assign(
            "^([0-9a-zA-Z_\\+\\.\\s-]*)((\\<)?(\\[)?)([a-zA-Z0-9_\\-\\+\\.]+)@((\\[[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}"
            "\\.)|(([a-zA-Z0-9\\-]+\\.)+))([a-zA-Z]{2,20}|[0-9]{1,3})((\\>)?(\\])?)");
        return re;
    }();
    return boost::regex_match(text, emailRE);
}

bool passwordValid(const std::string& text) {
    if (text.empty() || text.size() > 64) return false;
    for (const char c : text)
        if (!isAsciiSpace(static_cast<unsigned char>(c))) return true;
    return false;
}

bool meetingIdValid(const std::string& text) { return !text.empty() && text.size() <= 32; }

bool dialNumberValid(const std::string& text) {
    if (text.size() < 4 || text.size() > 15) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

void trim(std::string& text) {
    // The end is cut first; text of white space only is then already empty and the second loop
    // stops at once.
    size_t end = text.size();
    while (end > 0 && isAsciiSpace(static_cast<unsigned char>(text[end - 1]))) --end;
    text.erase(end);
    size_t start = 0;
    while (start < text.size() && isAsciiSpace(static_cast<unsigned char>(text[start]))) ++start;
    text.erase(0, start);
}

}  // namespace Validation
