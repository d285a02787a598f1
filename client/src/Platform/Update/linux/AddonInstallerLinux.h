#pragma once

#include "Update/Install/Installer.h"

#include <boost/signals2/connection.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace System::Process {
class Executor;
}

namespace Update::Platform {

// Runs the video-effects add-on's self-extracting package, whose signature is checked again right before, with the
// options that unpack it into the add-on's folder: to its end at once, or in the background with completeSignal
// on the io context's thread. A package that exits non-zero did not install.
class AddonInstallerLinux final : public Installer {
public:
    struct Settings {
        // PEM public key (P-256) that signs packages; empty refuses every package.
        std::string publicKeyPem;
        // Where the package unpacks ("video_effects" of the add-on folder).
        std::filesystem::path addonFolder;
    };

    AddonInstallerLinux(boost::asio::io_context& io, Settings settings);
    // Stops a package that still runs.
    ~AddonInstallerLinux() override;

    // Main thread. True when the package started (with async false: and ended).
    bool launch(const LaunchParameters& parameters) override;

private:
    const Settings m_settings;
    std::unique_ptr<System::Process::Executor> m_executor;
    // Before the executor goes: a late exit report finds nobody to tell.
    boost::signals2::scoped_connection m_exited;
};

}  // namespace Update::Platform
