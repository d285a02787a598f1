#include "Serialize.h"

#include <cstdio>

namespace rz::Analytics::detail {

void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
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
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

void appendJsonEntry(std::string& entries, const std::string& name, const std::string& value) {
    if (!entries.empty()) entries += ',';
    appendJsonString(entries, name);
    entries += ": ";
    appendJsonString(entries, value);
}

void forEachPassing(const std::map<std::string, std::string>& source, const Namer& namer, const Filter& passes,
                    const Visitor& visit) {
    for (const auto& [name, value] : source) {
        const std::string requestName = namer(name);
        if (passes(name, requestName, value)) visit(requestName, value);
    }
}

}  // namespace rz::Analytics::detail
