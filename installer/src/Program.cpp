#include "cvn_installer/Program.h"

#include "cvn_installer/Alert.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#ifndef CVN_INSTALLER_VERSION
#define CVN_INSTALLER_VERSION "0.0.0"
#endif
#ifndef CVN_UPDATE_PUBLIC_KEY
#define CVN_UPDATE_PUBLIC_KEY ""
#endif
#ifndef CVN_CLIENT_LOCK_NAME
#define CVN_CLIENT_LOCK_NAME ""
#endif
#ifndef CVN_CLEANUP_FOLDER
#define CVN_CLEANUP_FOLDER "Orvanta"
#endif
#ifndef CVN_DOWNLOAD_HOST
#define CVN_DOWNLOAD_HOST "www.orvanta.com"
#endif

namespace Installer {

namespace fs = std::filesystem;

namespace {

fs::path envPath(const char* name) {
    const char* value = std::getenv(name);
    return value && *value == '/' ? fs::path(value) : fs::path();
}

fs::path homeFolder() {
    if (fs::path home = envPath("HOME"); !home.empty()) return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? fs::path(entry->pw_dir) : fs::path("/");
}

// The user's desktop folder; none when the user has none of its own (the tool then names the home folder).
fs::path desktopFolder(const fs::path& home) {
    std::string output;
    if (runProgram({"/usr/bin/xdg-user-dir", "DESKTOP"}, &output) != 0) return {};
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    fs::path folder(output);
    std::error_code error;
    if (folder.empty() || folder.is_relative() || folder == home || !fs::is_directory(folder, error)) return {};
    return folder;
}

// The client's single-instance lock, where the client makes it.
fs::path clientLock(const fs::path& home) {
    fs::path folder = envPath("XDG_RUNTIME_DIR");
    if (folder.empty()) {
        fs::path cache = envPath("XDG_CACHE_HOME");
        folder = (cache.empty() ? home / ".cache" : cache) / "Corvana";
    }
    return folder / (std::string(CVN_CLIENT_LOCK_NAME) + ".lock");
}

}  // namespace

InstallerSetup makeSetup(std::vector<std::string> arguments, const std::optional<ScratchSystem>& scratch) {
    InstallerSetup setup;
    setup.arguments = std::move(arguments);
    setup.home = homeFolder();
    fs::path data = envPath("XDG_DATA_HOME");
    if (data.empty()) data = setup.home / ".local" / "share";
    setup.targetFolder = data / "applications";
    setup.applicationFolder = data / "Corvana";
    std::error_code error;
    setup.payloadFolder = fs::current_path(error);
    const fs::path root = scratch ? scratch->root : fs::path("/");
    setup.installTree = root / "usr/lib/corvana";
    setup.clientProgram = setup.installTree / "corvana";
    setup.desktopEntry = root / "usr/share/applications/corvana.desktop";
    setup.desktopFolder = desktopFolder(setup.home);
    setup.registerTool = {"/usr/bin/xdg-mime", "default"};
    setup.clientLock = clientLock(setup.home);
    setup.cleanupFolderName = CVN_CLEANUP_FOLDER;
    setup.downloadHost = CVN_DOWNLOAD_HOST;
    setup.publicKeyPem = CVN_UPDATE_PUBLIC_KEY;
    setup.userId = getuid();
    setup.helperTool = {"/usr/bin/pkexec", (setup.installTree / "cvn-install-helper").string()};
    if (scratch) {
        setup.queryTool = {"/usr/bin/dpkg-query", "--admindir=" + (root / "var/lib/dpkg").string()};
        setup.helperTool = {scratch->helper.string(), "--scratch-root=" + root.string()};
        setup.publicKeyPem = scratch->publicKeyPem;
    }
    return setup;
}

std::vector<std::unique_ptr<InstallAction>> initializeInstallSequence(InstallActionDelegate& delegate,
                                                                      const InstallerSetup& setup, bool launch) {
    std::vector<std::unique_ptr<InstallAction>> actions;
    actions.push_back(std::make_unique<OVFileSystemCheckAction>(delegate, setup));
    actions.push_back(std::make_unique<OVSelfConsistencyCheckAction>(delegate, setup));
    actions.push_back(std::make_unique<OVKillAppAction>(delegate, setup));
    actions.push_back(std::make_unique<OVResetPrivacyPermissions>(delegate, setup));
    actions.push_back(std::make_unique<OVInstallAppAction>(delegate, setup));
    if (launch) actions.push_back(std::make_unique<OVLaunchAppAction>(delegate, setup));
    actions.push_back(std::make_unique<OVDeleteInstaller>(delegate, setup));
    return actions;
}

int runInstaller(int argc, char** argv, const std::optional<ScratchSystem>& scratch) {
    InstallerSetup setup = makeSetup(std::vector<std::string>(argv, argv + argc), scratch);
    OVLogger logger(setup.applicationFolder, "cvn-installer.log", [] { return std::time(nullptr); });
    setup.logger = &logger;
    setup.alert = showAlert;
    setup.ask = askAlert;
    setup.openURL = [](const std::string& url) { openInBrowser(url); };
    OVAppDelegate delegate(setup, CVN_INSTALLER_VERSION, [&setup](InstallActionDelegate& d, bool launch) {
        return initializeInstallSequence(d, setup, launch);
    });
    return delegate.run() ? 0 : 1;
}

}  // namespace Installer
