#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace Installer {

// The installer's one log file. Every line finds (or makes) the folder again, appends and lets the file go, so a
// failed update can be traced afterwards whatever happened to the folder meanwhile. Never fails the installer.
class OVLogger {
public:
    using Clock = std::function<std::time_t()>;

    // `applicationFolder` is the installer's data folder; the log goes to its folder "logging", or to `fileName` in
    // the current folder when that cannot be made. The time is local (TZ), minutes only.
    OVLogger(std::filesystem::path applicationFolder, std::string fileName, Clock clock);

    void logError(std::string_view text) const;
    void logInfo(std::string_view text) const;
    void logDebug(std::string_view text) const;
    void logToFile(std::string_view message) const;
    std::filesystem::path logsPath() const;

    // "MM/dd/yyyy hh:mm a" in the local time zone, with AM and PM whatever the locale.
    static std::string formatTime(std::time_t when);

private:
    std::filesystem::path applicationFolder_;
    std::string fileName_;
    Clock clock_;
};

}  // namespace Installer
