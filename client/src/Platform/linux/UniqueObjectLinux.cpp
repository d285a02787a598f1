/*
 * Claims a name for one process at a time by holding an flock on a lock file. The factory picks
 * the folder from the environment, the constructor only builds the path, and tryLock creates the
 * folder and file and takes the lock. Both the bool conversion and waitForInstanceExit go through
 * tryLock, so asking whether the name is held also tries to take it. The result lives in m_fd,
 * which the destructor closes.
 */
#include "Platform/linux/UniqueObjectLinux.h"

#include "cvn_common/Log/Logger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace IPC {

namespace {

std::filesystem::path envPath(const char* variable) {
    const char* value = std::getenv(variable);
    // Relative values are invalid by the base-directory rules and are ignored.
    if (!value || value[0] != '/') return {};
    return value;
}

}  // namespace

std::shared_ptr<UniqueObject> UniqueObject::create(const std::string& name) {
    return std::make_shared<UniqueObjectLinux>(name, UniqueObjectLinux::defaultFolder());
}

UniqueObjectLinux::UniqueObjectLinux(const std::string& name, std::filesystem::path folder,
                                     std::chrono::milliseconds exitWait)
    : m_name(name), m_path(folder / (name + ".lock")), m_exitWait(exitWait) {}

UniqueObjectLinux::~UniqueObjectLinux() {
    // Closing the descriptor releases the lock; the file stays, so that the name never changes hands between
    // an unlink and a new lock.
    if (m_fd >= 0) ::close(m_fd);
}

std::filesystem::path UniqueObjectLinux::defaultFolder() {
    if (auto runtime = envPath("XDG_RUNTIME_DIR"); !runtime.empty()) return runtime;
    auto cache = envPath("XDG_CACHE_HOME");
    if (cache.empty()) {
        auto home = envPath("HOME");
        if (home.empty()) return std::filesystem::temp_directory_path();
        cache = home / ".cache";
    }
    return cache / "Corvana";
}

bool UniqueObjectLinux::tryLock() const {
    // A second open of the file would conflict with the lock this object already holds, so a held
    // descriptor answers at once.
    if (m_fd >= 0) return true;
    std::error_code ec;
    const auto folder = m_path.parent_path();
    if (!std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (!ec) ::chmod(folder.c_str(), 0700);
    }
    // Without O_CLOEXEC a program started by exec would inherit the descriptor and keep the lock
    // after this process has ended.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        LOGF(Log::WRN, "[instance] cannot open lock file path=%s error=\"%s\"", m_path.c_str(), std::strerror(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

UniqueObjectLinux::operator bool() const { return tryLock(); }

bool UniqueObjectLinux::waitForInstanceExit() {
    const auto deadline = std::chrono::steady_clock::now() + m_exitWait;
    while (!tryLock()) {
        // The deadline is checked after an attempt, so a wait of zero still tries once.
        if (std::chrono::steady_clock::now() >= deadline) {
            LOGF(Log::WRN, "[instance] the running instance did not exit within %lld ms",
                 static_cast<long long>(m_exitWait.count()));
            return false;
        }
        std::this_thread::sleep_for(kExitPollPeriod);
    }
    return true;
}

}  // namespace IPC
