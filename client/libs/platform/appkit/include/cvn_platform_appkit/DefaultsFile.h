#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace cvn::appkit {

using DefaultsValue = std::variant<std::string, int64_t>;
using DefaultsValues = std::map<std::string, DefaultsValue>;

// The defaults file is one JSON object; members that are strings or 64-bit integers are kept, other members are
// dropped. Nothing when the text is not one JSON object. Strings come back byte for byte, zero bytes included.
std::optional<DefaultsValues> parseDefaultsFile(const std::string& text);
std::string writeDefaultsFile(const DefaultsValues& values);

}  // namespace cvn::appkit
