/*
 * Sends one crash report by HTTP POST and marks it as sent. uploadReport builds the whole
 * multipart body in memory, then drives an UploadLoader on a private io_context until it finishes
 * or a deadline passes, which makes the asynchronous loader a blocking call. Only a completed 2xx
 * answer leads to the mark in uploaded/ that reportsToUpload checks.
 */
#include "cvn_platform_crash/CrashHandler.h"

#include "cvn_common/ASIO/HTTPLoader.h"
#include "cvn_common/Protocols/HTTP/Header.h"
#include "cvn_common/RefObj.h"

#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <fstream>
#include <sstream>

namespace cvn::crash {

namespace {

class UploadLoader final : public ASIO::HTTPLoader {
public:
    explicit UploadLoader(boost::asio::io_context& io) : HTTPLoader(io, new Plugin, 4096) {}
    bool finished() const { return getState() >= 100; }
    // Gives 0 while there is no response header, which fails the 2xx test.
    unsigned status() const { return getResponseHeader() ? getResponseHeader()->getStatusCode() : 0; }
};

// The value is inserted as it is; the boundary line before it and the line break after it delimit
// the part.
std::string formField(const std::string& boundary, const std::string& name, const std::string& value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

std::string randomBoundary() {
    static const char digits[] = "0123456789abcdef";
    std::string boundary = "----cvncrash";
    for (int i = 0; i < 24; ++i) boundary.push_back(digits[std::rand() % 16]);
    return boundary;
}

}  // namespace

bool uploadReport(const HandlerConfig& config, const std::filesystem::path& report, unsigned timeoutSeconds) {
    if (config.uploadURL.empty()) return false;
    std::ifstream file(report, std::ios::binary);
    if (!file) return false;
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::string content = bytes.str();

    // A boundary that occurs in the report would end its part early, so another is drawn until
    // none does.
    std::string boundary = randomBoundary();
    while (content.find(boundary) != std::string::npos) boundary = randomBoundary();
    const Annotations& a = config.annotations;
    std::string body = formField(boundary, "token", a.token) + formField(boundary, "app_name", a.appName) +
                       formField(boundary, "app_version", a.appVersion) +
                       formField(boundary, "upload_log_file_name", a.uploadLogFileName) +
                       formField(boundary, "installation_id", a.installationId);
    // The report is the last part; the two dashes after the final boundary close the body.
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"upload_file_minidump\"; filename=\"" +
            report.filename().native() + "\"\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n--" + boundary +
            "--\r\n";

    boost::asio::io_context io;
    // Declared after io, so this reference is dropped before the io_context is destroyed.
    RefObj::Ptr<UploadLoader> loader(new UploadLoader(io));
    try {
        loader->setURL(config.uploadURL);
    } catch (const std::exception&) {
        return false;
    }
    loader->requestType = Protocols::HTTP::POST;
    loader->contentType = "multipart/form-data; boundary=" + boundary;
    loader->body = std::move(body);
    loader->ioTimeout = timeoutSeconds;
    loader->run();
    // Five seconds beyond the loader's own time-out: with 30, the loop stops after about 35 even
    // if the loader has not finished.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds + 5);
    while (!loader->finished() && std::chrono::steady_clock::now() < deadline)
        io.run_one_for(std::chrono::milliseconds(100));
    // Integer division keeps the class of the status: 204 gives 2 and passes, 302 gives 3 and
    // fails.
    const bool ok = loader->getState() == ASIO::BaseHTTPLoader::StateDone && loader->status() / 100 == 2;
    loader->close();
    // An io_context that ran out of work is stopped, and poll would return at once without
    // restart. The poll runs the handlers that are ready after close.
    io.restart();
    io.poll();
    if (!ok) return false;
    // Marks the report: it stays in completed/ and is not sent again.
    const auto marks = config.database / "uploaded";
    ::mkdir(marks.c_str(), 0700);
    // The empty file is the mark; its name alone counts. The result stays true even when it cannot
    // be created, since the server has the report.
    const int fd = ::open((marks / report.filename()).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    return true;
}

}  // namespace cvn::crash
