#include "Update/Install/Installer.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_crypto/SignedFile.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <system_error>
#include <utility>

namespace Update {

namespace {

// A detached DER signature of P-256 is at most 72 bytes; anything much larger is not one.
constexpr size_t kMaxSignature = 4096;

// The path's text form in double quotes, a quote or an ampersand inside preceded by "&".
std::string quoted(const std::filesystem::path& path) {
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '"' || c == '&') out += '&';
        out += c;
    }
    return out + "\"";
}

std::filesystem::path signaturePath(const std::filesystem::path& package) {
    return std::filesystem::path(package.string() + ".sig");
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A regular file opened without following a link at its last step; -1 otherwise.
int openRegular(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string readSignature(const std::filesystem::path& path) {
    FileDescriptor fd(openRegular(path));
    if (fd.get() < 0) return {};
    std::string out(kMaxSignature + 1, '\0');
    size_t have = 0;
    while (have < out.size()) {
        const ssize_t got = ::read(fd.get(), out.data() + have, out.size() - have);
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    if (have > kMaxSignature) return {};
    out.resize(have);
    return out;
}

}  // namespace

Installer::Installer(boost::asio::io_context& io, std::shared_ptr<Platform::Installer> platform, Settings settings)
    : rz::HTTPRequestContainer(io), platformInstaller(std::move(platform)), m_settings(std::move(settings)) {
    if (platformInstaller) {
        m_complete = platformInstaller->completeSignal.connect([this](bool ok) { signals.completeSignal(ok); });
    }
}

Installer::~Installer() {
    m_complete.disconnect();
    cancelAll();
}

bool Installer::safeFileName(const std::filesystem::path& name) const {
    const std::string text = name.string();
    if (text.empty() || text == "." || text == ".." || name.filename() != name) return false;
    if (text.find('\0') != std::string::npos) return false;
    const std::string& suffix = m_settings.requiredSuffix;
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void Installer::load(const std::string& url, const std::filesystem::path& dir, const std::filesystem::path& name) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::INF, "[installer] load %s", url.c_str());
    if (loading) return;
    m_request.reset();
    directory = dir;
    fileName = name;
    m_url = url;
    m_stage = Stage::Package;
    loading = true;
    cancelled = false;
    progress = 0.0;
    if (dir.empty() || !safeFileName(name)) {
        LOGF(Log::FLT, "[installer] Directory or file name is empty");
        post_to_main_thread([self = shared_from_this()] { self->onUIRequestComplete({}, false); });
    } else if (!startStage()) {
        post_to_main_thread([self = shared_from_this()] { self->onUIRequestComplete({}, false); });
    }
    signals.loadProgressSignal(0, 0);
}

bool Installer::startStage() {
    const std::filesystem::path package = directory / fileName;
    rz::HTTPRequest::RequestParams params;
    params.url = m_stage == Stage::Package ? m_url : m_url + ".sig";
    params.outputFile = (m_stage == Stage::Package ? package : signaturePath(package)).string();
    params.reportDownloadProgress = m_stage == Stage::Package;
    params.responseFormat = rz::HTTPRequest::Response::File;
    m_request = request(params);
    return static_cast<bool>(m_request);
}

void Installer::onRequestSuccess(RefObj::Ptr<rz::HTTPRequest> r) {
    rz::HTTPRequestContainer::onRequestSuccess(r);
    if (auto self = weak_from_this().lock()) post_to_main_thread([self, r] { self->onUIRequestComplete(r, true); });
}

void Installer::onRequestError(RefObj::Ptr<rz::HTTPRequest> r, const std::string&, unsigned) {
    rz::HTTPRequestContainer::onRequestError(r, std::string(), 0);
    if (auto self = weak_from_this().lock()) post_to_main_thread([self, r] { self->onUIRequestComplete(r, false); });
}

void Installer::onRequestProgress(RefObj::Ptr<rz::HTTPRequest> r, unsigned long long done, unsigned long long total) {
    if (auto self = weak_from_this().lock())
        post_to_main_thread([self, r, done, total] { self->onUIRequestProgress(r, done, total); });
}

void Installer::onUIRequestProgress(const RefObj::Ptr<rz::HTTPRequest>& r, unsigned long long done,
                                    unsigned long long total) {
    CVN_DCHECK_MAIN_THREAD();
    if (!loading || r != m_request || m_stage != Stage::Package) return;
    // An unknown length keeps the last fraction.
    if (total > 0) progress = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    signals.loadProgressSignal(done, total);
}

void Installer::onUIRequestComplete(const RefObj::Ptr<rz::HTTPRequest>& r, bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    // A completion of a request that cancel or a newer load left behind.
    if (r && r != m_request) return;
    if (!loading) return;
    if (ok && r) {
        auto response = r->getResponse(rz::HTTPRequest::Response::File);
        if (!response || response->format == rz::HTTPRequest::Response::Error) ok = false;
    }
    if (ok && m_stage == Stage::Package && m_settings.signedDownloads) {
        // The signature must arrive too before the download counts.
        m_stage = Stage::Signature;
        if (startStage()) return;
        ok = false;
    }
    finishLoad(ok);
}

void Installer::finishLoad(bool ok) {
    loading = false;
    if (ok) {
        progress = 1.0;
        if (launching) {
            if (cancelled) {
                launching = false;
            } else {
                LaunchParameters again;
                again.directory = directory;
                again.fileName = fileName;
                again.arguments = arguments;
                again.hash = hash;
                start(again);
            }
        }
    } else {
        progress = 0.0;
        launching = false;
    }
    signals.loadSignal(ok);
}

bool Installer::fail(const char* line) {
    LOGF(Log::FLT, "[installer] %s", line);
    signals.failSignal();
    launching = false;
    return false;
}

bool Installer::launch(const LaunchParameters& parameters) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::INF, "[installer] launch %s", quoted(parameters.fileName).c_str());
    if (!launching) return start(parameters);
    LOGF(Log::FLT, "[installer] Already launching");
    return false;
}

