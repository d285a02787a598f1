/*
 * Drives the client's and the add-on's updates: a loaded configuration decides what is downloaded
 * ahead, and a later request hands the packages to their installers. Requests run on one "UPDATE"
 * thread, while decisions and outgoing signals belong to the main thread, with completions from
 * the other thread posted back to it. The manager must be owned by a shared pointer, and
 * initialize() must run before start(), or the sub-objects' signals reach nobody. A requested
 * client update waits until a required add-on update has ended. Version facts flow through
 * callbacks in the settings: completed steps store them, and the next requirement check reads
 * them.
 */
#include "Update/UpdateManager.h"

#include "Update/Changelog/Changelog.h"
#include "Update/Install/Installer.h"
#include "async/Tasks/Tasks.h"

#include "Utils/Zip/ZipLib.h"
#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <boost/signals2/connection.hpp>

#include <system_error>
#include <utility>

namespace Update {

namespace {

// The static is built on first use. It is weak, so registering a manager does not keep it alive,
// and getUpdater() gives null once the manager is gone or when none was set.
std::weak_ptr<UpdateManager>& registered() {
    static std::weak_ptr<UpdateManager> updater;
    return updater;
}

// Stands in while no launcher is set: the client stays open rather than close with nothing installed.
class NoLauncher final : public Platform::Installer {
public:
    using Platform::Installer::Installer;
    bool launch(const LaunchParameters&) override {
        LOGF(Log::WRN, "[installer] no launcher on this build");
        // The base class answers true, which would count as a package started and lead to the
        // request to close the client.
        return false;
    }
};

// The default backgrounds are present while the folder holds a regular file named "*.jpg" (lower case only).
bool holdsPicture(const std::filesystem::path& folder) {
    // The error_code overloads turn a missing or unreadable folder into "no picture" instead of an
    // exception. The loop tests the code before the iterator because increment() may also set it.
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code kind;
        // The size test comes first because size() - 4 would wrap round for a shorter name. For
        // "a.jpg" the comparison starts at 5 - 4 = 1 and matches; "a.JPG" does not.
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".jpg") == 0 && it->is_regular_file(kind)) return true;
    }
    return false;
}

// A file name from the configuration, or nothing when it is not a plain one.
std::filesystem::path plainName(const std::string& name) {
    const std::filesystem::path path(name);
    // Comparing with filename() rejects anything that has a folder part: for "../x.deb" the
    // filename is "x.deb", which differs from the path, so the result is empty. "." and ".." equal
    // their own filename and need their own tests.
    if (name.empty() || name == "." || name == ".." || path.filename() != path) return {};
    return path;
}

// Runs fn on the main thread: at once there, posted from any other thread.
void onMain(std::function<void()> fn) {
    // On the main thread fn has finished when this returns, so a slot using it runs inside the
    // signal's emission. From elsewhere it runs later, and whatever fn captured must still be
    // valid then.
    if (cvn::mainloop::isMainThread()) {
        fn();
    } else {
        post_to_main_thread(std::move(fn));
    }
}

// An empty folder stays empty rather than giving a relative name such as "downloaded", which would
// resolve against the working directory. Callers test empty() to skip the feature.
std::filesystem::path inFolder(const std::filesystem::path& folder, const char* name) {
    return folder.empty() ? std::filesystem::path() : folder / name;
}

}  // namespace

std::shared_ptr<UpdateManager> getUpdater() { return registered().lock(); }

void setUpdater(std::weak_ptr<UpdateManager> updater) { registered() = std::move(updater); }

// started tells whether the thread runs, running whether the periodic check may go on. They
// differ: checkUpdates() or makeWebConfig() can start the thread without start() having been
// called.
struct UpdateManager::Impl {
    ASIO::Processor processor{"UPDATE"};
    bool started = false;
    // Between start and stop: the periodic check ends with stop, or its next round would start the thread again.
    bool running = false;
    std::vector<boost::signals2::scoped_connection> connections;
};

UpdateManager::UpdateManager(WebConfig::Server server) : UpdateManager(std::move(server), Settings()) {}

