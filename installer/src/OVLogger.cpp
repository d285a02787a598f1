#include "cvn_installer/OVLogger.h"

#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

namespace Installer {

namespace fs = std::filesystem;

OVLogger::OVLogger(fs::path applicationFolder, std::string fileName, Clock clock)
    : applicationFolder_(std::move(applicationFolder)), fileName_(std::move(fileName)), clock_(std::move(clock)) {}

void OVLogger::logError(std::string_view text) const { logToFile("[ERROR] " + std::string(text)); }
void OVLogger::logInfo(std::string_view text) const { logToFile("[INFO] " + std::string(text)); }
void OVLogger::logDebug(std::string_view text) const { logToFile("[DEBUG] " + std::string(text)); }

fs::path OVLogger::logsPath() const {
    fs::path folder = applicationFolder_ / "logging";
    std::error_code error;
    if (fs::is_directory(folder, error)) return folder / fileName_;
    // Something else in the folder's place is left alone.
    if (!fs::exists(fs::symlink_status(folder, error)) && fs::create_directories(folder, error))
        return folder / fileName_;
    return fs::path(".") / fileName_;
}

void OVLogger::logToFile(std::string_view message) const {
    std::ofstream file(logsPath(), std::ios::binary | std::ios::app);
    if (!file) return;
    std::string line = "[" + formatTime(clock_()) + "] ";
    line += message;
    line += '\n';
    file.write(line.data(), static_cast<std::streamsize>(line.size()));
}

std::string OVLogger::formatTime(std::time_t when) {
    std::tm local{};
    if (!localtime_r(&when, &local)) return {};
    int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    // Wide enough for any int in every field.
    char text[80];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d %s", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900, hour, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
    return text;
}

}  // namespace Installer
