#pragma once

#include "cvn_installer/Actions.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Installer {

// A test's stand-in for the system: the root the helper installs into (and whose package database and installed
// key it reads), the key the user's side trusts, and the helper program, run there without pkexec.
struct ScratchSystem {
    std::filesystem::path root;
    std::string publicKeyPem;
    std::filesystem::path helper;
};

// Where the program works, from its arguments, the user's environment and the build's settings. With a scratch
// system the helper installs into its root and the package database there, never into the system's.
InstallerSetup makeSetup(std::vector<std::string> arguments, const std::optional<ScratchSystem>& scratch);

// The actions in their fixed order; the launch only when asked.
std::vector<std::unique_ptr<InstallAction>> initializeInstallSequence(InstallActionDelegate& delegate,
                                                                      const InstallerSetup& setup, bool launch);

// The whole run of the program; its exit status.
int runInstaller(int argc, char** argv, const std::optional<ScratchSystem>& scratch);

}  // namespace Installer
