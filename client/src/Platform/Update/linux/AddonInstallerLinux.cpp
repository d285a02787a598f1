/*
 * Checks a downloaded add-on package and runs it as a child process. launch verifies type and
 * signature, sets the mode, and then either waits for the exit or connects to an observer that
 * reports it later. Both ways call completeSignal with true only for exit code 0.
 */
#include "Platform/Update/linux/AddonInstallerLinux.h"

#include "Platform/ProcessLauncher/Executor.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_crypto/SignedFile.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <utility>

namespace Update::Platform {

namespace {

constexpr size_t kMaxAddonSignature = 4096;

// Closes its descriptor once at the end of the scope; copying is barred because two owners would
// close the same number twice.
class AddonFd {
public:
    explicit AddonFd(int fd) : m_fd(fd) {}
    ~AddonFd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    AddonFd(const AddonFd&) = delete;
    AddonFd& operator=(const AddonFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Gives an empty string for a file that is missing, a link or too long. The buffer has one byte
// more than the limit to tell the last case: 4096 bytes are returned, while 4097 are refused.
std::string readAddonSignature(const std::filesystem::path& path) {
    AddonFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return {};
    std::string out(kMaxAddonSignature + 1, '\0');
    size_t have = 0;
    while (have < out.size()) {
        const ssize_t got = ::read(fd.get(), out.data() + have, out.size() - have);
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    if (have > kMaxAddonSignature) return {};
    out.resize(have);
    return out;
}

}  // namespace

AddonInstallerLinux::AddonInstallerLinux(boost::asio::io_context& io, Settings settings)
    : Installer(io), m_settings(std::move(settings)), m_executor(std::make_unique<System::Process::Executor>()) {}

AddonInstallerLinux::~AddonInstallerLinux() {
    m_exited.disconnect();
    m_executor.reset();
}

bool AddonInstallerLinux::launch(const LaunchParameters& parameters) {
    CVN_DCHECK_MAIN_THREAD();
    const std::filesystem::path package = parameters.directory / parameters.fileName;
    {
        // One descriptor serves the type check, the signature check and the mode change, so all
        // three concern the same file. O_NOFOLLOW refuses a link in place of the package.
        AddonFd fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            LOGF(Log::FLT, "[addon][installer] package cannot be read: %s", std::strerror(errno));
            completeSignal(false);
            return false;
        }
        const cvn::crypto::SignedFileCheck check = cvn::crypto::checkSignedFile(
            fd.get(), readAddonSignature(package.string() + ".sig"), m_settings.publicKeyPem);
        if (!check.signatureValid) {
            LOGF(Log::FLT, "[addon][installer] package signature check failed: %s", check.reason.c_str());
            completeSignal(false);
            return false;
        }
        // Owner read and execute, others execute: the package runs, nobody rewrites it in place.
        if (::fchmod(fd.get(), 0501) != 0) {
            LOGF(Log::FLT, "[addon][installer] package mode not set: %s", std::strerror(errno));
            completeSignal(false);
            return false;
        }
    }
    System::Process::Executor::Parameters p;
    p.folder = parameters.directory.string();
    p.executable = parameters.fileName;
    p.arguments = {"--skip-license", "--exclude-subdir", "--prefix=" + m_settings.addonFolder.string()};
    if (!parameters.async) {
        const bool started = m_executor->syncLaunch(p);
        int code = -1;
        // The code stays -1 unless wait fills it in. A package that ends with code 3 gives
        // completeSignal(false), yet launch returns true, because the return value only tells that
        // it started.
        const bool ok = started && m_executor->wait(code) && code == 0;
        if (started) LOGF(Log::INF, "[addon][installer] terminated code=%d", code);
        completeSignal(ok);
        return started;
    }
    auto observer = System::Process::Executor::createObserver(p, m_io);
    // Connected before the launch, so that even a package that ends at once is reported. The
    // member holds the connection because the callback uses this.
    m_exited = observer->exited.connect([this](int code, std::error_code error) {
        LOGF(Log::INF, "[addon][installer] terminated code=%d", code);
        completeSignal(!error && code == 0);
    });
    return m_executor->asyncLaunch(p, std::move(observer));
}

}  // namespace Update::Platform
