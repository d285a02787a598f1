#include "Platform/Crashpad/CrashReporter.h"

#include "Platform/ProcessLauncher/Executor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_crash/CrashHandler.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <system_error>
#include <thread>

#ifndef CVN_CRASH_UPLOAD_URL
#define CVN_CRASH_UPLOAD_URL ""
#endif
#ifndef CVN_CRASH_UPLOAD_TOKEN
#define CVN_CRASH_UPLOAD_TOKEN ""
#endif

namespace CrashReporter {

std::filesystem::path gStrDBPath;

namespace {

constexpr int kMaxRestarts = 3;

std::string& uploadURL() {
    static std::string url = CVN_CRASH_UPLOAD_URL;
    return url;
}

// The handler program, its pipe and the io thread that watches it. Lives for the rest of the process: the
// program must outlive every object of the client.
class HandlerProcess {
public:
    HandlerProcess(std::filesystem::path program, cvn::crash::HandlerConfig config)
        : m_program(std::move(program)),
          m_config(std::move(config)),
          m_work(boost::asio::make_work_guard(m_io)),
          m_thread([this] {
              if (auto* logger = Log::Logger::instance()) logger->setThreadName("crash");
              m_io.run();
          }) {}

    // Main thread, once: the launch runs on the io thread, which owns the executor and restarts the program. The
    // start does not wait for it: the launch forks the whole client, the slowest step before the main window. A
    // crash before the program runs leaves its report all the same, which the program of the next start uploads.
    void start() {
        boost::asio::post(m_io, [this] {
            if (!launch()) LOGS(Log::FLT, "Crash handler startup error");
        });
    }

private:
    // Io thread.
    bool launch() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        const std::string text = cvn::crash::encodeConfig(m_config);
        // The settings, the token among them, reach the program on its standard input only.
        const bool written = ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        System::Process::Executor::Parameters parameters{
            m_program.parent_path().native(), m_program.filename(), {}, fds[0]};
        auto observer = System::Process::Executor::createObserver(parameters, m_io);
        observer->exited.connect(
            [this](int code, std::error_code) { boost::asio::post(m_io, [this, code] { onExited(code); }); });
        const bool started = written && m_executor.asyncLaunch(parameters, observer);
        ::close(fds[0]);
        if (!started) {
            ::close(fds[1]);
            return false;
        }
        cvn::crash::setWakeFd(fds[1]);
        if (m_wakeFd >= 0) ::close(m_wakeFd);
        m_wakeFd = fds[1];
        return true;
    }

    void onExited(int code) {
        LOGF(Log::WRN, "[crash] handler program ended code=%d restarts=%d", code, m_restarts);
        if (m_restarts >= kMaxRestarts) return;
        ++m_restarts;
        launch();
    }

    const std::filesystem::path m_program;
    const cvn::crash::HandlerConfig m_config;
    boost::asio::io_context m_io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    System::Process::Executor m_executor;
    int m_wakeFd = -1;
    int m_restarts = 0;
    std::thread m_thread;
};

bool ensureFolder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) return true;
    return ::mkdir(folder.c_str(), 0700) == 0;
}

}  // namespace

bool StartCrashHandler(const std::filesystem::path& handlerPath, const std::filesystem::path& dataFolder,
                       const HandlerAttributes& attributes) {
    const auto crashpad = dataFolder / "crashpad";
    const auto database = crashpad / "db";
    if (!ensureFolder(crashpad) || !ensureFolder(database)) {
        LOGS(Log::WRN, "Failed to create crash DB directories");
        return false;
    }
    gStrDBPath = database / "completed";
    cvn::crash::HandlerConfig config;
    config.uploadURL = uploadURL();
    config.database = database;
    config.annotations = {attributes.token, attributes.appName, attributes.appVersion, attributes.uploadLogFileName,
                          attributes.installationId};
    if (!cvn::crash::installCrashHandlers(database, config.annotations, -1)) return false;
    // Never destroyed: the thread and the program serve until the process ends.
    static HandlerProcess* process = nullptr;
    if (!process) process = new HandlerProcess(handlerPath, config);
    process->start();
    LOGS(Log::INF, "Crash handler started successfully");
    return true;
}

std::filesystem::path GetMostRecentCrashReportFilePath() {
    return GetMostRecentCrashReportFilePath(std::time(nullptr));
}

std::filesystem::path GetMostRecentCrashReportFilePath(std::time_t now) {
    std::filesystem::path result;
    std::error_code ec;
    if (gStrDBPath.empty() || !std::filesystem::is_directory(gStrDBPath, ec)) return result;
    std::time_t threshold = now - 604800;
    for (const auto& entry : std::filesystem::directory_iterator(gStrDBPath)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (st.st_mtime > threshold) {
            result = entry.path();
            threshold = st.st_mtime;
        }
    }
    return result;
}

void setUploadURLForTesting(const std::string& url) { uploadURL() = url; }

void startCrashHandler(const CrashHandlerStart& start) {
    CrashReporter::HandlerAttributes attributes{CVN_CRASH_UPLOAD_TOKEN, start.appNameLong, start.version,
                                                start.logFilePath.empty() ? std::string("./") : start.logFilePath,
                                                start.installationId};
    if (!CrashReporter::StartCrashHandler(start.handlerProgram, start.dataFolder, attributes))
        LOGS(Log::FLT, "Crash handler startup error");
}

}  // namespace CrashReporter
