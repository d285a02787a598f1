#pragma once

#include "Update/UpdateManager.h"

#include <filesystem>
#include <string>

namespace Application {
struct WiringContext;
}  // namespace Application

namespace Update {

// The program's updater over the preferences and this installation, which the controller set and the connection
// check share: made on first use, registered for its getter then. Installs no hook when wired; the updater's getter
// is registered by the first use and left to its users.
void wireUpdate(Application::WiringContext& context);

// The settings the program's updater is made with: the preferences' checks, language and add-on versions, this
// installation's folders, the key that signs the packages and the folder the program is installed in.
UpdateManager::Settings programUpdaterSettings(const std::string& key, const std::filesystem::path& installFolder);

}  // namespace Update
