/*
 * Keeps the client's log in one live file and sets it aside under a dated name when the local day
 * changes. At start, initialize clears out old files, builds the rotating handler with its filters
 * and passes its ownership to the logger, keeping a plain pointer for closing it at exit. Each
 * pushed line then checks the clock before it is written, and the handler calls back into
 * LoggingSystem for the time and the file names.
 */
#include "Platform/linux/LoggingSystem.h"

#include "Platform/linux/LogStart.h"
#include "Platform/linux/RotatableLogFilehandler.h"
#include "Preferences/IPreferencesController.h"
#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace {

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The result goes through maskForHighestLevel: 0 gives an empty mask, 0xFFFFFFFF a full one. Any
// name not listed, "debug" included, lets every level through.
unsigned int highestLevelFor(const std::string& level) {
    if (level == "none") return 0;
    if (level == "error") return Log::WRN;
    if (level == "normal") return Log::EVT;
    return 0xFFFFFFFFu;
}

}  // namespace

// Puts & before each quote or ampersand, so a"b&c becomes "a&"b&&c".
std::string quotedPath(const std::string& path) {
    std::string out = "\"";
    for (const char c : path) {
        if (c == '"' || c == '&') out.push_back('&');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

LoggingSystem::LoggingSystem() : LoggingSystem(nullptr, [] { return std::time(nullptr); }) {}

// A null logger stands for Log::Logger::instance(), looked up at each use rather than kept.
LoggingSystem::LoggingSystem(Log::Logger* logger, Clock clock) : m_logger(logger), m_clock(std::move(clock)) {}

LoggingSystem::~LoggingSystem() {
    if (!m_handler) return;
    Log::Logger* logger = m_logger ? m_logger : Log::Logger::instance();
    if (!logger) return;
    // The logger itself stays: a thread between its test of the instance and its print must find it alive.
    Utils::LockGuard lock(logger->lock());
    // Closing under the lock keeps it from falling in the middle of a line. Later lines are
    // dropped before they reach m_system, which is this object on its way out.
    m_handler->closeForExit();
}

bool LoggingSystem::initialize(const std::filesystem::path& folder, const std::string& fileName) {
    m_folder = folder;
    m_fileName = fileName;
    std::string reason;
    if (folder.empty() || !cvn::desktop::makePrivateFolder(folder, &reason)) {
        std::cerr << "Cannot create log directory !" << std::endl;
        return false;
    }
    // Must run before the handler opens the live file: a file left from another day is renamed
    // here, and a stream already open would go on writing to the renamed one.
    removeObsoleteLogs();

    // Before the preferences controller exists the level is the preference's default.
    const auto preferences = Controllers::getPreferencesController();
    const std::string level = lowered(preferences ? preferences->prefs().general.log_level : "debug");
    Log::Logger* logger = m_logger ? m_logger : Log::Logger::instance();
    try {
        const std::string path = makeLogFilePathAndName(0);
        if (!path.empty()) {
            auto handler =
                std::make_unique<RotatableLogFilehandler>(path.c_str(), highestLevelFor(level), false, *this);
            // Secrets are masked at every level: "all" and "extended" keep the filters too.
            for (const auto& filter : FilteredFileHandler::clientFilters()) handler->addFilter(filter);
            // The masker is copied into the logger, so a filter added after this point would not
            // reach it.
            if (logger) {
                // Lines are masked before the logger's lock: a long line holds up only the thread that logs it.
                handler->maskInLogger(*logger);
                // Taken before release(), which empties the unique_ptr.
                m_handler = handler.get();
                logger->addHandler(handler.release());
            }
        }
        if (logger) logger->setThreadName("MAIN");
    } catch (const std::exception& e) {
        std::cerr << "[logging] error: " << e.what();
    }
    return true;
}

void LoggingSystem::removeObsoleteLogs() {
    struct stat folderStat {};
    if (::stat(m_folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode)) {
        std::cout << quotedPath(m_folder.native()) << " is not a directory " << std::endl;
        return;
    }
    try {
        // The listing is complete before the loop renames and deletes entries in the same folder.
        std::vector<std::filesystem::path> entries;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) entries.push_back(entry.path());
        const time_t now = m_clock();
        struct tm today {};
        ::localtime_r(&now, &today);
        for (const auto& path : entries) {
            struct stat st {};
            // lstat looks at the entry itself, so symbolic links are skipped along with folders.
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            const time_t modified = st.st_mtime;
            if (path.filename() == m_fileName) {
                struct tm day {};
                ::localtime_r(&modified, &day);
                // The year is compared too, since tm_yday repeats every year.
                if (day.tm_year != today.tm_year || day.tm_yday != today.tm_yday) {
                    std::error_code ec;
                    std::filesystem::rename(path, makeLogFilePathAndName(modified), ec);
                }
            }
            if (path.extension() == ".log" && now - modified >= 2592000) {
                // The live file may just have been renamed above, and then its old path is gone.
                // The limit of 2592000 seconds is 30 days.
                if (::lstat(path.c_str(), &st) != 0) continue;
                std::cout << "Deleting obsolete file: " << quotedPath(path.native()) << std::endl;
                std::filesystem::remove(path);
            }
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
}

// Zero asks for the live file's path, any other time for the dated one. With "Corvana.log",
// tm_mday 5, tm_mon 2 and tm_year 125 give Corvana_5-3-25.log, without padding zeros.
std::string LoggingSystem::makeLogFilePathAndName(time_t t) const {
    if (t == 0) return (m_folder / m_fileName).native();
    const size_t dot = m_fileName.rfind('.');
    const std::string stem = dot == std::string::npos ? m_fileName : m_fileName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : m_fileName.substr(dot);
    struct tm day {};
    ::localtime_r(&t, &day);
    const std::string dated = stem + "_" + std::to_string(day.tm_mday) + "-" + std::to_string(day.tm_mon + 1) + "-" +
                              std::to_string(day.tm_year + 1900 - 2000) + extension;
    return (m_folder / dated).native();
}

RotatableLogFilehandler::RotatableLogFilehandler(const char* path, unsigned int highestLevel, bool truncate,
                                                 const LoggingSystem& system)
    : FilteredFileHandler(path, highestLevel, truncate),
      m_system(system),
      m_fileStart(system.now()),
      m_nextRotation(calcNextRotateTime(m_fileStart)) {}

RotatableLogFilehandler::~RotatableLogFilehandler() = default;

time_t RotatableLogFilehandler::calcNextRotateTime(time_t t) {
    // Local calendar arithmetic, so a day with a change of the UTC offset still ends at its own midnight.
    struct tm day {};
    ::localtime_r(&t, &day);
    // mktime normalises the overflow: day 32 of a 31-day month becomes the first of the next.
    day.tm_mday += 1;
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    return std::mktime(&day);
}

void RotatableLogFilehandler::rotateIfNeeded() {
    const time_t now = m_system.now();
    // A line at exactly midnight still goes to the old file. After several idle days one rotation
    // is enough, as the next time is counted from now.
    if (now <= m_nextRotation) return;
    // Named after the day the file was begun, not the day on which it is set aside.
    const std::string newPath = m_system.makeLogFilePathAndName(m_fileStart);
    // Calls the base class directly: the override would enter rotateIfNeeded again with
    // m_nextRotation still in the past, and never return.
    FilteredFileHandler::pushMessage(Log::EVT, __FILE__, __LINE__,
                                     Utils::EString("Rotate log to: " + quotedPath(newPath)));
    m_file.flush();
    m_file.close();
    std::error_code ec;
    std::filesystem::rename(m_path, newPath, ec);
    try {
        // Comes before reopen(), so that the stream finds a file already created with mode 0600.
        if (!createPrivately()) Exception::raisef("Can't open log file '%s'", m_path.c_str());
        reopen();
    } catch (const std::exception& e) {
        // No file to write to: drop lines rather than fail every caller that logs.
        std::cerr << "[logging] error: " << e.what() << std::endl;
        m_closed = true;
        return;
    }
    // The warning had to wait until here, because the stream was closed when the rename failed.
    if (ec)
        FilteredFileHandler::pushMessage(Log::WRN, __FILE__, __LINE__,
                                         Utils::EString("Cannot rename log file: " + ec.message()));
    // Moves on even after a failed rename, so the next attempt comes after the following midnight
    // and not with every line.
    m_fileStart = now;
    m_nextRotation = calcNextRotateTime(now);
}

void RotatableLogFilehandler::pushMessage(uint32_t level, const char* file, int line, const Utils::EString& text) {
    // Tested before the rotation, which would otherwise open a file again after closeForExit.
    if (m_closed) return;
    rotateIfNeeded();
    FilteredFileHandler::pushMessage(level, file, line, text);
}

// The caller holds the logger's lock, as ~LoggingSystem does.
void RotatableLogFilehandler::closeForExit() {
    m_closed = true;
    m_file.flush();
    m_file.close();
}
