#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

namespace Log {
class Logger;
}

class RotatableLogFilehandler;

// The logger's one output: the rotating, masking log file in the application's log folder, with the recorded
// levels taken from the preference general.log_level. One per process, reached through single<>().
class LoggingSystem {
public:
    using Clock = std::function<time_t()>;

    LoggingSystem();
    // A logger of the caller's (it must outlive this object) and a clock; for tests.
    LoggingSystem(Log::Logger* logger, Clock clock);
    // Stops the file under the logger's lock; threads still logging then write nothing.
    ~LoggingSystem();
    LoggingSystem(const LoggingSystem&) = delete;
    LoggingSystem& operator=(const LoggingSystem&) = delete;

    // Main thread, once at start. False only when the folder is missing and cannot be made private.
    bool initialize(const std::filesystem::path& folder, const std::string& fileName);
    // Deletes ".log" files of 30 days or more and gives an earlier day's current file its dated name.
    void removeObsoleteLogs();
    // t = 0: the current file; otherwise the dated name for t's local day.
    std::string makeLogFilePathAndName(time_t t) const;

    time_t now() const { return m_clock(); }

private:
    Log::Logger* m_logger;  // The process logger unless a test gave its own; outlives us.
    Clock m_clock;
    std::filesystem::path m_folder;
    std::string m_fileName;
    RotatableLogFilehandler* m_handler = nullptr;  // Owned by the logger.
};

// The path between double quotes, with '"' and '&' escaped by '&'.
std::string quotedPath(const std::string& path);
