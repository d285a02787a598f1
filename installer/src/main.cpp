// The program the update script starts in its working folder once the old client has closed.
#include "cvn_installer/Program.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

int main(int argc, char** argv) {
#ifdef CVN_INSTALLER_SCRATCH
    // Test build only: everything the package tool does lands in the scratch root the test names, and packages are
    // signed by the test's key.
    const char* root = std::getenv("CVN_INSTALLER_SCRATCH_ROOT");
    const char* key = std::getenv("CVN_INSTALLER_SCRATCH_KEY");
    if (!root || *root != '/' || !key) return 2;
    return Installer::runInstaller(argc, argv, std::filesystem::path(root), std::string(key));
#else
    return Installer::runInstaller(argc, argv, std::nullopt);
#endif
}
