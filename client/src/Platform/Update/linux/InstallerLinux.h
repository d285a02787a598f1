#pragma once

#include "Update/Install/Installer.h"

#include <filesystem>
#include <functional>
#include <string>

namespace Update::Platform {

// Hands a client package to the update script, which outlives the client: a private working folder of its own,
// the package and its signature moved there and checked again there, then the script in a session of its own.
class InstallerLinux final : public Installer {
public:
    struct Settings {
        // The install tree's "Viziano-update.sh".
        std::filesystem::path scriptPath;
        // The client's install folder; the script also gets its parent.
        std::filesystem::path bundlePath;
        // Given to the script as VZ_PRODUCT_NAME, every "_" as "-".
        std::string productName;
        // PEM public key (P-256) that signs client packages; empty refuses every package.
        std::string publicKeyPem;
        // Where the working folder is made; empty: $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp.
        std::filesystem::path runtimeFolder;
        // The arguments' text with every password and token masked, for the log; the arguments themselves go only
        // into "LaunchParams.cfg" (key=value lines), never onto the script's command line.
        std::function<std::string(const std::string&)> maskSecrets;

        // The client's own: the update script and bundle of its install folder, the product's name, the key.
        static Settings ofInstallFolder(const std::filesystem::path& folder, std::string publicKeyPem,
                                        std::function<std::string(const std::string&)> maskSecrets);
    };

    InstallerLinux(boost::asio::io_context& io, Settings settings);

    // Main thread. True when the script started; any failure leaves nothing behind and the client open.
    bool launch(const LaunchParameters& parameters) override;

private:
    const Settings m_settings;
};

}  // namespace Update::Platform
