#include "Composition/UpdateWiring.h"

#include "Application/IApplication.h"
#include "CommandLine/CommandLine.h"
#include "Composition/Composition.h"
#include "Composition/PlatformWiring.h"
#include "I18n/Text/Translate.h"
#include "Notifications/Center/Notification.h"
#include "Notifications/INotificationController.h"
#include "Platform/Update/linux/AddonInstallerLinux.h"
#include "Platform/Update/linux/InstallerLinux.h"
#include "Preferences/IPreferencesController.h"
#include "Update/UpdateManager.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

// PEM text of the key that signs client packages; empty refuses every package.
#ifndef CVN_UPDATE_PUBLIC_KEY
#define CVN_UPDATE_PUBLIC_KEY ""
#endif
#ifndef CVN_CHECK_CONFIG_SERVER
#define CVN_CHECK_CONFIG_SERVER ""
#endif

namespace Update {

UpdateManager::Settings programUpdaterSettings(const std::string& key, const std::filesystem::path& installFolder) {
    UpdateManager::Settings s;
    s.installationPath = platform().getInstallationPath();
    s.checksAtStart = [] {
        UpdateManager::Settings::Checks checks;
        if (const auto preferences = Controllers::getPreferencesController()) {
            checks.timeoutMs = preferences->prefs().update.check_timeout;
            checks.onStart = preferences->prefs().update.check_on_start;
        }
        return checks;
    };
    s.preferredLang = [] {
        const auto preferences = Controllers::getPreferencesController();
        return preferences ? preferences->prefs().general.lang : std::string();
    };
    s.publicKeyPem = key;
    s.updateWithoutKey = [] {
        auto* notifications = Notifications::getNotifications();
        if (!notifications) return;
        Notifications::Notification notice;
        notice.action = 3;
        notice.text = I18n::tr(
            "A new version of Corvana is available, but this build has no update key and cannot "
            "install it. Install the new package from your distributor instead.");
        notifications->show(std::move(notice));
    };
    s.makeLauncher = [installFolder, key](boost::asio::io_context& io) -> std::shared_ptr<Platform::Installer> {
        return std::make_shared<Platform::InstallerLinux>(
            io, Platform::InstallerLinux::Settings::ofInstallFolder(
                    installFolder, key, [](const std::string& text) { return CommandLine::maskSecrets(text); }));
    };
    s.close = [] {
        if (auto& application = Application::registry().app) application->close(true, false);
    };
    s.addon.installedVersion = [] {
        const auto preferences = Controllers::getPreferencesController();
        return preferences ? preferences->prefs().vb_addon.installed_version : std::string();
    };
    s.addon.downloadedVersion = [] {
        const auto preferences = Controllers::getPreferencesController();
        return preferences ? preferences->prefs().vb_addon.downloaded_version : std::string();
    };
    s.addon.setDownloadedVersion = [](const std::string& version) {
        if (const auto preferences = Controllers::getPreferencesController()) {
            preferences->prefs().vb_addon.downloaded_version = version;
            preferences->save();
        }
    };
    s.addon.setInstalledVersion = [](const std::string& version) {
        if (const auto preferences = Controllers::getPreferencesController())
            preferences->prefs().vb_addon.installed_version = version;
    };
    s.addon.folder = Application::getAppPaths().videoEffects;
    s.addon.backgrounds = Application::getAppPaths().virtualBackgrounds;
    s.addon.makeLauncher = [folder = s.addon.folder,
                            key](boost::asio::io_context& io) -> std::shared_ptr<Platform::Installer> {
        return std::make_shared<Platform::AddonInstallerLinux>(io,
                                                               Platform::AddonInstallerLinux::Settings{key, folder});
    };
    return s;
}

namespace {

using Application::platformVersionText;

// The application's updater over the preferences and this installation.
std::shared_ptr<UpdateManager> makeUpdater(const std::string& configServer, const std::string& publicKey,
                                           const std::string& programFolder) {
    WebConfig::Server server;
    server.baseAddress = configServer.empty() ? std::string(CVN_CHECK_CONFIG_SERVER) : configServer;
    server.systemVersion = platform().name() + "-" + platformVersionText(platform().version());
    server.appVersion = platformVersionText(platform().getAppVersion());
    server.platformTag = platform().tag();

    std::error_code error;
    const std::filesystem::path installFolder =
        programFolder.empty() ? std::filesystem::read_symlink("/proc/self/exe", error).parent_path()
                              : std::filesystem::path(programFolder);
    const std::string key = publicKey.empty() ? std::string(CVN_UPDATE_PUBLIC_KEY) : publicKey;
    return std::make_shared<UpdateManager>(std::move(server), programUpdaterSettings(key, installFolder));
}

// The one updater of the composition, whoever asks first (the controller set or the connection check): the parts'
// or the program's own, registered for its getter.
std::function<std::shared_ptr<UpdateManager>()> sharedUpdater(const Application::ProgramParts& parts) {
    auto source = parts.updater;
    if (!source)
        source = [configServer = parts.configServer, key = parts.updatePublicKey, folder = parts.installFolder] {
            return makeUpdater(configServer, key, folder);
        };
    return [source = std::move(source), made = std::make_shared<std::weak_ptr<UpdateManager>>()] {
        std::shared_ptr<UpdateManager> updater = made->lock();
        if (!updater) {
            updater = source();
            *made = updater;
        }
        setUpdater(updater);
        return updater;
    };
}

}  // namespace

void wireUpdate(Application::WiringContext& context) { context.env.createUpdater = sharedUpdater(context.parts); }

}  // namespace Update
