#pragma once

#include "cvn_platform_appkit/UserDefaults.h"

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace cvn::appkit {

// In-process defaults for tests: values in a map, texts set aside recorded, writes that can be made to fail.
class MemoryUserDefaults final : public UserDefaults {
public:
    std::optional<std::string> stringForKey(const std::string& key) override;
    std::optional<int64_t> integerForKey(const std::string& key) override;
    bool setString(const std::string& key, const std::string& value) override;
    bool setInteger(const std::string& key, int64_t value) override;
    std::filesystem::path keepAside(const std::string& stem, const std::string& extension,
                                    const std::string& text) override;

    bool failWrites = false;
    std::map<std::string, std::variant<std::string, int64_t>> values;
    // (name, text) of each text set aside.
    std::vector<std::pair<std::string, std::string>> keptAside;
};

}  // namespace cvn::appkit
