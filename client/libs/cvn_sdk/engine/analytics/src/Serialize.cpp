#include "Serialize.h"

#include "cvn_common/JSON/Writer.h"

namespace rz::Analytics::detail {

void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    JSON::appendEscapeString(out, text);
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
