/*
 * Connects the script objects to the application by filling static hooks, and empties them again.
 * The controller hooks look their controller up when called, so wiring does not keep one alive.
 * resetOMWiring() undoes wireOM() and also resets the general panel's hooks, which wireOM() does
 * not set.
 */
#include "OM/OMWiring.h"

#include "Audio/AudioDevicesController.h"
#include "CheckConnection/ICheckConnectionController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "OM/Home.h"
#include "OM/Meeting.h"
#include "OM/ScriptOM.h"
#include "OM/SettingsPanels.h"
#include "Preferences/PreferencesController.h"
#include "Settings/SettingsController.h"
#include "Video/VideoDevicesController.h"

namespace OM {

void wireOM(Application::WiringContext&) {
    ScriptOM::checkConnectionController = [] { return ::CheckConnection::getCheckConnectionController(); };
    // The explicit return type makes the lambda return a pointer to the interface.
    Meeting::attendeeManager = []() -> std::shared_ptr<::Meeting::Attendee::IAttendeeManager> {
        return ::Meeting::Attendee::getAttendeeManager();
    };
    ScriptOM::settingsController = [] { return ::Settings::getSettingsController(); };
    ScriptOM::videoDevicesController = [] { return ::Video::getVideoDevicesController(); };
    ScriptOM::audioDevicesController = []() -> std::shared_ptr<::Audio::IAudioDevicesController> {
        return ::Audio::getAudioDevicesController();
    };
    Home::clearMeetingIdHistory = [] {
        // The last id and the history are stored apart, so both have to be cleared.
        Application::prefs().meetingId.last.clear();
        Application::prefs().meetingId.history.clear();
    };
}

void resetOMWiring() {
    ScriptOM::checkConnectionController = nullptr;
    Meeting::attendeeManager = nullptr;
    ScriptOM::settingsController = nullptr;
    ScriptOM::videoDevicesController = nullptr;
    ScriptOM::audioDevicesController = nullptr;
    Home::clearMeetingIdHistory = nullptr;
    GeneralPanel::resetHooks();
}

}  // namespace OM
