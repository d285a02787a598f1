#include "cvn_platform_appkit/MemoryUserDefaults.h"

namespace cvn::appkit {

std::optional<std::string> MemoryUserDefaults::stringForKey(const std::string& key) {
    auto it = values.find(key);
    if (it == values.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
    return std::get<std::string>(it->second);
}

std::optional<int64_t> MemoryUserDefaults::integerForKey(const std::string& key) {
    auto it = values.find(key);
    if (it == values.end() || !std::holds_alternative<int64_t>(it->second)) return std::nullopt;
    return std::get<int64_t>(it->second);
}

bool MemoryUserDefaults::setString(const std::string& key, const std::string& value) {
    if (failWrites) return false;
    values[key] = value;
    return true;
}

bool MemoryUserDefaults::setInteger(const std::string& key, int64_t value) {
    if (failWrites) return false;
    values[key] = value;
    return true;
}

std::filesystem::path MemoryUserDefaults::keepAside(const std::string& stem, const std::string& extension,
                                                    const std::string& text) {
    if (failWrites) return {};
    const std::string name = stem + "-" + std::to_string(keptAside.size()) + extension;
    keptAside.emplace_back(name, text);
    return name;
}

}  // namespace cvn::appkit