// Members are initialised in the order the class declares them, whatever the order of this list.
// The three paths must therefore stay declared ahead of m_settings, which moves from the parameter
// they read.
UpdateManager::UpdateManager(WebConfig::Server server, Settings settings)
    : changelogPath(inFolder(settings.installationPath, "changelog.txt")),
      downloadPath(inFolder(settings.installationPath, "downloaded")),
      disableUpdatePath(inFolder(settings.installationPath, "disable_update")),
      m_impl(std::make_unique<Impl>()),
      m_server(std::move(server)),
      m_settings(std::move(settings)) {
    // The io context exists before its thread runs: the sub-objects are built on it now.
    webConfig = std::make_shared<WebConfig>(m_impl->processor.ioService(), m_server);
    // These sub-objects use the processor's io context directly and not through ioContext(), which
    // would start the thread already during construction.
    changelog = std::make_shared<Changelog>(m_impl->processor.ioService(), m_settings.preferredLang);
    boost::asio::io_context& io = m_impl->processor.ioService();
    std::shared_ptr<Platform::Installer> launcher =
        m_settings.makeLauncher ? m_settings.makeLauncher(io) : std::make_shared<NoLauncher>(io);
    Installer::Settings s;
    s.publicKeyPem = m_settings.publicKeyPem;
    s.requiredSuffix = ".deb";
    s.close = m_settings.close;
    installer = std::make_shared<Installer>(io, std::move(launcher), s);

    const Settings::Addon& addon = m_settings.addon;
    // No close callback is set here, so the client is not asked to close after an add-on package
    // was handed over.
    Installer::Settings a;
    a.publicKeyPem = m_settings.publicKeyPem;
    AddonInstaller::Presence presence{addon.installedVersion, addon.folder};
    addonInstaller = std::make_shared<AddonInstaller>(
        io, addon.makeLauncher ? addon.makeLauncher(io) : std::make_shared<NoLauncher>(io), a, presence);
    // The archive holds pictures only: fetched without a signature, never run (its launcher refuses).
    a.requiredSuffix = ".zip";
    // addonInstaller took its settings by value, so changing a here affects only the archive's
    // installer. With the key emptied, that installer refuses every package it is asked to start.
    a.signedDownloads = false;
    a.publicKeyPem.clear();
    addonResInstaller = std::make_shared<AddonInstaller>(io, std::make_shared<NoLauncher>(io), a, presence);
}

UpdateManager::~UpdateManager() {
    m_impl->connections.clear();
    // Their requests go before the thread they run on.
    webConfig.reset();
    changelog.reset();
    installer.reset();
    addonInstaller.reset();
    addonResInstaller.reset();
    // Only when stop() has not already ended the thread; it clears started for that reason.
    if (m_impl->started) m_impl->processor.stop(true);
}

// Kept apart from the constructor because shared_from_this() works only once a shared pointer owns
// the manager. Call it once: a second call would connect every slot again, and each event would be
// passed on twice.
void UpdateManager::initialize() {
    CVN_DCHECK_MAIN_THREAD();
    // The sub-objects are ours: their slots hold the manager weakly, or it would own itself.
    std::weak_ptr<UpdateManager> weak = shared_from_this();
    auto& c = m_impl->connections;
    c.emplace_back(webConfig->loadStartSignal.connect([weak] {
        if (auto self = weak.lock()) self->signals.configLoadStart();
    }));
    c.emplace_back(webConfig->loadSignal.connect([weak](bool ok) {
        if (auto self = weak.lock()) self->onConfigLoadSignal(ok);
    }));
    c.emplace_back(changelog->loadSignal.connect([weak](bool ok) {
        if (auto self = weak.lock()) self->signals.changelogLoad(ok);
    }));
    c.emplace_back(installer->signals.launchSignal.connect([weak] {
        if (auto self = weak.lock()) self->signals.installerLaunch();
    }));
    c.emplace_back(installer->signals.loadSignal.connect([weak](bool ok) {
        if (auto self = weak.lock()) {
            // Cleared before the signal goes out, so that its listeners already see the launch as
            // no longer pending.
            self->launching = false;
            self->signals.installerLoad(ok);
        }
    }));
    c.emplace_back(installer->signals.loadProgressSignal.connect([weak](unsigned long long d, unsigned long long t) {
        if (auto self = weak.lock()) self->signals.installerLoadProgress(d, t);
    }));
    for (Installer* addon :
         {static_cast<Installer*>(addonInstaller.get()), static_cast<Installer*>(addonResInstaller.get())}) {
        c.emplace_back(addon->signals.launchSignal.connect([weak] {
            if (auto self = weak.lock()) self->signals.addonInstallerLaunch();
        }));
    }
    c.emplace_back(addonInstaller->signals.loadSignal.connect([weak](bool ok) {
        if (auto self = weak.lock()) self->onAddonInstallerLoadSignal(ok);
    }));
    // A package run in the background ends on the "UPDATE" thread.
    c.emplace_back(addonInstaller->signals.completeSignal.connect([weak](bool ok) {
        // A weak pointer crosses the threads, not a locked one. The manager may be gone before the
        // posted function runs, and a strong reference held on the "UPDATE" thread could become
        // the last one, making the destructor stop the very thread it runs on.
        onMain([weak, ok] {
            if (auto self = weak.lock()) self->onAddonInstallerCompleteSignal(ok);
        });
    }));
    c.emplace_back(
        addonInstaller->signals.loadProgressSignal.connect([weak](unsigned long long d, unsigned long long t) {
            if (auto self = weak.lock()) self->signals.addonInstallerLoadProgress(d, t);
        }));
    // No progress slot is connected for the picture archive, so its download does not disturb the
    // progress reported for the add-on package.
    c.emplace_back(addonResInstaller->signals.loadSignal.connect([weak](bool ok) {
        if (auto self = weak.lock()) self->onAddonResInstallerLoadSignal(ok);
    }));
    c.emplace_back(addonResInstaller->signals.completeSignal.connect([weak](bool ok) {
        onMain([weak, ok] {
            if (auto self = weak.lock()) self->onAddonResInstallerCompleteSignal(ok);
        });
    }));
}

