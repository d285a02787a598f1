#include "cvn_common/Log/Logger.h"
#include "cvn_platform_appkit/AtomicFile.h"
#include "cvn_platform_appkit/DefaultsFile.h"
#include "cvn_platform_appkit/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

namespace cvn::appkit {

namespace {

class FileUserDefaults final : public UserDefaults {
public:
    explicit FileUserDefaults(std::filesystem::path folder)
        : m_folder(std::move(folder)), m_path(m_folder / "defaults.json") {}

    std::optional<std::string> stringForKey(const std::string& key) override {
        const DefaultsValues values = load();
        auto it = values.find(key);
        if (it == values.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
        return std::get<std::string>(it->second);
    }

    std::optional<int64_t> integerForKey(const std::string& key) override {
        const DefaultsValues values = load();
        auto it = values.find(key);
        if (it == values.end() || !std::holds_alternative<int64_t>(it->second)) return std::nullopt;
        return std::get<int64_t>(it->second);
    }

    bool setString(const std::string& key, const std::string& value) override { return store(key, value); }
    bool setInteger(const std::string& key, int64_t value) override { return store(key, value); }

    std::filesystem::path keepAside(const std::string& stem, const std::string& extension,
                                    const std::string& text) override {
        if (!ensurePrivateFolder(m_folder)) return {};
        const std::string stamp = utcStamp();
        // Two copies in one second get a counter rather than replacing each other.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string suffix = attempt == 0 ? "" : "-" + std::to_string(attempt);
            const std::filesystem::path path = m_folder / (stem + "-" + stamp + suffix + extension);
            std::error_code ec;
            if (std::filesystem::exists(path, ec)) continue;
            if (!writeFileAtomically(path, text)) return {};
            return path;
        }
        return {};
    }

private:
    // Reads the file as it is now; one that cannot be read is renamed aside and reads as empty.
    DefaultsValues load() {
        const std::optional<std::string> text = readWholeFile(m_path);
        if (!text) return {};
        std::optional<DefaultsValues> values = parseDefaultsFile(*text);
        if (values) return std::move(*values);
        setAside();
        return {};
    }

    void setAside() {
        const std::filesystem::path aside = m_folder / ("defaults.json.corrupt-" + utcStamp());
        std::error_code ec;
        std::filesystem::rename(m_path, aside, ec);
        if (ec) {
            LOGF(Log::WRN, "[defaults] unreadable defaults file could not be set aside path=%s error=\"%s\"",
                 m_path.c_str(), ec.message().c_str());
            return;
        }
        LOGF(Log::WRN, "[defaults] unreadable defaults file set aside as %s", aside.c_str());
    }

    bool store(const std::string& key, DefaultsValue value) {
        if (!ensurePrivateFolder(m_folder)) return false;
        FileLock lock(m_path);
        if (!lock.locked()) return false;
        // Read again under the lock: another process may have written other keys since.
        DefaultsValues values = load();
        values[key] = std::move(value);
        if (!writeFileAtomically(m_path, writeDefaultsFile(values))) {
            LOGF(Log::WRN, "[defaults] could not write the defaults file path=%s", m_path.c_str());
            return false;
        }
        return true;
    }

    const std::filesystem::path m_folder;
    const std::filesystem::path m_path;
};

}  // namespace

std::filesystem::path configFolder(const std::string& appName) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / appName;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / ".config" / appName;
}

std::unique_ptr<UserDefaults> openFileUserDefaults(const std::filesystem::path& folder) {
    return std::make_unique<FileUserDefaults>(folder);
}

}  // namespace cvn::appkit
