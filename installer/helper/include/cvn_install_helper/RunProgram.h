#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Installer {

// Runs a program (no shell) and waits; its standard output in `output` when asked. -1: it did not start.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// The version of `packageName` that the package database the query tool reads has installed, when one is.
std::optional<std::string> installedPackageVersion(const std::vector<std::string>& queryTool,
                                                   const std::string& packageName);

}  // namespace Installer