// A second call while running does nothing, or two periodic checks would run side by side. The
// thread is started first and the changelog on disk is read before the first check, whose answer
// may fetch a newer one.
void UpdateManager::start() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_impl->running) return;
    m_impl->running = true;
    std::shared_ptr<UpdateManager> self = shared_from_this();
    ioContext();
    if (!changelogPath.empty()) changelog->loadFile(changelogPath);
    // The callback is asked at each start and its answer holds for that run; without it, the fixed
    // timeout and flag from the settings apply.
    const Settings::Checks checks = m_settings.checksAtStart
                                        ? m_settings.checksAtStart()
                                        : Settings::Checks{m_settings.checkTimeoutMs, m_settings.checkOnStart};
    if (checks.onStart) checkUpdates("check_update");
    // The timer holds the manager weakly, so a pending round does not prolong its life. Returning
    // false ends the rounds.
    async::periodic(checks.timeoutMs, [weak = std::weak_ptr<UpdateManager>(self)] {
        const auto manager = weak.lock();
        if (!manager || !manager->m_impl->running) return false;
        manager->checkUpdates("check_update");
        return true;
    });
}

// running is cleared before the early return, so the periodic check ends even if no thread was
// started.
void UpdateManager::stop() {
    CVN_DCHECK_MAIN_THREAD();
    m_impl->running = false;
    if (!m_impl->started) return;
    // A request still waiting for its answer holds its connection and the connection it: only the running thread
    // can part them, so the requests end before it does.
    rz::HTTPRequestContainer* const owners[] = {webConfig.get(), changelog.get(), installer.get(), addonInstaller.get(),
                                                addonResInstaller.get()};
    for (rz::HTTPRequestContainer* owner : owners) owner->cancelAll();
    m_impl->processor.stop(true);
    // Lets ioContext() start the processor again later, and keeps the destructor from stopping it
    // a second time.
    m_impl->started = false;
}

// ioContext() is called for its effect of starting the thread. The marker file is looked up at
// each check, so adding or removing it counts from the next check; the request is sent either way
// and carries the answer.
void UpdateManager::checkUpdates(const std::string& action) {
    CVN_DCHECK_MAIN_THREAD();
    ioContext();
    webConfig->load(action, updateDisabled(), "");
}

bool UpdateManager::updateDisabled() const {
    CVN_DCHECK_MAIN_THREAD();
    if (disableUpdatePath.empty()) return false;
    // A status that cannot be read has a type other than not_found and would pass the first test,
    // hence the second one on error, read after the call has set it. Links are not followed, so a
    // dangling link counts as present.
    std::error_code error;
    // Any kind of entry counts; a status that cannot be read counts as absent.
    return std::filesystem::symlink_status(disableUpdatePath, error).type() != std::filesystem::file_type::not_found &&
           !error;
}

