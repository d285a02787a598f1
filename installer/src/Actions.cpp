#include "cvn_installer/Actions.h"

#include "cvn_installer/LaunchParams.h"
#include "cvn_installer/VersionOrder.h"
#include "cvn_platform_crypto/SignedFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

extern char** environ;

namespace Installer {

namespace fs = std::filesystem;

namespace {

std::string octal(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%o", value);
    return text;
}

// Whether a process still runs: an ended child that nobody collected yet counts as gone.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z' && line[end + 2] != 'X';
}

// The user's own processes that run `program`.
std::vector<pid_t> processesOf(const fs::path& program, uid_t user) {
    std::vector<pid_t> found;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) return found;
    while (dirent* entry = readdir(proc.get())) {
        std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
        const std::string folder = "/proc/" + std::string(name);
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0 || info.st_uid != user) continue;
        std::error_code error;
        fs::path exe = fs::read_symlink(folder + "/exe", error);
        if (error || exe != program) continue;
        found.push_back(static_cast<pid_t>(std::stol(std::string(name))));
    }
    return found;
}

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) close(fd);
    }
};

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
    const std::string page = "https://" + setup().downloadHost + "/beta";
    const bool open =
        setup().ask && setup().ask(
                           "Automatic update is not supported on your version of Orvanta.\n\nPlease delete the "
                           "Installer from Desktop\nand download the new version manually from\n" +
                               page,
                           "Please contact technical support to get details.", "Open page", "Close");
    if (open) {
        logger().logInfo("Installer opening a web page");
        if (setup().openURL) setup().openURL(page);
    }
    delegate().onInstallActionFailed(
        "Installer failure: application update has no support, will be reinstalled from the web", std::nullopt,
        "Application update has no support, will be reinstalled from the web.");
}

OVKillAppAction::OVKillAppAction(InstallActionDelegate& delegate, const InstallerSetup& setup)
    : OVDefaultAction(delegate, setup, "OVKillAppAction") {}

bool OVKillAppAction::lockHeld(const fs::path& lock) {
    FdCloser file{open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (file.fd < 0) return false;
    if (flock(file.fd, LOCK_EX | LOCK_NB) == 0) return false;  // released when the file closes
    return errno == EWOULDBLOCK;
}

void OVKillAppAction::launch() {
    OVDefaultAction::launch();
    bool killed = false;
    if (lockHeld(setup().clientLock)) {
        const std::string path = setup().clientProgram.string();
        for (pid_t pid : processesOf(setup().clientProgram, setup().userId)) {
            logger().logInfo("Killing client application at path " + path);
            // The client saves its preferences when it closes on SIGTERM; SIGKILL only for one that does not.
            if (kill(pid, SIGTERM) != 0) {
                const int error = errno;
                if (error == ESRCH) continue;  // ended meanwhile
                delegate().onInstallActionFailed(
                    "code: " + std::to_string(error) + " - message: " + std::strerror(error), std::nullopt,
                    "Can't kill application. Please, conta\u0441t customer support.");
                return;
            }
            const auto deadline = std::chrono::steady_clock::now() + setup().stopWait;
            while (running(pid) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (running(pid)) kill(pid, SIGKILL);
            logger().logInfo("Killed client application at path " + path);
            killed = true;
        }
    }
    if (!killed) logger().logInfo("No client application were running at the moment");
    delegate().onInstallActionFinished();
}

OVLaunchAppAction::OVLaunchAppAction(InstallActionDelegate& delegate, const InstallerSetup& setup)
    : OVDefaultAction(delegate, setup, "OVLaunchAppAction") {}

std::vector<std::string> OVLaunchAppAction::launchArguments() const {
    const fs::path file = setup().payloadFolder / "LaunchParams.cfg";
    std::error_code error;
    const bool exists = fs::exists(file, error);
    if (!exists) logger().logInfo("There is no LaunchParams.cfg file");
    OVInstallerCmdParser parser(setup().arguments);
    if (parser.validArgumentCount() > 0) return parser.validArguments();
    if (exists) {
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::optional<std::vector<std::string>> lines;
        if (in.bad() || !in.is_open()) {
            logger().logError("Error loading launch params: " + std::string(std::strerror(errno)));
        } else {
            lines = LaunchParams::splitLines(text);
        }
        // It may hold a password: nothing of it stays once read.
        fs::remove(file, error);
        return LaunchParams::commandLineWithConfigOptions(lines);
    }
    logger().logInfo("App name: '" + setup().payloadName + "'");
    std::optional<std::string> token = LaunchParams::tokenFromName(setup().payloadName, ".deb");
    if (setup().payloadName.find('_') == std::string::npos) return {};
    const std::string shown = setup().payloadName.substr(setup().payloadName.rfind('_') + 1);
    logger().logInfo("Token found in app name: '" + (token ? *token : shown.substr(0, shown.find(".deb"))) + "'");
    if (!token) return {};
    return {"-st", *token};
}

OVLaunchAppAction::Split OVLaunchAppAction::splitSecrets(const std::vector<std::string>& arguments) {
    Split split;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "-s" && i + 2 < arguments.size()) {
            split.arguments.push_back(arguments[i]);
            split.arguments.push_back(arguments[i + 1]);
            split.input += "password=" + arguments[i + 2] + "\n";
            i += 2;
        } else if (arguments[i] == "-s1" && i + 1 < arguments.size()) {
            split.input += "securityToken=" + arguments[i + 1] + "\n";
            i += 1;
        } else {
            split.arguments.push_back(arguments[i]);
        }
    }
    if (!split.input.empty()) split.arguments.emplace_back(kSecretsOption);
    return split;
}

