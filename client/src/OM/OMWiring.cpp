#include "OM/OMWiring.h"

#include "CheckConnection/ICheckConnectionController.h"
#include "OM/Home.h"
#include "OM/ScriptOM.h"
#include "Preferences/PreferencesController.h"
#include "Settings/SettingsController.h"

namespace OM {

void wireOM(Application::WiringContext&) {
    ScriptOM::checkConnectionController = [] { return ::CheckConnection::getCheckConnectionController(); };
    ScriptOM::settingsController = [] { return ::Settings::getSettingsController(); };
    Home::clearMeetingIdHistory = [] {
        Application::prefs().meetingId.last.clear();
        Application::prefs().meetingId.history.clear();
    };
}

void resetOMWiring() {
    ScriptOM::checkConnectionController = nullptr;
    ScriptOM::settingsController = nullptr;
    Home::clearMeetingIdHistory = nullptr;
}

}  // namespace OM