// configLoad goes out last, after any downloads have been requested; on failure it is the only
// step. The add-on and its pictures are considered whatever the client's action is.
void UpdateManager::onConfigLoadSignal(bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    if (ok) {
        const Config& config = webConfig->config;
        std::error_code error;
        const bool offered = config.action == "update_available" || config.action == "update";
        // The periodic check may bring the same offer again and again; the flag limits the warning
        // and the callback to once per manager.
        if (offered && m_settings.publicKeyPem.empty() && !m_toldWithoutKey) {
            m_toldWithoutKey = true;
            LOGF(Log::WRN, "[update] update offered version=%s but this build has no update key: not installable",
                 config.package.version.c_str());
            if (m_settings.updateWithoutKey) m_settings.updateWithoutKey();
        }
        if (!changelogPath.empty() && (offered || !std::filesystem::exists(changelogPath, error))) {
            changelog->load(config.changelog_dir, m_settings.preferredLang ? m_settings.preferredLang() : "",
                            changelogPath);
        }
        // Fetched ahead so that the update starts at once; a package already here with its digest is kept.
        if (config.action == "update" && !downloadPath.empty()) {
            const std::filesystem::path package = downloadPath / config.package.installer;
            // The order matters: with an empty name the path would be the download folder itself,
            // which exists, and the digest is worth computing only for a file that is there.
            const bool have = !config.package.installer.empty() && std::filesystem::exists(package, error) &&
                              Installer::calcMD5hash(package) == config.package.hash;
            if (!have) {
                std::filesystem::create_directories(downloadPath, error);
                // A load is ignored while a download runs, so a periodic check that arrives midway
                // does not restart it.
                installer->load(config.package.installer_url, downloadPath, config.package.installer);
            }
        }
        installAddonDefaultBackgrounds();
        loadAddon();
    }
    signals.configLoad(ok);
}

void UpdateManager::update(const std::vector<std::string>& arguments, boost::optional<Config> config) {
    CVN_DCHECK_MAIN_THREAD();
    // The arguments may hold tokens or a password: only their count reaches the log.
    LOGF(Log::EVT, "[update] update requested arguments=%zu config=%d", arguments.size(), config ? 1 : 0);
    m_arguments = arguments;
    m_config = config;
    m_requested = true;
    std::weak_ptr<UpdateManager> weak = shared_from_this();
    // With no add-on step due, the client's launch is posted straight away. launching is set
    // before the signal so that listeners see it.
    if (!isAddonUpdateRequired(false, AddonUpdateOrigin::Automatic)) {
        launching = true;
        signals.installerLaunch();
        postLaunch(arguments, std::move(config));
        return;
    }
    // The add-on goes first; the client follows once its step ended, however it ended: a package that ran, a
    // start that failed, a download that failed.
    struct Waiting {
        // The connections are kept so that the first end reported can drop all three, which also
        // releases the slots' hold on this object. done covers calls already queued: if failSignal
        // and loadSignal(false) both post, the second finds it true and returns. It is touched
        // only on the main thread and needs no lock.
        boost::signals2::connection complete, fail, load;
        bool done = false;
    };
    auto waiting = std::make_shared<Waiting>();
    auto proceed = [weak, waiting, arguments, config](bool) {
        onMain([weak, waiting, arguments, config] {
            if (waiting->done) return;
            waiting->done = true;
            waiting->complete.disconnect();
            waiting->fail.disconnect();
            waiting->load.disconnect();
            auto self = weak.lock();
            if (!self) return;
            self->launching = true;
            self->signals.installerLaunch();
            self->postLaunch(arguments, config);
        });
    };
    waiting->complete = addonInstaller->signals.completeSignal.connect(proceed);
    waiting->fail = addonInstaller->signals.failSignal.connect([proceed] { proceed(false); });
    // A successful download is not the end, since the package still has to run; completeSignal or
    // failSignal reports that.
    waiting->load = addonInstaller->signals.loadSignal.connect([proceed](bool ok) {
        if (!ok) proceed(false);
    });
    // Called after the slots are connected, because a start can fail within this very call.
    updateAddon(AddonUpdateOrigin::Automatic, false, {});
}