bool Installer::start(const LaunchParameters& parameters) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::INF, "[installer] start %s", quoted(parameters.fileName).c_str());
    // A name from the configuration that is not a plain file name is no name at all.
    if (parameters.directory.empty() || !safeFileName(parameters.fileName))
        return fail("Directory or file name is empty");
    launching = true;
    launched = false;
    directory = parameters.directory;
    fileName = parameters.fileName;
    arguments = parameters.arguments;
    hash = parameters.hash;

    const std::filesystem::path package = directory / fileName;
    cvn::crypto::SignedFileCheck check;
    bool present = false;
    {
        FileDescriptor fd(openRegular(package));
        present = fd.get() >= 0;
        if (present)
            check =
                cvn::crypto::checkSignedFile(fd.get(), readSignature(signaturePath(package)), m_settings.publicKeyPem);
    }
    const bool digestMatches = present && check.read && (parameters.hash.empty() || parameters.hash == check.md5Hex);
    if (digestMatches && check.signatureValid) {
        signals.launchSignal();
        if (!platformInstaller || !platformInstaller->launch(parameters)) return fail("Failed to exec installer");
        launching = false;
        launched = true;
        if (m_settings.close) m_settings.close();
        return true;
    }
    if (!parameters.url.empty()) {
        load(parameters.url, directory, fileName);
        return false;
    }
    if (digestMatches) {
        LOGF(Log::FLT, "[installer] Package signature check failed: %s", check.reason.c_str());
    } else {
        LOGF(Log::FLT, "[installer] Invalid MD5 hash - given: %s actual: %s", parameters.hash.c_str(),
             parameters.hash.empty() ? "" : (present ? check.md5Hex.c_str() : "d41d8cd98f00b204e9800998ecf8427e"));
    }
    signals.failSignal();
    launching = false;
    return false;
}

void Installer::cancel() {
    CVN_DCHECK_MAIN_THREAD();
    cancelled = true;
    loading = false;
    launching = false;
    progress = 0.0;
    if (m_request) m_request->cancel();
    m_request.reset();
    if (directory.empty() || fileName.empty()) return;
    const std::filesystem::path package = directory / fileName;
    std::filesystem::remove(package);  // raises for anything but a missing file
    std::filesystem::remove(signaturePath(package));
}

bool Installer::isDownloaded() const {
    CVN_DCHECK_MAIN_THREAD();
    std::error_code error;
    return !directory.empty() && !fileName.empty() &&
           std::filesystem::symlink_status(directory / fileName, error).type() !=
               std::filesystem::file_type::not_found &&
           !error;
}

bool Installer::isInstalled() const {
    CVN_DCHECK_MAIN_THREAD();
    return false;
}

AddonInstaller::AddonInstaller(boost::asio::io_context& io, std::shared_ptr<Platform::Installer> platform,
                               Settings settings, Presence presence)
    : Installer(io, std::move(platform), std::move(settings)), m_presence(std::move(presence)) {}

bool AddonInstaller::isInstalled() const {
    CVN_DCHECK_MAIN_THREAD();
    std::string version = m_presence.installedVersion ? m_presence.installedVersion() : std::string();
    if (version.empty()) version = "0.0.0";
    if (version == "0.0.0" || m_presence.folder.empty()) return false;
    std::error_code error;
    if (!std::filesystem::is_directory(m_presence.folder, error)) return false;
    return std::filesystem::symlink_status(m_presence.folder / "bg_mask", error).type() !=
               std::filesystem::file_type::not_found &&
           !error;
}

std::string Installer::calcMD5hash(const std::filesystem::path& path) {
    FileDescriptor fd(openRegular(path));
    if (fd.get() < 0) return "d41d8cd98f00b204e9800998ecf8427e";  // the digest of nothing, as for an empty read
    return cvn::crypto::checkSignedFile(fd.get(), std::string(), std::string()).md5Hex;
}

}  // namespace Update
