#include "cvn_installer/Actions.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

namespace Installer {

namespace fs = std::filesystem;

namespace {

std::string octal(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%o", value);
    return text;
}

}  // namespace

OVDefaultAction::OVDefaultAction(InstallActionDelegate& delegate, const InstallerSetup& setup, std::string name)
    : delegate_(delegate), setup_(setup), name_(std::move(name)) {}

void OVDefaultAction::launch() { logger().logInfo("Action " + name_ + " launching"); }

std::vector<fs::path> folderChain(const fs::path& path, const fs::path& home) {
    std::vector<fs::path> chain;
    for (fs::path current = path; !current.empty();) {
        if (current == "/") break;
        chain.push_back(current);
        if (current == home) break;
        fs::path parent = current.parent_path();
        // A relative path ends at its first component; "a/" names the folder "a".
        if (parent == current) break;
        current = std::move(parent);
    }
    return chain;
}

OVFileSystemCheckAction::OVFileSystemCheckAction(InstallActionDelegate& delegate, const InstallerSetup& setup)
    : OVDefaultAction(delegate, setup, "OVFileSystemCheckAction") {}

void OVFileSystemCheckAction::launch() {
    OVDefaultAction::launch();
    std::string message;
    bool ok = recursiveCheckPermissionsForFolderWithPath(setup().targetFolder, true, message) &&
              recursiveCheckPermissionsForFolderWithPath(setup().applicationFolder, false, message);
    if (ok) {
        delegate().onInstallActionFinished();
    } else {
        delegate().onInstallActionFailed(message, std::nullopt, message);
    }
}

bool OVFileSystemCheckAction::recursiveCheckPermissionsForFolderWithPath(const fs::path& path, bool couldNotExist,
                                                                         std::string& errorString) const {
    std::vector<fs::path> chain = folderChain(path, setup().home);
    if (chain.empty()) return false;
    for (auto folder = chain.rbegin(); folder != chain.rend(); ++folder) {
        if (!checkPermissionsForFolderWithPath(*folder, couldNotExist && *folder == path, errorString)) return false;
    }
    return true;
}

bool OVFileSystemCheckAction::checkPermissionsForFolderWithPath(const fs::path& path, bool couldNotExist,
                                                                std::string& errorString) const {
    if (hasPermissionsForFolderWithPath(path, couldNotExist)) return true;
    errorString = "Current user has no permissions for " + path.string() +
                  " folder.\n Please contact technical support to get details.";
    return false;
}

bool OVFileSystemCheckAction::hasPermissionsForFolderWithPath(const fs::path& path, bool folderCouldNotExist) const {
    const std::string shown = path.string();
    logger().logInfo("Checking permissions for " + shown + " folder.");
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        int error = errno;
        if (folderCouldNotExist && error == ENOENT) {
            logger().logInfo("There is no folder at location " + shown + ", but we will create it later.");
            return true;
        }
        // A missing folder of the chain fails where the flag would have been cleared.
        logger().logInfo(shown + " folder is locked. Cant unlock. Error: " + std::strerror(error));
        return false;
    }
    // Folders here carry no user-immutable flag: whether the user may write is asked after the bits are right.
    logger().logInfo("Current user=" + std::to_string(setup().userId) + " owner user=" + std::to_string(info.st_uid));
    if (info.st_uid != setup().userId) {
        logger().logInfo(shown + " folder owner is another user.");
        return false;
    }
    const unsigned bits = info.st_mode & 07777;
    logger().logInfo("Checking permissions for " + shown + " folder: " + octal(bits) +
                     " , with mask: " + octal(bits & 0700));
    if ((bits & 0700) != 0700) {
        logger().logInfo("Permissions for " + shown + " folder not sufficient, truing to grant");
        // Only the owner's bits are added: what group and others may do stays the user's choice.
        bool set = chmod(path.c_str(), bits | 0700) == 0;
        std::string error = set ? "No error" : std::strerror(errno);
        logger().logInfo("Result: " + std::to_string(set ? 1 : 0) + ". Error: " + error);
        if (!set) return false;
    }
    if (!S_ISDIR(info.st_mode) || access(path.c_str(), W_OK | X_OK) != 0) {
        int error = S_ISDIR(info.st_mode) ? errno : ENOTDIR;
        logger().logInfo(shown + " folder is locked. Cant unlock. Error: " + std::strerror(error));
        return false;
    }
    return true;
}

