#pragma once

#include "cvn_installer/Actions.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Installer {

// Where the program works, from its arguments, the user's environment and the build's settings. With a scratch root
// the package tool installs into that root and the package database there, never into the system's.
InstallerSetup makeSetup(std::vector<std::string> arguments, const std::optional<std::filesystem::path>& scratchRoot);

// The actions in their fixed order; the launch only when asked.
std::vector<std::unique_ptr<InstallAction>> initializeInstallSequence(InstallActionDelegate& delegate,
                                                                      const InstallerSetup& setup, bool launch);

// The whole run of the program; its exit status.
int runInstaller(int argc, char** argv, const std::optional<std::filesystem::path>& scratchRoot,
                 const std::optional<std::string>& publicKeyPem = std::nullopt);

}  // namespace Installer
