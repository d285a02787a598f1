#include "RestText.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/NCrypt/Hash.h"

namespace rz::web::CVN::rest {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

bool isAlnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isUnreserved(unsigned char c) { return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

bool isSegmentChar(unsigned char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case ':':
        case '@':
            return true;
        default:
            return isUnreserved(c);
    }
}

void appendEscaped(std::string& out, unsigned char c, const char* digits) {
    out.push_back('%');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0x0F]);
}

}  // namespace

std::string escapeSegment(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (isSegmentChar(c))
            out.push_back(ch);
        else
            appendEscaped(out, c, kUpperHex);
    }
    return out;
}

bool isUsableSegment(std::string_view value) { return !value.empty() && value != "." && value != ".."; }

void logRefused(const char* name, std::string_view value) {
    LOGF(Log::WRN, "[api][cvn] Failed to post the web api request: %s parameter %s", name,
         value.empty() ? "required" : "invalid");
}

bool appendSegment(std::string& url, std::string_view value, const char* name) {
    if (!isUsableSegment(value)) {
        logRefused(name, value);
        return false;
    }
    url += escapeSegment(value);
    return true;
}

void appendJsonString(std::string& out, std::string_view value) {
    out.push_back('"');
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kLowerHex[c >> 4]);
                    out.push_back(kLowerHex[c & 0x0F]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

std::string escapeQueryValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c))
            out.push_back(ch);
        else
            appendEscaped(out, c, kUpperHex);
    }
    return out;
}

std::string encodeUploadName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAlnum(c) || c == '!' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' ||
            c == '_' || c == '~')
            out.push_back(ch);
        else if (c == ' ')
            out.push_back('+');
        else
            appendEscaped(out, c, kLowerHex);
    }
    return out;
}

std::string md5Hex(std::string_view text) {
    std::string out;
    NCrypt::Hash<NCrypt::MD5Hash>::appendHex(Utils::EString(text.data(), text.size()), out);
    return out;
}

}  // namespace rz::web::CVN::rest
