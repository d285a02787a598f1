#pragma once

#include "Video/Addon/VirtualBackgroundController.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace Video {

// Installs the effects add-on stand-in that the build carries, until the update manager installs add-ons: copies
// the program into the add-on folder and the backgrounds into the built-in folder, and records the version. The
// reports come as an installation from the service would: progress and the end of the "download" on the main
// thread, the end of the installation on the installer's own thread "UPDATE".
class StandInAddonInstaller final : public IAddonInstaller {
public:
    struct Settings {
        std::string programSource;      // the built stand-in
        std::string addonFolder;        // receives "bg_mask"
        std::string backgroundsFolder;  // the built-in backgrounds
        std::string version = "1.0.0";
        // Writes the generated backgrounds into a folder; false when it could not.
        std::function<bool(const std::string& folder)> writeBackgrounds;
        // The setting "vb_addon" "installed_version".
        std::function<std::string()> installedVersion;
        std::function<void(const std::string&)> recordVersion;
        std::function<void(std::function<void()>)> toMainThread;
    };

    explicit StandInAddonInstaller(Settings settings);
    ~StandInAddonInstaller() override;

    bool isInstalled() override;
    bool isLoading() override { return m_loading; }
    bool isLaunching() override { return m_launching; }
    void cancel() override;
    bool updateAddon(bool force) override;

private:
    void install();
    void onMain(std::function<void()> fn);

    const Settings m_settings;
    std::atomic<bool> m_loading{false};
    std::atomic<bool> m_launching{false};
    std::atomic<bool> m_cancelled{false};
    Utils::Mutex m_threadLock;
    std::thread m_thread GUARDED_BY(m_threadLock);  // Joined by the next installation and the destructor.
};

}  // namespace Video
