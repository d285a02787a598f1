/*
 * Installs the add-on by copying a local program on a worker thread while reporting progress like
 * a download. A run passes from loading to launching and then completes; atomic flags expose these
 * phases and carry the cancel request. Progress and load reports go through onMain, the final
 * report comes directly from the worker.
 */
#include "Video/Addon/StandInAddonInstaller.h"

#include "Utils/Signals/SignalSlots.h"
#include "cvn_common/Log/Logger.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <filesystem>
#include <system_error>

namespace Video {

namespace fs = std::filesystem;

namespace {
constexpr uint64_t kSteps = 4;
}

StandInAddonInstaller::StandInAddonInstaller(Settings settings) : m_settings(std::move(settings)) {}

StandInAddonInstaller::~StandInAddonInstaller() {
    // Set before the join, so the worker gives up at its next check and the wait is shorter.
    m_cancelled = true;
    Utils::LockGuard guard(m_threadLock);
    if (m_thread.joinable()) m_thread.join();
}

void StandInAddonInstaller::onMain(std::function<void()> fn) {
    // Without a dispatcher the report runs at once on the calling thread.
    if (m_settings.toMainThread)
        m_settings.toMainThread(std::move(fn));
    else
        fn();
}

bool StandInAddonInstaller::isInstalled() {
    std::error_code ec;
    const bool present = fs::exists(fs::path(m_settings.addonFolder) / "bg_mask", ec);
    // A program without a recorded version counts as not installed.
    return present && m_settings.installedVersion && !m_settings.installedVersion().empty();
}

void StandInAddonInstaller::cancel() { m_cancelled = true; }

bool StandInAddonInstaller::updateAddon(bool) {
    if (m_loading || m_launching) return false;
    Utils::LockGuard guard(m_threadLock);
    // A finished thread stays joinable, and assigning over a joinable one would terminate the
    // process.
    if (m_thread.joinable()) m_thread.join();
    m_cancelled = false;
    // Raised before the thread starts, so isLoading is already true when this returns.
    m_loading = true;
    m_thread = std::thread([this] {
        if (Log::Logger* logger = Log::Logger::s_instance.load()) logger->setThreadName("UPDATE");
        install();
    });
    return true;
}

void StandInAddonInstaller::install() {
    // The "download": the stand-in lies on this machine already.
    for (uint64_t step = 0; step <= kSteps && !m_cancelled; ++step)
        onMain([this, step] { loadProgress(step, kSteps); });
    if (m_cancelled) {
        m_loading = false;
        onMain([this] { load(false); });
        return;
    }
    // Raised before loading drops, so there is no moment at which updateAddon sees both flags
    // clear in mid-run.
    m_launching = true;
    m_loading = false;
    onMain([this] { load(true); });

    std::error_code ec;
    const fs::path program = fs::path(m_settings.addonFolder) / "bg_mask";
    fs::create_directories(m_settings.addonFolder, ec);
    // Each step runs only if ec is still clear, so the first error is the one kept for the log.
    if (!ec) fs::copy_file(m_settings.programSource, program, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::permissions(program, fs::perms::owner_all, fs::perm_options::replace, ec);
    // The last look at the cancel flag; a later request no longer stops this run.
    bool ok = !ec && !m_cancelled;
    if (ok) {
        fs::create_directories(m_settings.backgroundsFolder, ec);
        ok = !ec && (!m_settings.writeBackgrounds || m_settings.writeBackgrounds(m_settings.backgroundsFolder));
    }
    // Recorded last and only on success, since isInstalled relies on it.
    if (ok && m_settings.recordVersion) m_settings.recordVersion(m_settings.version);
    if (!ok) LOGF(Log::WRN, "[addon] stand-in installation failed: %s", ec ? ec.message().c_str() : "cancelled");
    m_launching = false;
    complete(ok);
}

}  // namespace Video
