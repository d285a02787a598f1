// The program the update script starts in its working folder once the old client has closed.
#include "cvn_installer/Program.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

int main(int argc, char** argv) {
#ifdef CVN_INSTALLER_SCRATCH
    // Test build only: everything the helper does lands in the scratch root the test names (the helper checks
    // packages against the key installed there), and the user's side trusts the test's key.
    const char* root = std::getenv("CVN_INSTALLER_SCRATCH_ROOT");
    const char* key = std::getenv("CVN_INSTALLER_SCRATCH_KEY");
    if (!root || *root != '/' || !key) return 2;
    return Installer::runInstaller(argc, argv, Installer::ScratchSystem{root, key, CVN_INSTALL_HELPER_PROGRAM});
#else
    return Installer::runInstaller(argc, argv, std::nullopt);
#endif
}