void UpdateManager::postLaunch(std::vector<std::string> arguments, boost::optional<Config> config) {
    CVN_DCHECK_MAIN_THREAD();
    std::weak_ptr<UpdateManager> weak = weak_from_this();
    // The launch runs after the caller has returned. Without an explicit configuration, the one
    // webConfig holds at that later moment is used, not the one current at the request.
    async::post([weak, arguments = std::move(arguments), config = std::move(config)] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<std::string> args = arguments;
        // The defaults follow the caller's arguments: {"a"} with defaults {"b"} gives {"a", "b"}.
        args.insert(args.end(), self->defaultLaunchArgs.begin(), self->defaultLaunchArgs.end());
        const Config& use = config ? *config : self->webConfig->config;
        Installer::LaunchParameters p;
        p.url = use.package.installer_url;
        p.directory = self->downloadPath;
        p.fileName = use.package.installer;
        p.arguments = std::move(args);
        p.hash = use.package.hash;
        std::error_code error;
        if (!self->downloadPath.empty()) std::filesystem::create_directories(self->downloadPath, error);
        self->installer->launch(p);
    });
}

// load true asks whether to download, false whether to install. Each branch fills only the facts
// for its own question, so the installed version stays unset in the first and the downloaded state
// in the second.
bool UpdateManager::isAddonUpdateRequired(bool load, AddonUpdateOrigin origin) const {
    CVN_DCHECK_MAIN_THREAD();
    const Config::Addon entry = webConfig->videoEffectsAddonDetails();
    if (entry.id.empty()) {
        LOGF(Log::DBG, "[addon][update] no addon data in config");
        return false;
    }
    const Settings::Addon& addon = m_settings.addon;
    AddonFacts facts;
    facts.installed = addonInstaller->isInstalled();
    facts.available = entry.version.value;
    facts.force = entry.version.force;
    // Used for the log lines only; the decision gets the configured text unchanged.
    const std::string available = versionString(readVersion(entry.version.value));
    if (load) {
        facts.downloaded = addonInstaller->isDownloaded();
        facts.downloadedVersion = addon.downloadedVersion ? addon.downloadedVersion() : std::string();
        const bool required = addonDownloadRequired(origin, facts);
        LOGF(Log::DBG, "[addon][load] required=%d, downloaded_version=%s, update_available=%s, installed=%d",
             required ? 1 : 0, versionString(readVersion(facts.downloadedVersion)).c_str(), available.c_str(),
             facts.downloaded || facts.installed ? 1 : 0);
        return required;
    }
    facts.installedVersion = addon.installedVersion ? addon.installedVersion() : std::string();
    const bool required = addonInstallRequired(origin, facts);
    LOGF(Log::DBG, "[addon][update] required=%d (origi=%d, installed=%d, installed_version=%s, update_available=%s)",
         required ? 1 : 0, static_cast<int>(origin), facts.installed ? 1 : 0,
         facts.installedVersion.empty() ? "0.0.0" : facts.installedVersion.c_str(), available.c_str());
    return required;
}

// force skips the requirement check altogether. hash stays empty, so no MD5 is compared and the
// package's signature decides. The run is in the background: its outcome arrives later through
// completeSignal, not in the return value.
bool UpdateManager::updateAddon(AddonUpdateOrigin origin, bool force, const std::vector<std::string>& args) {
    CVN_DCHECK_MAIN_THREAD();
    if (!force && !isAddonUpdateRequired(false, origin)) return false;
    const Config::Addon entry = webConfig->videoEffectsAddonDetails();
    Installer::LaunchParameters p;
    p.url = entry.installer_url;
    p.directory = downloadPath;
    p.fileName = entry.installer;
    p.arguments = args;
    p.arguments.insert(p.arguments.end(), defaultLaunchArgs.begin(), defaultLaunchArgs.end());
    p.async = true;
    std::error_code error;
    if (!downloadPath.empty()) std::filesystem::create_directories(downloadPath, error);
    return addonInstaller->launch(p);
}

