/*
 * Gives the script objects behind the pages their way to the program's controllers, as static
 * hooks that wireOM fills and resetOMWiring empties. The screen getter is taken once from the
 * wiring context and copied to three classes. The other hooks are lambdas that do their lookup
 * when called, so wiring can run before a controller exists. The leading :: is needed because OM
 * has its own names, such as Meeting and Contacts, that would hide the global namespaces.
 */
#include "Composition/OMWiring.h"

#include "AudioDevices/AudioDevicesController.h"
#include "CheckConnection/ICheckConnectionController.h"
#include "Composition/Composition.h"
#include "Composition/ScreenWiring.h"
#include "Contacts/ContactsController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/IMeetingController.h"
#include "OM/Chat/Chat.h"
#include "OM/Chat/FetchAttachmentResult.h"
#include "OM/Contacts/ContactsOM.h"
#include "OM/Meeting/Attendee/AttendeeList.h"
#include "OM/Meeting/Meeting.h"
#include "OM/Screen/Home.h"
#include "OM/ScriptOM.h"
#include "OM/Settings/GeneralPanel.h"
#include "OM/Settings/VideoPanel.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/Cobrand/CobrandController.h"
#include "Settings/SettingsController.h"
#include "Streams/IStreamsController.h"
#include "Video/Devices/VideoDevicesController.h"
#include "Video/IVirtualBackgroundController.h"

namespace OM {

void wireOM(Application::WiringContext& context) {
    const auto screen = ::Screen::programScreenCommands(context.parts);
    ConferenceAttendee::screenCommands = screen;
    Chat::screenCommands = screen;
    PhoneContacts::screenCommands = screen;
    // Each call wraps a newly made Contacts object around the phone book found at that moment.
    ScriptOM::contactsObject = [] { return sciter::value::wrap_asset(new Contacts(::Contacts::getContacts())); };
    ScriptOM::checkConnectionController = [] { return ::CheckConnection::getCheckConnectionController(); };
    // The written return type makes the lambda yield the interface pointer, as the hook expects.
    Meeting::attendeeManager = []() -> std::shared_ptr<::Meeting::Attendee::IAttendeeManager> {
        return ::Meeting::Attendee::getAttendeeManager();
    };
    ScriptOM::settingsController = [] { return ::Settings::getSettingsController(); };
    ScriptOM::attachmentResult = [](std::shared_ptr<RemoteFile::Attachment> attachment) {
        return sciter::value::wrap_asset(new FetchAttachmentResult(std::move(attachment)));
    };
    ScriptOM::videoDevicesController = [] { return ::Video::getVideoDevicesController(); };
    ScriptOM::audioDevicesController = []() -> std::shared_ptr<::Audio::IAudioDevicesController> {
        return ::Audio::getAudioDevicesController();
    };
    VideoPanel::Sources video;
    video.devices = [] { return ::Video::getVideoDevicesController(); };
    video.background = [] { return ::Video::cameraBackground(); };
    // Without a meeting controller the state reads as 0, so the panel needs no null check of its
    // own.
    video.meetingState = [] {
        const auto meetings = ::Meeting::getMeetingController();
        return meetings ? static_cast<int>(meetings->getMeetingState()) : 0;
    };
    video.streams = [] { return ::Streams::getStreams(); };
    VideoPanel::programSources = std::move(video);
    // Both the last id and the history are cleared; clearing one would leave the other stored.
    Home::clearMeetingIdHistory = [] {
        Application::prefs().meetingId.last.clear();
        Application::prefs().meetingId.history.clear();
    };
    Home::cobrandStyle = [] {
        const auto cobrand = ::Screen::getCobrand();
        return cobrand ? cobrand->getStyle() : std::string();
    };
}

void resetOMWiring() {
    ConferenceAttendee::screenCommands = nullptr;
    Chat::screenCommands = nullptr;
    PhoneContacts::screenCommands = nullptr;
    ScriptOM::contactsObject = nullptr;
    ScriptOM::checkConnectionController = nullptr;
    Meeting::attendeeManager = nullptr;
    ScriptOM::settingsController = nullptr;
    ScriptOM::attachmentResult = nullptr;
    ScriptOM::videoDevicesController = nullptr;
    ScriptOM::audioDevicesController = nullptr;
    Home::clearMeetingIdHistory = nullptr;
    Home::cobrandStyle = nullptr;
    // An empty Sources drops its four getters at once. GeneralPanel's hooks are cleared here too,
    // although wireOM does not set them.
    VideoPanel::programSources = {};
    GeneralPanel::resetHooks();
}

}  // namespace OM
