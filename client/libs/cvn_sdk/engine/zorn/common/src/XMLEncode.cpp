#include "cvn_common/XML/Encode.h"

#include <cstring>

namespace XML {
namespace {

void encodeBytes(std::string& out, const char* text, size_t length) {
    out.reserve(out.size() + length);
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        switch (c) {
            case '"':
                out += "&quot;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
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

void appendEncode(std::string& out, const Utils::EString& text) { encodeBytes(out, text.data(), text.size()); }

void appendEncode(std::string& out, const char* text) {
    if (text) encodeBytes(out, text, std::strlen(text));
}

void appendEncode(std::string& out, const std::string& text) {
    encodeBytes(out, text.c_str(), std::strlen(text.c_str()));
}

void appendEncodeText(std::string& out, const std::string& text) {
    out.reserve(out.size() + text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out.push_back(c);
        }
    }
}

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