bool UpdateManager::loadAddon() {
    CVN_DCHECK_MAIN_THREAD();
    const bool required = isAddonUpdateRequired(true, AddonUpdateOrigin::Automatic);
    if (required) {
        const Config::Addon entry = webConfig->videoEffectsAddonDetails();
        std::error_code error;
        if (!downloadPath.empty()) std::filesystem::create_directories(downloadPath, error);
        addonInstaller->load(entry.installer_url, downloadPath, entry.installer);
    }
    // Tells that a download was due, not that it succeeded; loadSignal reports the outcome.
    return required;
}

void UpdateManager::installAddonDefaultBackgrounds() {
    CVN_DCHECK_MAIN_THREAD();
    const Config::Addon entry = webConfig->videoEffectsAddonDetails();
    if (entry.id.empty() || m_settings.addon.backgrounds.empty() || downloadPath.empty()) return;
    // A missing folder holds no picture.
    if (holdsPicture(m_settings.addon.backgrounds / "default")) return;
    std::error_code error;
    std::filesystem::create_directories(downloadPath, error);
    // The fixed name must match the one onAddonResInstallerLoadSignal() opens and carry the ".zip"
    // ending this installer requires.
    addonResInstaller->load(entry.images, downloadPath, "vb_images.zip");
}

void UpdateManager::onAddonInstallerLoadSignal(bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    if (ok) {
        // The version the configuration names now, at the download's end.
        const std::string version = webConfig->videoEffectsAddonDetails().version.value;
        // Stored before the signal below. The next isAddonUpdateRequired(true, ...) reads it back
        // to decide whether to download again.
        if (m_settings.addon.setDownloadedVersion) m_settings.addon.setDownloadedVersion(version);
        LOGF(Log::DBG, "[addon][installer] updated downloaded_version=%s", version.c_str());
    }
    signals.addonInstallerLoad(ok);
}

void UpdateManager::onAddonInstallerCompleteSignal(bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    if (ok) {
        const Config::Addon entry = webConfig->videoEffectsAddonDetails();
        if (m_settings.addon.setInstalledVersion) m_settings.addon.setInstalledVersion(entry.version.value);
        LOGF(Log::DBG, "[addon][installer] updated installed_version=%s", entry.version.value.c_str());
        // The name comes from the configuration; one with a folder part could point the removal
        // outside downloadPath. Such a name comes back empty and both removals are skipped.
        const std::filesystem::path name = plainName(entry.installer);
        if (!name.empty() && !downloadPath.empty()) {
            std::error_code error;
            // A file that is already missing sets no error, so the warning means a real failure.
            // The installed version is stored by then and stands even if the package cannot be
            // removed.
            std::filesystem::remove(downloadPath / name, error);
            if (error) LOGF(Log::WRN, "[addon][installer] package not removed: %s", error.message().c_str());
            std::filesystem::remove(downloadPath / (name.string() + ".sig"), error);
        }
    }
    signals.addonInstallerComplete(ok);
}

void UpdateManager::onAddonResInstallerLoadSignal(bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    // A failed download ends here without a signal; as the folder still holds no picture, the next
    // loaded configuration requests the archive again.
    if (!ok || m_settings.addon.backgrounds.empty()) return;
    const std::filesystem::path archive = downloadPath / "vb_images.zip";
    const std::filesystem::path folder = m_settings.addon.backgrounds / "default";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    ZipLib::unzipFile(archive, folder);  // logs its own failures
    // Removed whether or not unpacking worked. What stops another download is a "*.jpg" in the
    // folder, not the archive.
    std::filesystem::remove(archive, error);
    if (error) LOGF(Log::WRN, "[addon][installer] archive not removed: %s", error.message().c_str());
}

void UpdateManager::onAddonResInstallerCompleteSignal(bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    signals.addonInstallerComplete(ok);
}

// Starts the thread on first use and again after stop(). The context returned is the one the
// sub-objects were built on. started needs no lock because only the main thread touches it.
boost::asio::io_context& UpdateManager::ioContext() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_impl->started) {
        m_impl->processor.start();
        m_impl->started = true;
    }
    return m_impl->processor.ioService();
}

// Gives the caller a separate instance for the same server; its signals are not connected to the
// manager. stop() cancels only the manager's own sub-objects, so the caller must end this one's
// requests before the thread stops.
std::shared_ptr<WebConfig> UpdateManager::makeWebConfig() {
    CVN_DCHECK_MAIN_THREAD();
    return std::make_shared<WebConfig>(ioContext(), m_server);
}

}  // namespace Update
