#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Installer {

// The privileged step of an update, run as root through pkexec: it copies the package the user handed over into a
// folder only root can write, checks that copy against the key the installed package shipped, its name and that it
// is not older than the installed one, and has the package tool install that copy and nothing else.
struct HelperSetup {
    std::string packageName = "corvana";
    std::string productName = "Corvana";
    // Installed by the package itself, so only root can change it.
    std::filesystem::path keyFile = "/usr/share/corvana/update-key.pem";
    // Where the copies are made; created owned by the helper's user, readable by nobody else, never through a link.
    std::filesystem::path spoolFolder = "/var/cache/corvana";
    // The user who asked: the package and its signature are opened with that user's rights alone, so that the
    // helper reads nothing that user could not. Unset: with the helper's own.
    std::optional<uid_t> user;
    std::vector<std::string> queryTool{"/usr/bin/dpkg-query"};
    std::vector<std::string> fieldTool{"/usr/bin/dpkg-deb", "--field"};
    std::vector<std::string> compareTool{"/usr/bin/dpkg", "--compare-versions"};
    // The package path follows these words.
    std::vector<std::string> packageTool{"/usr/bin/apt-get", "install", "-y"};
    // Runs once the package is open and judged, before its bytes are copied: tests change the file there.
    std::function<void()> copyStartedForTesting;
};

// The helper's exit statuses; pkexec itself ends with 126 (prompt dismissed) or 127 (not authorised).
enum HelperStatus : int {
    kHelperInstalled = 0,
    kHelperUsage = 2,
    kHelperUnreadable = 3,
    kHelperNoKey = 4,
    kHelperBadSignature = 5,
    kHelperOtherPackage = 6,
    kHelperOlderVersion = 7,
    kHelperToolFailed = 8,
};

struct HelperResult {
    int status = kHelperInstalled;
    // For the person who asked for the update; empty when installed.
    std::string message;
};

HelperResult installVerifiedPackage(const HelperSetup& setup, const std::filesystem::path& package,
                                    const std::filesystem::path& signature);

// The system's setup, or with a scratch root one that works on that root's package database and files alone.
HelperSetup makeHelperSetup(const std::optional<std::filesystem::path>& scratchRoot);

// The program: cvn-install-helper [--scratch-root=<folder>] <package> <signature>. A scratch root is taken only
// from a helper that runs without privileges, so it can never point root at files the user controls.
int runInstallHelper(const std::vector<std::string>& arguments);

}  // namespace Installer
