#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::crash {

// What identifies the client in every report.
struct Annotations {
    std::string token;
    std::string appName;
    std::string appVersion;
    std::string uploadLogFileName;
    std::string installationId;
};

// The handler program's settings, handed over on its standard input (never on its command line).
struct HandlerConfig {
    // Empty: reports stay local.
    std::string uploadURL;
    // The report database: reports are written to pending/, finished in completed/.
    std::filesystem::path database;
    Annotations annotations;
};

// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate stack. A crash writes a report
// (signal, fault address, frames, annotations; the token masked) into database/pending, renames it into
// database/completed, writes one byte to wakeFd (when not -1) and ends the process with the signal's default
// action. Call once, on the main thread; false when the folders cannot be made.
bool installCrashHandlers(const std::filesystem::path& database, const Annotations& annotations, int wakeFd);

// Where a crash wakes the handler program from now on (-1: nowhere); after the program was started again.
void setWakeFd(int wakeFd);

// The configuration as text and back; decode is false for anything malformed.
std::string encodeConfig(const HandlerConfig& config);
bool decodeConfig(std::string_view text, HandlerConfig& config);

// The reports of database/completed not uploaded yet, oldest name first.
std::vector<std::filesystem::path> reportsToUpload(const std::filesystem::path& database);
// Posts one report as multipart form data with the five annotations; true on a 2xx answer, after which the report
// is marked uploaded (it stays in completed/). Blocks for at most timeoutSeconds.
bool uploadReport(const HandlerConfig& config, const std::filesystem::path& report, unsigned timeoutSeconds = 30);

}  // namespace cvn::crash
