#pragma once

#include <boost/signals2/connection.hpp>

#include <memory>
#include <vector>

namespace Update {
class UpdateManager;
}

namespace Settings {

class SettingsController;

// The updater's signals as the settings window hears them: the configuration's load, the changelog, and the launch,
// download and progress of either installer (the add-on's look like the client's). Main thread.
std::vector<boost::signals2::connection> connectUpdaterSignals(Update::UpdateManager& updater,
                                                               std::weak_ptr<SettingsController> controller);

}  // namespace Settings
