#pragma once

#include "IPC/UniqueObject.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace IPC {

// The instance token as an exclusive flock on a lock file of the user's (mode 0600): the kernel releases it when
// the holding process ends in any way, a crash or SIGKILL included.
class UniqueObjectLinux final : public UniqueObject {
public:
    static constexpr std::chrono::milliseconds kDefaultExitWait{10000};
    static constexpr std::chrono::milliseconds kExitPollPeriod{50};

    // The lock file is <folder>/<name>.lock; the folder is created (mode 0700) when missing.
    UniqueObjectLinux(const std::string& name, std::filesystem::path folder,
                      std::chrono::milliseconds exitWait = kDefaultExitWait);
    ~UniqueObjectLinux() override;

    explicit operator bool() const override;
    bool waitForInstanceExit() override;

    const std::filesystem::path& lockPath() const { return m_path; }

    // $XDG_RUNTIME_DIR, or the user's cache folder ($XDG_CACHE_HOME or ~/.cache) joined with "Corvana".
    static std::filesystem::path defaultFolder();

private:
    bool tryLock() const;

    const std::string m_name;
    const std::filesystem::path m_path;
    const std::chrono::milliseconds m_exitWait;
    mutable int m_fd = -1;  // Open and locked while this process holds the name.
};

}  // namespace IPC
