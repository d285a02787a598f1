// The privileged step of an update, started by the installer through pkexec.
#include "cvn_install_helper/InstallHelper.h"

#include <string>
#include <vector>

int main(int argc, char** argv) { return Installer::runInstallHelper(std::vector<std::string>(argv, argv + argc)); }
