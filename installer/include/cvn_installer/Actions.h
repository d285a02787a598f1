#pragma once

#include "cvn_install_helper/RunProgram.h"
#include "cvn_installer/OVLogger.h"

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Installer {

// A failed step's reason: where it comes from, its number and its text.
struct InstallError {
    std::string domain;
    int code = 0;
    std::string localizedDescription;
};

class InstallActionDelegate {
public:
    virtual ~InstallActionDelegate() = default;
    virtual void onInstallActionFinished() = 0;
    virtual void onInstallActionFailed(const std::string& text, const std::optional<InstallError>& error,
                                       const std::string& description) = 0;
};

class InstallAction {
public:
    virtual ~InstallAction() = default;
    virtual void initialize() {}
    virtual void launch() = 0;
    virtual void stop() {}
};

// What the actions work on, fixed when the installer starts.
struct InstallerSetup {
    std::vector<std::string> arguments;  // the process's, program path first
    std::filesystem::path home;
    // The user's folder the client's desktop files go to, and the installer's own data folder; both are checked.
    std::filesystem::path targetFolder;
    std::filesystem::path applicationFolder;
    // Where the payload was handed over, and the tree the package tool installs the client into.
    std::filesystem::path payloadFolder;
    std::filesystem::path installTree;
    std::string cleanupFolderName = "Orvanta";
    std::string payloadName = "Viziano";
    // The lock a running client holds, and the installed program its processes run.
    std::filesystem::path clientLock;
    std::filesystem::path clientProgram;
    // How long a client has to close after SIGTERM before it is killed.
    std::chrono::milliseconds stopWait{5000};
    // The system package: its name, the query tool's words, and the privileged step's words (the paths of the
    // package and of its signature follow): the helper checks and installs its own copy as root.
    std::string packageName = "corvana";
    std::string productName = "Corvana";
    std::vector<std::string> queryTool{"/usr/bin/dpkg-query"};
    std::vector<std::string> helperTool{"/usr/bin/pkexec", "/usr/lib/corvana/cvn-install-helper"};
    std::vector<std::string> fieldTool{"/usr/bin/dpkg-deb", "--field"};
    std::string publicKeyPem;
    std::filesystem::path osRelease = "/etc/os-release";
    // The installed desktop entry, and the user's desktop folder (empty: none) for its copy.
    std::filesystem::path desktopEntry;
    std::filesystem::path desktopFolder;
    // Makes the installed desktop entry the default handler of the product's links (its name and the scheme follow
    // these words); empty: nothing is registered.
    std::vector<std::string> registerTool;
    std::string linkScheme = "x-scheme-handler/qa-plenaro";
    std::string downloadHost = "www.orvanta.com";
    uid_t userId = 0;
    const OVLogger* logger = nullptr;  // owned by whoever runs the installer; outlives the actions
    // A modal message with one "Ok" button, or standard error without a display.
    std::function<void(const std::string& message)> alert;
    // A modal question (message, informative text, default and alternate button): true for the default.
    std::function<bool(const std::string& message, const std::string& informative, const std::string& defaultButton,
                       const std::string& alternateButton)>
        ask;
    // Opens an address in the user's browser.
    std::function<void(const std::string& url)> openURL;
};

class OVDefaultAction : public InstallAction {
public:
    OVDefaultAction(InstallActionDelegate& delegate, const InstallerSetup& setup, std::string name);

    // Writes "Action <name> launching"; the actions that say so call it first.
    void launch() override;
    InstallActionDelegate& delegate() const { return delegate_; }

protected:
    const InstallerSetup& setup() const { return setup_; }
    const OVLogger& logger() const { return *setup_.logger; }

private:
    InstallActionDelegate& delegate_;  // the sequence's owner; outlives its actions
    const InstallerSetup& setup_;      // likewise
    std::string name_;
};

// The folder chain of a path: the path and its parents up to the home folder, never "/", innermost first.
std::vector<std::filesystem::path> folderChain(const std::filesystem::path& path, const std::filesystem::path& home);

class OVFileSystemCheckAction : public OVDefaultAction {
public:
    OVFileSystemCheckAction(InstallActionDelegate& delegate, const InstallerSetup& setup);
    void launch() override;

    bool recursiveCheckPermissionsForFolderWithPath(const std::filesystem::path& path, bool couldNotExist,
                                                    std::string& errorString) const;
    bool checkPermissionsForFolderWithPath(const std::filesystem::path& path, bool couldNotExist,
                                           std::string& errorString) const;
    bool hasPermissionsForFolderWithPath(const std::filesystem::path& path, bool folderCouldNotExist) const;
};

// Refuses a payload handed over from inside the tree it would replace.
class OVSelfConsistencyCheckAction : public OVDefaultAction {
public:
    OVSelfConsistencyCheckAction(InstallActionDelegate& delegate, const InstallerSetup& setup);
    void launch() override;
};

// Closes every process of the user's that runs the installed program, when a client holds its lock.
class OVKillAppAction : public OVDefaultAction {
public:
    OVKillAppAction(InstallActionDelegate& delegate, const InstallerSetup& setup);
    void launch() override;

    static bool lockHeld(const std::filesystem::path& lock);
};

// Starts the installed client with what the hand-over asked for; its password and security token go through a pipe
// on its standard input, never on its command line.
class OVLaunchAppAction : public OVDefaultAction {
public:
    static constexpr const char* kSecretsOption = "--secrets-stdin";

    OVLaunchAppAction(InstallActionDelegate& delegate, const InstallerSetup& setup);
    void launch() override;

    // The client's arguments from the first source that has any: the installer's own, the launch file (removed
    // once read), the payload's name.
    std::vector<std::string> launchArguments() const;
    void launchAppWithParams(const std::vector<std::string>& arguments, const std::filesystem::path& program);
    // The installed desktop entry as the default handler of the product's links; its outcome is only logged.
    void registerLinkHandler();

    struct Split {
        std::vector<std::string> arguments;
        std::string input;  // "password=..." and "securityToken=..." lines
    };
    static Split splitSecrets(const std::vector<std::string>& arguments);
};

// The installed package's version, when one is installed.
std::optional<std::string> installedVersion(const InstallerSetup& setup);

// The installed client's stored permission decisions: on this system there are none to reset.
class OVResetPrivacyPermissions : public OVDefaultAction {
public:
    OVResetPrivacyPermissions(InstallActionDelegate& delegate, const InstallerSetup& setup);
    void launch() override;
    bool isPrivacyPermissionsResetNeeded() const;
};

// Checks the handed-over package again and has the privileged helper check and install its own copy in place.
class OVInstallAppAction : public OVDefaultAction {
public:
    static constexpr const char* kMinimumVersionField = "X-Minimum-System-Version";

    OVInstallAppAction(InstallActionDelegate& delegate, const InstallerSetup& setup);
    void launch() override;

    // True when the system is too old for the package.
    static bool hasSupportForOSVersion(std::string_view system, std::string_view minimum);
    static std::optional<std::string> osVersion(const std::filesystem::path& osRelease);

private:
    bool checkSignature(const std::filesystem::path& payload);
    bool checkSysRequirements(const std::filesystem::path& payload);
    bool installAsAdministrator(const std::filesystem::path& payload);
};

class OVDeleteInstaller : public OVDefaultAction {
public:
    OVDeleteInstaller(InstallActionDelegate& delegate, const InstallerSetup& setup);
    void launch() override;
};

// Runs the actions in order; the first failure logs, alerts and ends the run.
class OVAppDelegate : public InstallActionDelegate {
public:
    using Factory = std::function<std::vector<std::unique_ptr<InstallAction>>(InstallActionDelegate&, bool launch)>;

    OVAppDelegate(const InstallerSetup& setup, std::string version, Factory factory);

    // Runs the whole sequence; false when an action failed.
    bool run();
    static bool hasSkipLaunch(const std::vector<std::string>& arguments);

    void onInstallActionFinished() override;
    void onInstallActionFailed(const std::string& text, const std::optional<InstallError>& error,
                               const std::string& description) override;

private:
    void launchNextAction();
    void terminate();

    const InstallerSetup& setup_;  // outlives the run
    std::string version_;
    Factory factory_;
    std::vector<std::unique_ptr<InstallAction>> actions_;
    std::size_t next_ = 0;
    bool failed_ = false;
    bool terminated_ = false;
};

}  // namespace Installer
