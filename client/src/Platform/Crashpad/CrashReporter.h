#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace CrashReporter {

struct HandlerAttributes {
    std::string token;
    std::string appName;
    std::string appVersion;
    std::string uploadLogFileName;
    std::string installationId;
};

// The folder of finished reports, set by the first start.
extern std::filesystem::path gStrDBPath;

// Makes crashpad/db under the data folder, installs the crash handlers of this process and starts the handler
// program (restarted a few times if it ends) in the background. Main thread, once; true when the start was begun
// (a launch that fails later is logged as "Crash handler startup error").
bool StartCrashHandler(const std::filesystem::path& handlerPath, const std::filesystem::path& dataFolder,
                       const HandlerAttributes& attributes);
// The newest regular file of the last seven days in the finished reports, or an empty path.
std::filesystem::path GetMostRecentCrashReportFilePath();
std::filesystem::path GetMostRecentCrashReportFilePath(std::time_t now);

// Where the handler program posts reports; the build's setting unless a test points it elsewhere.
void setUploadURLForTesting(const std::string& url);

// What the composition root knows of the application for the crash handler start.
struct CrashHandlerStart {
    std::filesystem::path handlerProgram;
    std::filesystem::path dataFolder;
    std::string appNameLong;
    std::string version;
    std::string logFilePath;
    std::string installationId;
};

// Starts crash reporting with the build's upload token; logs "Crash handler startup error" when it fails.
void startCrashHandler(const CrashHandlerStart& start);

}  // namespace CrashReporter
