#pragma once

#include "Update/Config/Config.h"
#include "Update/Config/WebConfig.h"
#include "Update/Install/AddonDecision.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/optional.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Update {

class AddonInstaller;
class Changelog;
class Installer;
namespace Platform {
class Installer;
}

// The owner of the update machinery: the io thread "UPDATE" that every configuration loader runs on, the
// manager's own loader with its checks at start and every period, the changelog and the client's installer. Held by
// a shared pointer before initialize or start. Main thread only; every signal is raised there.
class UpdateManager : public std::enable_shared_from_this<UpdateManager> {
public:
    // What the manager reads from the preferences and the platform.
    struct Settings {
        // The application's folder: "changelog.txt", "downloaded" and the marker "disable_update" live there.
        // Empty: no marker, no local changelog.
        std::filesystem::path installationPath;
        // Period of the checks after start (the first one period after start).
        uint32_t checkTimeoutMs = 3600000;
        bool checkOnStart = true;
        struct Checks {
            uint32_t timeoutMs = 3600000;
            bool onStart = true;
        };
        // When set, read at start in place of the two above: the preferences hold their stored values only then.
        std::function<Checks()> checksAtStart;
        // The user's language; the changelog falls back to "en".
        std::function<std::string()> preferredLang;
        // PEM public key (P-256) that signs client packages; empty refuses every package.
        std::string publicKeyPem;
        // Told once per run, when a check offers an update that a build without a key can never install.
        std::function<void()> updateWithoutKey;
        // The launcher of the client package, made on the manager's io context; none: every hand-over is refused.
        std::function<std::shared_ptr<Platform::Installer>(boost::asio::io_context&)> makeLauncher;
        // Closes the client once the update script runs.
        std::function<void()> close;

        // The video-effects add-on: its stored versions, its folders and its package's launcher.
        struct Addon {
            std::function<std::string()> installedVersion;
            std::function<std::string()> downloadedVersion;
            // Stored and saved at once.
            std::function<void(const std::string&)> setDownloadedVersion;
            // Stored; saved with the preferences' next save.
            std::function<void(const std::string&)> setInstalledVersion;
            // "video_effects" of the add-on folder; the package unpacks there.
            std::filesystem::path folder;
            // The virtual backgrounds' folder; the default pictures live in its "default". Empty: none fetched.
            std::filesystem::path backgrounds;
            // Made on the manager's io context; none: every add-on package is refused.
            std::function<std::shared_ptr<Platform::Installer>(boost::asio::io_context&)> makeLauncher;
        };
        Addon addon;
    };
// The settings' members, leaves only, once, for the wiring's checks.
#define CVN_UPDATE_SETTINGS_MEMBERS(X) \
    X(installationPath)                \
    X(checkTimeoutMs)                  \
    X(checkOnStart)                    \
    X(checksAtStart)                   \
    X(preferredLang)                   \
    X(publicKeyPem)                    \
    X(updateWithoutKey)                \
    X(makeLauncher)                    \
    X(close)                           \
    X(addon.installedVersion)          \
    X(addon.downloadedVersion)         \
    X(addon.setDownloadedVersion)      \
    X(addon.setInstalledVersion)       \
    X(addon.folder)                    \
    X(addon.backgrounds)               \
    X(addon.makeLauncher)

    struct Signals {
        boost::signals2::signal<void()> configLoadStart;
        boost::signals2::signal<void(bool)> configLoad;
        boost::signals2::signal<void(bool)> changelogLoad;
        boost::signals2::signal<void()> installerLaunch;
        boost::signals2::signal<void(bool)> installerLoad;
        boost::signals2::signal<void(unsigned long long, unsigned long long)> installerLoadProgress;
        boost::signals2::signal<void()> addonInstallerLaunch;
        boost::signals2::signal<void(bool)> addonInstallerComplete;
        boost::signals2::signal<void(bool)> addonInstallerLoad;
        boost::signals2::signal<void(unsigned long long, unsigned long long)> addonInstallerLoadProgress;
    };

    // No application folder, the default checks.
    explicit UpdateManager(WebConfig::Server server);
    UpdateManager(WebConfig::Server server, Settings settings);
    ~UpdateManager();
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    // Connects the loader's and the changelog's signals to the manager.
    void initialize();
    // Starts the thread, takes the changelog kept from an earlier run, checks at once when asked to, and then
    // every checkTimeoutMs on the main-thread scheduler.
    void start();
    // Ends the requests of the loader, the changelog and the installers (a check under way then never signals),
    // stops the thread and waits for it.
    void stop();
    void checkUpdates(const std::string& action);
    // True while the marker "disable_update" exists in the application's folder.
    bool updateDisabled() const;
    // Hands the update to the installer on the next beat, with the arguments before "-u 10" and the given
    // configuration's package (else the current one's, as it is then).
    void update(const std::vector<std::string>& arguments, boost::optional<Config> config);

    // With load, whether the add-on package must be downloaded; without, whether it must be installed.
    bool isAddonUpdateRequired(bool load, AddonUpdateOrigin origin) const;
    // Runs the add-on package (downloading it first when missing) when required or forced; what the installer's
    // launch returned, false when nothing ran.
    bool updateAddon(AddonUpdateOrigin origin, bool force, const std::vector<std::string>& arguments);
    // Refreshes a downloaded add-on package when the configuration has another version; true when it downloads.
    bool loadAddon();
    // Fetches "vb_images.zip" when the default backgrounds' folder holds no ".jpg" picture.
    void installAddonDefaultBackgrounds();

    // Starts the "UPDATE" thread on first use.
    boost::asio::io_context& ioContext();
    const WebConfig::Server& server() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_server;
    }
    // A new loader on this manager's thread and server.
    std::shared_ptr<WebConfig> makeWebConfig();

    const std::vector<std::string>& requestedArguments() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_arguments;
    }
    const boost::optional<Config>& requestedConfig() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_config;
    }
    bool updateRequested() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_requested;
    }

    Signals signals;
    // Read by the settings window; never replaced.
    std::shared_ptr<WebConfig> webConfig;
    std::shared_ptr<Changelog> changelog;
    std::shared_ptr<Installer> installer;
    std::shared_ptr<AddonInstaller> addonInstaller;
    // Only downloads the default backgrounds' archive.
    std::shared_ptr<AddonInstaller> addonResInstaller;
    const std::filesystem::path changelogPath;
    const std::filesystem::path downloadPath;
    const std::filesystem::path disableUpdatePath;
    // The result code the updated client starts with.
    const std::vector<std::string> defaultLaunchArgs{"-u 10"};
    bool launching = false;

private:
    void onConfigLoadSignal(bool ok);
    void onAddonInstallerLoadSignal(bool ok);
    void onAddonInstallerCompleteSignal(bool ok);
    void onAddonResInstallerLoadSignal(bool ok);
    void onAddonResInstallerCompleteSignal(bool ok);
    // The client update's last step, on the main-thread scheduler.
    void postLaunch(std::vector<std::string> arguments, boost::optional<Config> config);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    const WebConfig::Server m_server;
    const Settings m_settings;
    std::vector<std::string> m_arguments;
    boost::optional<Config> m_config;
    bool m_requested = false;
    bool m_toldWithoutKey = false;
};

// The application's updater, empty when none is registered. The registry holds it weakly: its owner decides its life.
std::shared_ptr<UpdateManager> getUpdater();
void setUpdater(std::weak_ptr<UpdateManager> updater);

}  // namespace Update