void OVLaunchAppAction::launch() {
    OVDefaultAction::launch();
    launchAppWithParams(launchArguments(), setup().clientProgram);
}

void OVLaunchAppAction::registerLinkHandler() {
    if (setup().registerTool.empty()) return;
    std::vector<std::string> words = setup().registerTool;
    words.push_back(setup().desktopEntry.filename().string());
    words.push_back(setup().linkScheme);
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    logger().logInfo("Registering app in launch serveces '" + text + "'");
    std::string output;
    const int status = runProgram(words, &output);
    std::string errors;
    if (status == -1) {
        errors = "not started";
    } else if (status != 0) {
        errors = "exit status " + std::to_string(status);
    }
    // Whatever the registration says, the client starts.
    logger().logInfo("Registration errors: " + errors);
}

void OVLaunchAppAction::launchAppWithParams(const std::vector<std::string>& arguments, const fs::path& program) {
    // The desktop entry the package installs handles the product's links, once it is their default.
    registerLinkHandler();
    logger().logInfo("Launching client application with parameters '" + LaunchParams::describeMasked(arguments) + "'");
    const Split split = splitSecrets(arguments);
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), split.arguments.begin(), split.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    int spawned = pipe2(pipeFds, O_CLOEXEC) == 0 ? 0 : errno;
    FdCloser readEnd{spawned == 0 ? pipeFds[0] : -1};
    FdCloser writeEnd{spawned == 0 ? pipeFds[1] : -1};
    pid_t pid = 0;
    if (spawned == 0) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, readEnd.fd, STDIN_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A session of its own: the client outlives the installer and the script that started it.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    if (spawned != 0) {
        const std::string reason = std::strerror(spawned);
        delegate().onInstallActionFailed(
            "Installer failure: can not launch installed application. " + reason,
            InstallError{"CVN Installer", spawned, reason},
            "Installer failure: can not launch installed application. \nPlease try to restart the application once "
            "again, or contact support.");
        return;
    }
    close(readEnd.fd);
    readEnd.fd = -1;
    // Never blocks on a client that does not read: what does not fit is dropped.
    fcntl(writeEnd.fd, F_SETFL, O_NONBLOCK);
    // A client that does not read its input must not stop the installer.
    signal(SIGPIPE, SIG_IGN);
    for (std::size_t done = 0; done < split.input.size();) {
        ssize_t n = write(writeEnd.fd, split.input.data() + done, split.input.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    delegate().onInstallActionFinished();
}

std::optional<std::string> installedVersion(const InstallerSetup& setup) {
    return installedPackageVersion(setup.queryTool, setup.packageName);
}

OVResetPrivacyPermissions::OVResetPrivacyPermissions(InstallActionDelegate& delegate, const InstallerSetup& setup)
    : OVDefaultAction(delegate, setup, "OVResetPrivacyPermissions") {}

bool OVResetPrivacyPermissions::isPrivacyPermissionsResetNeeded() const {
    std::optional<std::string> version = installedVersion(setup());
    return version && isAppVersionSmallerThan(*version, referenceVersion(setup().productName == "Corvana"));
}

void OVResetPrivacyPermissions::launch() {
    // The system keeps no per-program decisions on accessibility or screen capture to forget.
    if (isPrivacyPermissionsResetNeeded()) {
        logger().logInfo("Privacy permissions of " + setup().productName + ": nothing to reset on this system");
    }
    delegate().onInstallActionFinished();
}

namespace {

constexpr const char* kInstallFailed = "Failed to install application. Please, conta\u0441t customer support.";
constexpr const char* kRemovalFailed = "Failed Removing old client application with administrator privileges.";

std::string readSmall(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(4097, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

OVInstallAppAction::OVInstallAppAction(InstallActionDelegate& delegate, const InstallerSetup& setup)
    : OVDefaultAction(delegate, setup, "OVInstallAppAction") {}

bool OVInstallAppAction::hasSupportForOSVersion(std::string_view system, std::string_view minimum) {
    return isAppVersionSmallerThan(system, minimum);
}

std::optional<std::string> OVInstallAppAction::osVersion(const fs::path& osRelease) {
    std::ifstream in(osRelease);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("VERSION_ID=")) continue;
        std::string value = line.substr(11);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return std::nullopt;
}

bool OVInstallAppAction::checkSignature(const fs::path& payload) {
    FdCloser file{open(payload.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    cvn::crypto::SignedFileCheck check;
    if (file.fd >= 0) {
        check = cvn::crypto::checkSignedFile(file.fd, readSmall(payload.string() + ".sig"), setup().publicKeyPem);
    } else {
        check.reason = std::strerror(errno);
    }
    if (check.read && check.signatureValid) return true;
    delegate().onInstallActionFailed("Package signature check failed: " + check.reason, std::nullopt, kInstallFailed);
    return false;
}

bool OVInstallAppAction::checkSysRequirements(const fs::path& payload) {
    std::string minimum;
    std::vector<std::string> argv = setup().fieldTool;
    argv.insert(argv.end(), {payload.string(), kMinimumVersionField});
    if (runProgram(argv, &minimum) != 0) minimum.clear();
    while (!minimum.empty() && (minimum.back() == '\n' || minimum.back() == ' ')) minimum.pop_back();
    const std::optional<std::string> system = osVersion(setup().osRelease);
    logger().logInfo("OS version is " + system.value_or(""));
    logger().logInfo("Update MinOS version is " + minimum);
    // A system without a version (a rolling release) is not judged.
    if (!system || minimum.empty() || !hasSupportForOSVersion(*system, minimum)) return true;
    const std::string text = "Installer failure: application update has no support for current OS version";
    delegate().onInstallActionFailed(text, std::nullopt, text);
    return false;
}

bool OVInstallAppAction::installAsAdministrator(const fs::path& payload) {
    const std::vector<std::string>& tool = setup().helperTool;
    std::string output;
    int status = -1;
    if (!tool.empty() && access(tool.front().c_str(), X_OK) == 0) {
        std::vector<std::string> argv = tool;
        argv.insert(argv.end(), {payload.string(), payload.string() + ".sig"});
        status = runProgram(argv, &output);
    }
    if (status == 0) return true;
    if (status < 0) {
        const std::string text = "The update was not installed: " + tool.front() +
                                 " is missing, and it asks for the administrator's password. Install the package "
                                 "\"pkexec\" and try the update again.";
        delegate().onInstallActionFailed(text, InstallError{"CVN Installer", status, "not started"}, text);
        return false;
    }
    // The helper's one line says why it refused; pkexec's own ends (a dismissed or refused prompt) say nothing.
    while (!output.empty() && output.back() == '\n') output.pop_back();
    const std::string message = output.substr(output.rfind('\n') + 1);
    const std::string reason = "exit status " + std::to_string(status);
    if (message.empty()) {
        delegate().onInstallActionFailed(kRemovalFailed, InstallError{"CVN Installer", status, reason},
                                         std::string(kRemovalFailed) + " Please, contact customer support.");
    } else {
        delegate().onInstallActionFailed(message, InstallError{"CVN Installer", status, reason}, message);
    }
    return false;
}

void OVInstallAppAction::launch() {
    OVDefaultAction::launch();
    const fs::path payload = setup().payloadFolder / setup().payloadName;
    logger().logInfo("Application bundle is " + payload.string() + " " + setup().productName);
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(payload, error))) {
        delegate().onInstallActionFailed("", std::nullopt, kInstallFailed);
        return;
    }
    if (!checkSignature(payload) || !checkSysRequirements(payload)) return;

    const bool hadClient = installedVersion(setup()).has_value();
    const fs::path alias = setup().desktopFolder / (setup().packageName + ".desktop");
    const bool hadAlias = !setup().desktopFolder.empty() && fs::exists(fs::symlink_status(alias, error));
    logger().logInfo("Installing a client application to the path " + setup().installTree.string());
    if (!installAsAdministrator(payload)) return;
    logger().logInfo("Installed the client application to the path " + setup().clientProgram.string());
    if (!setup().desktopFolder.empty() && (hadAlias || !hadClient)) {
        logger().logInfo("Creating alias to client application at the path " + setup().desktopFolder.string());
        // Executable, as the desktop asks of a launcher it is to trust.
        if (fs::copy_file(setup().desktopEntry, alias, fs::copy_options::overwrite_existing, error)) {
            fs::permissions(alias, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read, error);
        }
    }
    logger().logInfo("No quarantine attribute to clean on " + setup().clientProgram.string());
    logger().logInfo("Succeeded with the client installation");
    delegate().onInstallActionFinished();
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
