#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace cvn::appkit {

// The build's information dictionary: per-build names, addresses and versions under their bundle keys
// ("CFBundleIdentifier", "ServiceWebAddress", ...). Read-only; any thread.
class BundleInfo {
public:
    virtual ~BundleInfo() = default;
    // Nothing when the build does not set the key.
    virtual std::optional<std::string> value(const std::string& key) const = 0;
};

// The values this build was configured with.
const BundleInfo& buildBundleInfo();

// Values from a map, for tests.
class MapBundleInfo final : public BundleInfo {
public:
    explicit MapBundleInfo(std::map<std::string, std::string> values) : m_values(std::move(values)) {}
    std::optional<std::string> value(const std::string& key) const override {
        auto it = m_values.find(key);
        if (it == m_values.end()) return std::nullopt;
        return it->second;
    }

private:
    std::map<std::string, std::string> m_values;
};

}  // namespace cvn::appkit
