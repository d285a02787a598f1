/*
 * Carries out one report in small steps: each run() does what it can without waiting and returns
 * the step to enter next, or -1 when finished. TaskReportIssue goes through its files by index,
 * driving a TaskZipFile where compression is needed and then a TaskUploadFile, and collects the
 * tokens in body. Only after the last file does it post the issue. Compressed copies are listed in
 * compressedFiles and deleted when the report ends, fails or is destroyed.
 */
#include "ReportIssue/Tasks/ReportIssueTasks.h"

#include "Utils/Zip/ZipLib.h"
#include "WebAPI/Tasks/TaskHTTPRequest.h"

#include "cvn_common/Log/Logger.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iomanip>
#include <sstream>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace Tools::ReportIssue {

namespace {

// The copy holds the user's logs: it is made owner-only before a byte goes in. A link in its place is refused.
bool createPrivate(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The mode given to open applies only to a file it creates, so a copy left from before gets
    // its permissions tightened here.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

bool isRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

TaskZipFile::TaskZipFile(fs::path source, fs::path destination)
    : source(std::move(source)), destination(std::move(destination)) {}

TaskZipFile::~TaskZipFile() {
    // Destroying a joinable std::thread would terminate the program, and the worker uses this
    // object's members until it ends.
    if (m_thread && m_thread->joinable()) m_thread->join();
}

bool TaskZipFile::isDone() {
    Utils::LockGuard guard(m_lock);
    return m_done;
}

int TaskZipFile::run() {
    switch (state) {
        case 0:
            m_thread = std::make_shared<std::thread>([this] {
                if (auto* logger = Log::Logger::instance()) logger->setThreadName("ZIP");
                bool result = false;
                if (createPrivate(destination)) {
                    result = ZipLib::zipFile(source, destination);
                    // A partial copy is ours to remove; nobody else lists it.
                    if (!result) {
                        std::error_code ec;
                        fs::remove(destination, ec);
                    }
                } else {
                    const int error = errno;
                    LOGF(Log::WRN, "[ReportIssue] cannot create the compressed copy, error: %d", error);
                }
                // Stored before m_done is set under the lock; the main thread reads it only after
                // seeing m_done and joining.
                ok = result;
                Utils::LockGuard guard(m_lock);
                m_done = true;
            });
            return 1;
        case 1:
            if (!isDone()) return 1;
            // The worker has nothing left to do after setting m_done, so this join is brief.
            m_thread->join();
            m_thread.reset();
            return -1;
        default:
            return -1;
    }
}

TaskUploadFile::TaskUploadFile(fs::path path, IssueServer server)
    : path(std::move(path)), m_server(std::move(server)) {}

TaskUploadFile::~TaskUploadFile() = default;

void TaskUploadFile::fillHTTPRequest() {
    params = {};
    params.method = "post";
    params.url = m_server.baseUrl + "/uploads.json";
    params.auth = "basic";
    params.user = m_server.login;
    params.password = m_server.password;
    params.headers["Content-Type"] = "application/octet-stream";
    params.upload = true;
    params.uploadFile = path.string();
}

int TaskUploadFile::run() {
    switch (state) {
        case 0:
            fillHTTPRequest();
            http = std::make_shared<WebAPI::TaskHTTPRequest>(params);
            // The request gets its first step in the same run that creates it.
            [[fallthrough]];
        case 1:
            (*http)();
            return http->is_done() ? -1 : 1;
        default:
            return -1;
    }
}

// http is null until the first run, which counts as no success.
bool TaskUploadFile::success() const { return http && http->is_done() && http->success; }

std::string TaskUploadFile::getUploadToken() {
    if (!success()) return {};
    ResponseFile answer;
    fromJSON(http->getResponse(), answer);
    return answer.upload.token;
}

TaskReportIssue::TaskReportIssue(const std::string& contact, const std::string& description,
                                 std::vector<fs::path> files, IssueServer server, const ReportFacts& facts)
    : files(std::move(files)), m_server(std::move(server)) {
    body.issue = BodyIssue(contact, description, facts);
}

TaskReportIssue::~TaskReportIssue() { deleteCompressedFiles(); }

int TaskReportIssue::run() {
    switch (state) {
        case kNextFile:
            // Checked before any file is touched, so no copy is made and no request goes out.
            if (m_server.baseUrl.empty()) {
                LOGS(Log::WRN, "[ReportIssue] no issue-report server is configured");
                return fail();
            }
            return nextFile();
        case kZipping:
            (*zip)();
            if (!zip->is_done()) return kZipping;
            if (!zip->ok) return fail();
            // The copy takes the original's place, so the upload sends it and the issue names it:
            // "App.log" becomes "App.log.gz" with the gzip content type.
            files[index] = zipPath;
            // From here on deleteCompressedFiles knows the copy; one whose compression failed was
            // already removed by the worker.
            compressedFiles.push_back(zipPath);
            zip.reset();
            return startUpload(files[index]);
        case kUploading: {
            (*upload)();
            if (!upload->is_done()) return kUploading;
            if (!upload->success()) return fail();
            const std::string token = upload->getUploadToken();
            // An upload without a token cannot be named in the issue, so it is left out and the
            // report goes on.
            if (!token.empty())
                body.issue.uploads.push_back({token, files[index].filename().string(), getFileType(files[index])});
            upload.reset();
            ++index;
            return nextFile();
        }
        case kIssue:
            (*http)();
            if (!http->is_done()) return kIssue;
            deleteCompressedFiles();
            // Means that the request ended, not that the server accepted it; succeeded() also
            // looks at the request's own result.
            completed = true;
            return kDone;
        default:
            return kDone;
    }
}

// Starts work on the next usable file from index on, or posts the issue when none is left. Paths
// that are not regular files are skipped without failing the report.
int TaskReportIssue::nextFile() {
    for (; index < files.size(); ++index) {
        const fs::path& file = files[index];
        if (!isRegularFile(file)) continue;
        if (!isFileShouldBeCompressed(file)) return startUpload(file);
        zipPath = file;
        // Appended rather than replacing the extension, so the copy lies beside its source and
        // keeps the full name.
        zipPath += ".gz";
        zip = std::make_shared<TaskZipFile>(file, zipPath);
        (*zip)();
        return kZipping;
    }
    fillHTTPRequest();
    http = std::make_shared<WebAPI::TaskHTTPRequest>(params);
    (*http)();
    return kIssue;
}

int TaskReportIssue::startUpload(const fs::path& file) {
    upload = std::make_shared<TaskUploadFile>(file, m_server);
    (*upload)();
    return kUploading;
}

// Leaves completed false, so succeeded() reports failure even though the task ends normally.
int TaskReportIssue::fail() {
    deleteCompressedFiles();
    return kDone;
}

void TaskReportIssue::fillHTTPRequest() {
    params = {};
    params.method = "post";
    params.url = m_server.baseUrl + "/issues.json";
    params.auth = "basic";
    params.user = m_server.login;
    params.password = m_server.password;
    params.headers["Content-Type"] = "application/json";
    params.body = toJSON(body);
}

void TaskReportIssue::deleteCompressedFiles() {
    // Released before the files are deleted: dropping the last reference to a zip task joins its
    // worker.
    zip.reset();
    upload.reset();
    for (const fs::path& path : compressedFiles) {
        std::error_code ec;
        // The error_code form does not throw on a filesystem error, which matters as the
        // destructor comes through here too. A copy that is already gone is no error.
        fs::remove(path, ec);
        if (!ec) continue;
        std::ostringstream quoted;
        quoted << path;
        LOGF(Log::FLT, "[ReportIssue] failed to delete file '%s', error: %d (%s)", quoted.str().c_str(), ec.value(),
             ec.message().c_str());
    }
    compressedFiles.clear();
}

std::string TaskReportIssue::getReportId() {
    if (!succeeded()) return {};
    ResponseReport answer;
    fromJSON(http->getResponse(), answer);
    return answer.issue.id;
}

bool TaskReportIssue::succeeded() const { return completed && http && http->success; }

}  // namespace Tools::ReportIssue
