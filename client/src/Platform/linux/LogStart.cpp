#include "Platform/linux/LogStart.h"

#include "Platform/linux/LoggingSystem.h"
#include "Platform/linux/Single.h"
#include "Preferences/IPreferencesController.h"

#include "cvn_common/Log/Handler.h"
#include "cvn_common/Log/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <system_error>

namespace cvn::desktop {

namespace {

// The log's lines on standard error, for a run whose log folder was refused.
class StandardErrorHandler final : public Log::Handler {
public:
    StandardErrorHandler() : Handler("stderr") { setMask(0xFFFFFFFFu); }
    void pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) override {
        pushMessageToStream(&std::cerr, level, file, line, text.toString());
    }
};

}  // namespace

std::filesystem::path dataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::filesystem::path(data) / "Corvana";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::filesystem::path(home) / ".local" / "share" / "Corvana";
    return std::filesystem::temp_directory_path() / "Corvana";
}

std::filesystem::path logFolder() { return dataFolder() / "logging"; }

std::string logFileName() { return "Corvana.log"; }

void startLoggingSystem() {
    const auto data = dataFolder();
    const auto folder = logFolder();
    std::error_code ec;
    // The parents are the user's own tree ($XDG_DATA_HOME, ~/.local/share) or the shared temporary folder.
    std::filesystem::create_directories(data.parent_path(), ec);
    std::string reason;
    const auto path = folder / logFileName();
    // The folder and the file must be the user's own; a link or another user's folder is never written through.
    bool accepted = makePrivateFolder(data, &reason) && makePrivateFolder(folder, &reason);
    if (accepted) {
        const int fd = openLogFile(path, &reason);
        accepted = fd >= 0;
        if (accepted) ::close(fd);
    }
    if (!accepted) {
        std::fprintf(stderr, "[logging] log folder refused, logging to standard error: %s: %s\n", folder.c_str(),
                     reason.c_str());
        Log::Logger::instance()->addHandler(new StandardErrorHandler);
        Log::Logger::instance()->setThreadName("MAIN");
    } else {
        single<LoggingSystem, LoggingSystem>().initialize(folder, logFileName());
    }
    if (Log::enabled(Log::INF)) {
        LOGS(Log::INF, "New application instance");
        const auto preferences = Controllers::getPreferencesController();
        LOGS(Log::INF, "Installation ID: " + (preferences ? preferences->prefs().personal_number.guid : std::string()));
    }
}

}  // namespace cvn::desktop
