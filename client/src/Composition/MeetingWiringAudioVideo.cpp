// The program's audio controller and video calls.
#include "Composition/MeetingWiring.h"

#include "Analytics/AnalyticsController.h"
#include "AudioDevices/AudioDevicesController.h"
#include "Composition/Composition.h"
#include "Composition/MeetingWiringParts.h"
#include "Desktop/Privacy/PrivacyManager.h"
#include "I18n/II18nController.h"
#include "I18n/Text/Translate.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Audio/SdkAudioSession.h"
#include "Meeting/Dialout/DialoutController.h"
#include "Notifications/INotificationController.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/ScreenController.h"
#include "Utils/Signals/SignalSlots.h"
#include "Video/Addon/VideoAddonController.h"
#include "Video/Addon/VirtualBackgroundController.h"
#include "Video/Devices/VideoDevicesController.h"
#include "async/SDK/RURevodore.h"

#include "cvn_meetingclient/rz/meeting/MeetingSession.h"

#include <string>
#include <utility>

namespace Meeting {

// The callables built here look their controller up at the moment of the call and capture nothing.
// The environment can therefore be made before a meeting, a lobby or a dial-out exists, and a
// controller replaced later is found by the next call. The permission, preference and device
// questions work the same way, so a change made while a meeting runs needs no new environment.
AudioController::Env programAudioEnvironment() {
    AudioController::Env env;
    // The SDK holder's session: without it the computer-audio call never starts.
    env.session = []() -> std::shared_ptr<AudioSession> { return SdkAudioSession::current(); };
    env.meetingController = [] { return getMeetingController(); };
    // Null without a meeting controller; otherwise the lobby that controller gives at this moment.
    env.lobby = []() -> std::shared_ptr<ILobbyController> {
        const auto meetings = getMeetingController();
        return meetings ? meetings->getLobby() : nullptr;
    };
    env.attendeeManager = []() -> std::shared_ptr<Attendee::IAttendeeManager> {
        return Attendee::getAttendeeManager();
    };
    // The dial-out the meeting controller holds when the audio controller starts: the meeting's own.
    env.dialoutProgress = [] {
        // False covers three cases: no meeting controller, a controller without a dial-out, and a
        // dial-out that is not in progress. The caller needs no test of its own before asking.
        const auto meetings = getMeetingController();
        const auto dialout = meetings ? meetings->getDialoutController() : nullptr;
        return dialout && dialout->getState().dialout_progress;
    };
    // The slot is tied to the dial-out found now; a dial-out made later would need another
    // connect. Without one the slot is dropped and an empty connection comes back, which can be
    // disconnected without effect.
    env.connectDialoutChanged = [](std::function<void()> slot) {
        const auto meetings = getMeetingController();
        const auto dialout = meetings ? meetings->getDialoutController() : nullptr;
        return dialout ? dialout->connectStateChanged(std::move(slot)) : boost::signals2::connection();
    };
    // A temporary PrivacyManager gives the answer and is gone when the call returns. The result
    // travels in the return value, since the second argument is left empty.
    env.microphonePermission = [] {
        return PrivacyManager().checkPermissionsAndShowDialogIfNot(PrivacyManager::Microphone, {}, true);
    };
    // Counts as off while there is no preferences controller. The value is read at each call, so
    // switching the preference takes effect at once.
    env.temporaryUnmuteEnabled = [] {
        const auto preferences = Controllers::getPreferencesController();
        return preferences && preferences->prefs().audio.temp_unmute_enabled;
    };
    // The analytics pointer is borrowed for this one call. Without analytics the event is dropped
    // and is not kept for later.
    env.trackEnterMeeting = [](const std::string& action, const std::string& label) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackEnterMeetingEvent(action, label);
    };
    env.trackInMeeting = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    env.showNotification = [](Notifications::Notification&& notification) {
        Notifications::getNotifications()->show(std::move(notification));
    };
    // Skipped while there is no devices controller, so the current devices stay as they are; the
    // custom volume below follows the same rule.
    env.applyDevices = [] {
        if (const auto devices = Audio::getAudioDevicesController()) devices->applyDevices();
    };
    env.applyCustomVolume = [] {
        if (const auto devices = Audio::getAudioDevicesController()) devices->applyCustomVolume();
    };
    return env;
}

namespace wiring {

// Gives the video calls look-ups of the same kind as the audio environment above: nothing is
// captured, and a missing controller shows as null, false, an empty text, an empty connection or a
// skipped call. The struct can therefore be copied and kept without holding any controller alive.
VideoCallServices videoCallServices() {
    VideoCallServices s;
    s.video = []() -> rz::meeting::MeetingVideoFeature* {
        // A session can exist without being active, so both are tested before its video feature is
        // asked for. The raw pointer carries no ownership; ask again for each use instead of
        // storing it.
        const auto session = RURevodore::instance().session();
        return session && session->isActive() ? session->video() : nullptr;
    };
    s.devices = [] { return Video::getVideoDevicesController(); };
    s.useVirtualBackground = [] {
        if (const auto background = Video::getVirtualBackgroundController()) background->UIUseVirtualBackground();
    };
    s.virtualBackgroundError = []() -> std::string {
        const auto background = Video::getVirtualBackgroundController();
        return background ? background->errorMessage() : std::string();
    };
    // Listens to the addon controller present now. If there is none, the slot is discarded and the
    // empty connection tells the caller that nothing was connected.
    s.connectAddonError = [](std::function<void(int)> slot) -> boost::signals2::connection {
        const auto addon = Video::getVideoAddonController();
        return addon ? addon->signals().error.connect(std::move(slot)) : boost::signals2::connection();
    };
    s.checkCameraPermission = [] {
        return PrivacyManager().checkPermissionsAndShowDialogIfNot(PrivacyManager::Camera, nullptr, true);
    };
    // Points at the preferences controller's own object and not at a copy, so a write through the
    // pointer changes what the rest of the program reads.
    s.preferences = []() -> Application::Preferences* {
        const auto preferences = Controllers::getPreferencesController();
        return preferences ? &preferences->prefs() : nullptr;
    };
    s.trackInMeeting = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    s.trackEnterMeeting = [](const std::string& action, const std::string& label) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackEnterMeetingEvent(action, label);
    };
    // True only when the meeting controller, its lobby and the lobby's shown state are all there;
    // before a meeting controller exists the answer is false.
    s.lobbyShown = [] {
        const auto meeting = getMeetingController();
        const auto lobby = meeting ? meeting->getLobby() : nullptr;
        return lobby && lobby->isShown();
    };
    s.settingsShown = [] {
        const auto screen = Screen::getScreen();
        return screen && screen->getState().settingsShown;
    };
    s.showFreeAudioPlanUpgradePopup = [] {
        if (auto screen = Screen::getScreen()) screen->showFreeAudioPlanUpgradePopup();
    };
    // Text comes first and title second, as ModalBox takes them; the conferences' okBox has the
    // two the other way round. The null in the answer's place means that nobody is told when the
    // box closes.
    s.showBox = [](const std::string& text, const std::string& title) {
        if (auto screen = Screen::getScreen())
            screen->showModalBox(Screen::ModalBox(text, title, Screen::ModalBox::ok, nullptr, 0));
    };
    s.translate = [](const std::string& text) { return I18n::tr(text); };
    return s;
}

}  // namespace wiring

}  // namespace Meeting
