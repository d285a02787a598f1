#include "Update/UpdateManager.h"

#include "Update/Changelog.h"
#include "Update/Installer.h"
#include "async/Tasks.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <system_error>
#include <utility>

namespace Update {

namespace {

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
        return false;
    }
};

std::filesystem::path inFolder(const std::filesystem::path& folder, const char* name) {
    return folder.empty() ? std::filesystem::path() : folder / name;
}

}  // namespace

std::shared_ptr<UpdateManager> getUpdater() { return registered().lock(); }

void setUpdater(std::weak_ptr<UpdateManager> updater) { registered() = std::move(updater); }

struct UpdateManager::Impl {
    ASIO::Processor processor{"UPDATE"};
    bool started = false;
    // Between start and stop: the periodic check ends with stop, or its next round would start the thread again.
    bool running = false;
    std::vector<boost::signals2::scoped_connection> connections;
};

UpdateManager::UpdateManager(WebConfig::Server server) : UpdateManager(std::move(server), Settings()) {}

UpdateManager::UpdateManager(WebConfig::Server server, Settings settings)
    : changelogPath(inFolder(settings.installationPath, "changelog.txt")),
      downloadPath(inFolder(settings.installationPath, "downloaded")),
      disableUpdatePath(inFolder(settings.installationPath, "disable_update")),
      m_impl(std::make_unique<Impl>()),
      m_server(std::move(server)),
      m_settings(std::move(settings)) {
    // The io context exists before its thread runs: the sub-objects are built on it now.
    webConfig = std::make_shared<WebConfig>(m_impl->processor.ioService(), m_server);
    changelog = std::make_shared<Changelog>(m_impl->processor.ioService(), m_settings.preferredLang);
    boost::asio::io_context& io = m_impl->processor.ioService();
    std::shared_ptr<Platform::Installer> launcher =
        m_settings.makeLauncher ? m_settings.makeLauncher(io) : std::make_shared<NoLauncher>(io);
    Installer::Settings s;
    s.publicKeyPem = m_settings.publicKeyPem;
    s.requiredSuffix = ".deb";
    s.close = m_settings.close;
    installer = std::make_shared<Installer>(io, std::move(launcher), std::move(s));
}

UpdateManager::~UpdateManager() {
    m_impl->connections.clear();
    // Their requests go before the thread they run on.
    webConfig.reset();
    changelog.reset();
    installer.reset();
    if (m_impl->started) m_impl->processor.stop(true);
}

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
            self->launching = false;
            self->signals.installerLoad(ok);
        }
    }));
    c.emplace_back(installer->signals.loadProgressSignal.connect([weak](unsigned long long d, unsigned long long t) {
        if (auto self = weak.lock()) self->signals.installerLoadProgress(d, t);
    }));
}

void UpdateManager::start() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_impl->running) return;
    m_impl->running = true;
    std::shared_ptr<UpdateManager> self = shared_from_this();
    ioContext();
    if (!changelogPath.empty()) changelog->loadFile(changelogPath);
    const Settings::Checks checks = m_settings.checksAtStart
                                        ? m_settings.checksAtStart()
                                        : Settings::Checks{m_settings.checkTimeoutMs, m_settings.checkOnStart};
    if (checks.onStart) checkUpdates("check_update");
    async::periodic(checks.timeoutMs, [weak = std::weak_ptr<UpdateManager>(self)] {
        const auto manager = weak.lock();
        if (!manager || !manager->m_impl->running) return false;
        manager->checkUpdates("check_update");
        return true;
    });
}

void UpdateManager::stop() {
    CVN_DCHECK_MAIN_THREAD();
    m_impl->running = false;
    if (!m_impl->started) return;
    m_impl->processor.stop(true);
    m_impl->started = false;
}

void UpdateManager::checkUpdates(const std::string& action) {
    CVN_DCHECK_MAIN_THREAD();
    ioContext();
    webConfig->load(action, updateDisabled(), "");
}

bool UpdateManager::updateDisabled() const {
    CVN_DCHECK_MAIN_THREAD();
    if (disableUpdatePath.empty()) return false;
    std::error_code error;
    // Any kind of entry counts; a status that cannot be read counts as absent.
    return std::filesystem::symlink_status(disableUpdatePath, error).type() != std::filesystem::file_type::not_found &&
           !error;
}

void UpdateManager::onConfigLoadSignal(bool ok) {
    CVN_DCHECK_MAIN_THREAD();
    if (ok) {
        const Config& config = webConfig->config;
        std::error_code error;
        const bool offered = config.action == "update_available" || config.action == "update";
        if (!changelogPath.empty() && (offered || !std::filesystem::exists(changelogPath, error))) {
            changelog->load(config.changelog_dir, m_settings.preferredLang ? m_settings.preferredLang() : "",
                            changelogPath);
        }
        // Fetched ahead so that the update starts at once; a package already here with its digest is kept.
        if (config.action == "update" && !downloadPath.empty()) {
            const std::filesystem::path package = downloadPath / config.package.installer;
            const bool have = !config.package.installer.empty() && std::filesystem::exists(package, error) &&
                              Installer::calcMD5hash(package) == config.package.hash;
            if (!have) {
                std::filesystem::create_directories(downloadPath, error);
                installer->load(config.package.installer_url, downloadPath, config.package.installer);
            }
        }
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
    launching = true;
    signals.installerLaunch();
    std::weak_ptr<UpdateManager> weak = weak_from_this();
    async::post([weak, arguments, config = std::move(config)] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<std::string> args = arguments;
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

boost::asio::io_context& UpdateManager::ioContext() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_impl->started) {
        m_impl->processor.start();
        m_impl->started = true;
    }
    return m_impl->processor.ioService();
}

std::shared_ptr<WebConfig> UpdateManager::makeWebConfig() {
    CVN_DCHECK_MAIN_THREAD();
    return std::make_shared<WebConfig>(ioContext(), m_server);
}

}  // namespace Update
