#include "Platform/linux/LogStart.h"

#include "cvn_common/Log/Handler.h"
#include "cvn_common/Log/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <system_error>

namespace Platform {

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
    const auto folder = logFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "Cannot create log directory !\n");
        return;
    }
    ::chmod(folder.c_str(), 0700);
    const auto path = folder / logFileName();
    // The file holds session details: it is the user's alone from its first byte.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    try {
        auto handler = std::make_unique<Log::FileHandler>(path.c_str());
        handler->init(path.c_str(), 0xFFFFFFFFu, false);
        Log::Logger::instance()->addHandler(handler.release());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[logging] error: %s", e.what());
        return;
    }
    Log::Logger::instance()->setThreadName("MAIN");
    LOGS(Log::INF, "New application instance");
}

}  // namespace Platform
