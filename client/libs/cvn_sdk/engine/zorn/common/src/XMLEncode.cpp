#include "cvn_common/XML/Encode.h"

#include "cvn_common/Log/Logger.h"

#include <cstdint>
#include <cstring>

namespace XML {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at text (1 to 4), or 0 with `bad` set to the length of its longest
// valid start (at least 1), which is replaced by one U+FFFD.
size_t utf8Sequence(const unsigned char* text, size_t length, size_t& bad, uint32_t& code) {
    const unsigned char lead = text[0];
    size_t need;
    uint32_t min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
        min = 0x80;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        min = 0x800;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        min = 0x10000;
        code = lead & 0x07;
    } else {
        bad = 1;
        return 0;
    }
    for (size_t i = 1; i < need; ++i) {
        if (i >= length || (text[i] & 0xC0) != 0x80) {
            bad = i;
            return 0;
        }
        code = (code << 6) | (text[i] & 0x3F);
        // Overlong forms, surrogates and values past U+10FFFF show at the second byte already.
        if (i == 1) {
            const uint32_t top = code << (6 * (need - 2));
            if (top < min || (top >= 0xD800 && top <= 0xDFFF) || top > 0x10FFFF) {
                bad = 1;
                return 0;
            }
        }
    }
    return need;
}

// Writes text with the entities of `attribute` (all five, else & < >). What XML 1.0 cannot carry does not reach
// the output: invalid UTF-8 becomes U+FFFD, control characters other than tab, line feed and carriage return and
// the non-characters U+FFFE and U+FFFF are dropped; a standard reader would refuse the whole document otherwise.
void encodeChars(std::string& out, const char* text, size_t length, bool attribute) {
    out.reserve(out.size() + length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    unsigned changed = 0;
    size_t i = 0;
    while (i < length) {
        const unsigned char c = bytes[i];
        if (c >= 0x80) {
            size_t bad = 0;
            uint32_t code = 0;
            const size_t n = utf8Sequence(bytes + i, length - i, bad, code);
            if (n == 0) {
                out += kReplacement;
                ++changed;
                i += bad;
            } else {
                if (code == 0xFFFE || code == 0xFFFF)
                    ++changed;
                else
                    out.append(text + i, n);
                i += n;
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                if (attribute)
                    out += "&quot;";
                else
                    out.push_back('"');
                break;
            case '\'':
                if (attribute)
                    out += "&apos;";
                else
                    out.push_back('\'');
                break;
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\t':
            case '\n':
            case '\r':
                out.push_back(char(c));
                break;
            default:
                if (c < 0x20)
                    ++changed;
                else
                    out.push_back(char(c));
        }
    }
    if (changed) LOGF(Log::DBG, "XML::appendEncode - %u characters that XML cannot carry replaced or dropped", changed);
}

struct Entity {
    const char* reference;  // Without the leading '&'.
    size_t length;
    char character;
};

constexpr Entity kEntities[] = {
    {"quot;", 5, '"'}, {"amp;", 4, '&'}, {"apos;", 5, '\''}, {"lt;", 3, '<'}, {"gt;", 3, '>'},
};

}  // namespace

void appendEncode(std::string& out, const Utils::EString& text) { encodeChars(out, text.data(), text.size(), true); }

void appendEncode(std::string& out, const char* text) {
    if (text) encodeChars(out, text, std::strlen(text), true);
}

void appendEncode(std::string& out, const std::string& text) {
    encodeChars(out, text.c_str(), std::strlen(text.c_str()), true);
}

void appendEncodeText(std::string& out, const std::string& text) { encodeChars(out, text.data(), text.size(), false); }

void appendDecode(std::string& out, const std::string& text) {
    out.reserve(out.size() + text.size());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const char c = text[i++];
        if (c != '&') {
            out.push_back(c);
            continue;
        }
        const Entity* match = nullptr;
        for (const Entity& entity : kEntities) {
            if (text.compare(i, entity.length, entity.reference) == 0) {
                match = &entity;
                break;
            }
        }
        if (!match) {
            out.push_back(c);
            continue;
        }
        out.push_back(match->character);
        i += match->length;
    }
}

std::string strDecode(const std::string& text) {
    std::string out;
    appendDecode(out, text);
    return out;
}

}  // namespace XML
