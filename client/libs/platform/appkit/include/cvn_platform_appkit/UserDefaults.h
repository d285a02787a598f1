#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace cvn::appkit {

// The user's defaults: a few named values kept between runs. Main thread only. A setter writes through at once and
// answers false when the value could not be stored; the value in memory is then unchanged.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<std::string> stringForKey(const std::string& key) = 0;
    virtual std::optional<int64_t> integerForKey(const std::string& key) = 0;
    virtual bool setString(const std::string& key, const std::string& value) = 0;
    virtual bool setInteger(const std::string& key, int64_t value) = 0;

    // Keeps a copy of a text the application could not use beside the store (owner-only), named
    // "<stem>-<UTC time><extension>"; returns its path, or an empty path when it could not be written.
    virtual std::filesystem::path keepAside(const std::string& stem, const std::string& extension,
                                            const std::string& text) = 0;
};

// The application's configuration folder: $XDG_CONFIG_HOME/<app>, else ~/.config/<app>.
std::filesystem::path configFolder(const std::string& appName);

// The defaults kept in "defaults.json" of the folder (created owner-only): written atomically, file 0600,
// writers of all processes serialised by a lock file. A defaults file that cannot be read is renamed aside
// ("defaults.json.corrupt-<UTC time>") with a warning, never overwritten.
std::unique_ptr<UserDefaults> openFileUserDefaults(const std::filesystem::path& folder);

}  // namespace cvn::appkit
