#pragma once

#include <functional>
#include <map>
#include <string>

namespace rz::Analytics::detail {

// A JSON string: quotation mark, reverse solidus and control characters escaped, other bytes as they are.
void appendJsonString(std::string& out, const std::string& text);

// Appends `"name": "value"` to a JSON object's entries, with the separator when needed.
void appendJsonEntry(std::string& entries, const std::string& name, const std::string& value);

// Walks a source in name order and hands each attribute whose request name passes to the visitor, as
// (request name, value).
using Visitor = std::function<void(const std::string& requestName, const std::string& value)>;
using Namer = std::function<std::string(const std::string& name)>;
using Filter = std::function<bool(const std::string& name, const std::string& requestName, const std::string& value)>;
void forEachPassing(const std::map<std::string, std::string>& source, const Namer& namer, const Filter& passes,
                    const Visitor& visit);

}  // namespace rz::Analytics::detail