OVSelfConsistencyCheckAction::OVSelfConsistencyCheckAction(InstallActionDelegate& delegate, const InstallerSetup& setup)
    : OVDefaultAction(delegate, setup, "OVSelfConsistencyCheckAction") {}

void OVSelfConsistencyCheckAction::launch() {
    OVDefaultAction::launch();
    std::error_code error;
    const fs::path payload = fs::weakly_canonical(setup().payloadFolder, error);
    const fs::path tree = fs::weakly_canonical(setup().installTree, error);
    const fs::path relative = payload.lexically_relative(tree);
    const bool inside = !error && !relative.empty() && *relative.begin() != "..";
    if (!inside) {
        delegate().onInstallActionFinished();
        return;
    }
    logger().logInfo("Installer' and update being installed has the same name and target folder");
    if (setup().alert) {
        setup().alert(
            "Automatic update is not supported on your version of Orvanta.\n\nPlease delete the Installer from "
            "Desktop\nand download the new version manually from\nhttps://" +
            setup().downloadHost + "/beta\n\nPlease contact technical support to get details.");
    }
    delegate().onInstallActionFailed(
        "Installer failure: application update has no support, will be reinstalled from the web", std::nullopt,
        "Application update has no support, will be reinstalled from the web.");
}

OVDeleteInstaller::OVDeleteInstaller(InstallActionDelegate& delegate, const InstallerSetup& setup)
    : OVDefaultAction(delegate, setup, "OVDeleteInstaller") {}

void OVDeleteInstaller::launch() {
    const fs::path folder = setup().payloadFolder;
    if (folder.filename() == setup().cleanupFolderName) {
        logger().logInfo("Removing installer bundle folder " + folder.string());
        std::error_code error;
        fs::remove_all(folder, error);
        if (error) {
            delegate().onInstallActionFailed(error.message(),
                                             InstallError{"CVN Installer", error.value(), error.message()},
                                             "Failed to remove installer bundle. Please, contact customer support.");
            return;
        }
        logger().logInfo("Succeded to remove installer bundle");
    }
    delegate().onInstallActionFinished();
}

OVAppDelegate::OVAppDelegate(const InstallerSetup& setup, std::string version, Factory factory)
    : setup_(setup), version_(std::move(version)), factory_(std::move(factory)) {}

bool OVAppDelegate::hasSkipLaunch(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "-skip_launch") != arguments.end();
}

bool OVAppDelegate::run() {
    setup_.logger->logInfo("Launched installer v" + version_);
    actions_ = factory_(*this, !hasSkipLaunch(setup_.arguments));
    launchNextAction();
    return !failed_;
}

void OVAppDelegate::launchNextAction() {
    if (terminated_) return;
    if (next_ >= actions_.size()) {
        terminate();
        return;
    }
    actions_[next_++]->launch();
}

void OVAppDelegate::onInstallActionFinished() { launchNextAction(); }

void OVAppDelegate::onInstallActionFailed(const std::string& text, const std::optional<InstallError>& error,
                                          const std::string& description) {
    if (terminated_) return;
    failed_ = true;
    setup_.logger->logError("Error: " + text + " [" + (error ? error->localizedDescription : std::string()) + "]");
    if (setup_.alert) setup_.alert(description);
    terminate();
}

void OVAppDelegate::terminate() {
    terminated_ = true;
    setup_.logger->logInfo("Terminating installer");
}

}  // namespace Installer
