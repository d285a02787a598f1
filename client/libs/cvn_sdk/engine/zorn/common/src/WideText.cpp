#include "cvn_common/Utils/WideText.h"

#include <cstdint>
#include <stdexcept>

namespace {

[[noreturn]] void fromBytesError() { throw std::range_error("wstring_convert: from_bytes error"); }
[[noreturn]] void toBytesError() { throw std::range_error("wstring_convert: to_bytes error"); }

}  // namespace

namespace Utils {

std::wstring utf8ToWide(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p++;
        char32_t cp = 0;
        int more = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            cp = lead & 0x1F, more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            cp = lead & 0x0F, more = 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            cp = lead & 0x07, more = 3;
        } else {
            fromBytesError();
        }
        if (end - p < more) fromBytesError();
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80) fromBytesError();
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += more;
        const bool overlong = (more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fromBytesError();
        if (cp < 0x10000) {
            out.push_back(static_cast<wchar_t>(cp));
        } else {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

std::string wideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Each wide character is one UTF-16 code unit.
        const auto unit = static_cast<uint32_t>(text[i]);
        char32_t cp = unit;
        if (unit > 0xFFFF || (unit >= 0xDC00 && unit <= 0xDFFF)) toBytesError();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size()) toBytesError();
            const auto low = static_cast<uint32_t>(text[i + 1]);
            if (low < 0xDC00 || low > 0xDFFF) toBytesError();
            cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        appendUtf8(out, cp);
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace Utils
