// The program's screen share: its selection, whiteboard, windows, sound, remote control and drawing surface.
#include "Composition/MeetingWiringParts.h"

#include "Account/IAccount.h"
#include "Analytics/AnalyticsController.h"
#include "Application/IApplication.h"
#include "Composition/Composition.h"
#include "Desktop/Privacy/PrivacyManager.h"
#include "I18n/II18nController.h"
#include "I18n/Text/Translate.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Director/DirectorControllerLinux.h"
#include "Meeting/Director/DirectorRemoteControl.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/ScreenSharing/SelectionSound.h"
#include "Meeting/ScreenSharing/ShareWindowsController.h"
#include "Meeting/ScreenSharing/Si2sController.h"
#include "Meeting/ScreenSharing/SoundSharingController.h"
#include "Meeting/ScreenSharing/WhiteboardBehaviours.h"
#include "Meeting/ScreenSharing/WhiteboardController.h"
#include "Notifications/INotificationController.h"
#include "OM/ScriptOM.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Platform/Platform.h"
#include "Platform/SoundSharingDevice/SoundDeviceFollower.h"
#include "Platform/SoundSharingDevice/SoundSharingDevice.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/ScreenController.h"
#include "Streams/IStreamsController.h"
#include "UI/UIHost.h"
#include "UIWindows/UIWindowsController.h"
#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_remoteinput/RemoteInput.h"
#include "cvn_platform_screencapture/ScreenSource.h"
#include "cvn_vzcapture/SILConfig.h"

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Meeting {

namespace {

// A change of the process's monitors handed to one function, while it is added to the monitor.
struct MonitorsWatch final : Devices::DevicesMonitorListener {
    // The function must not be empty: onMonitorsChanged calls it without a test, and an empty
    // std::function throws when called.
    explicit MonitorsWatch(std::function<void()> onChange) : changed(std::move(onChange)) {}
    void onMonitorsChanged() override { changed(); }
    std::function<void()> changed;
};

// What the sound sharing reaches of the program: the virtual output device, the session's VoIP, the meeting's
// status and audio controller, the share selection and the notifications.
SoundSharingController::Services soundSharingServices() {
    SoundSharingController::Services s;
    auto device = Devices::createSoundSharingDevice();
    // The device's four callables are set only when a device was created; otherwise they keep
    // their defaults, which is how the sound sharing can tell that there is none. Each captures
    // the shared pointer, so they all act on one device and keep it alive for as long as a copy of
    // the services exists.
    if (device) {
        s.deviceSupported = [device] { return device->isSupported(); };
        s.deviceInstalled = [device] { return device->isInstalled(); };
        s.installDevice = [device] { device->install(); };
        // Dropping the last copy of the returned handle destroys the follower. This works through
        // shared_ptr<void> because make_shared remembers the real type to destroy.
        s.followDevice = [device](std::function<void(int)> slot) -> std::shared_ptr<void> {
            return std::make_shared<Devices::SoundDeviceFollower>(device, std::move(slot));
        };
    }
    // Null unless there is a session and it is active; a session that is only there is not enough.
    s.voip = []() -> rz::meeting::MeetingVoIPFeature* {
        const auto session = RURevodore::instance().session();
        return session && session->isActive() ? session->voip() : nullptr;
    };
    s.connectMeetingStatus = [](std::function<void(bool)> slot) {
        const auto meetings = getMeetingController();
        return meetings ? meetings->connectMeetingStatus(std::move(slot)) : boost::signals2::connection();
    };
    // Walks from the meeting controller to the conference to its audio controller, and is null if
    // a step is missing. The raw pointer does not keep the audio controller alive, so ask for it
    // again at each use.
    s.audio = []() -> IAudioController* {
        const auto meetings = getMeetingController();
        auto* conference = meetings ? meetings->getConference() : nullptr;
        return conference ? conference->getAudioController().get() : nullptr;
    };
    // The selection is found through the current share controller and not captured, so the call
    // simply does nothing when there is no share or no selection.
    s.setInitialSoundSharingDisabled = [] {
        const auto sharing = getScreenSharingController();
        if (const auto selection = sharing ? sharing->getSi2sController() : nullptr)
            selection->setInitialSoundSharingDisabled();
    };
    s.notifyUser = [](const std::string& text) {
        Notifications::Notification n;
        n.text = text;
        n.sound = true;
        if (auto queue = Notifications::getNotifications()) queue->show(std::move(n));
    };
    return s;
}

// What the whiteboard reaches of the program: the session's screen sharing, the attendees, its owner's mode, the
// pages' file request and the whiteboard's render stream.
WhiteboardController::Services whiteboardServices(ScreenSharingController* owner) {
    WhiteboardController::Services s;
    s.screen = []() -> rz::meeting::MeetingScreenSharingFeature* {
        const auto session = RURevodore::instance().session();
        return session && session->isActive() ? session->screen() : nullptr;
    };
    s.isSelfHost = [] {
        const auto attendees = Attendee::getAttendeeManager();
        return attendees && attendees->isSelfHost();
    };
    // Without attendees this is a default-built id, not the id of anyone in the meeting.
    s.selfId = [] {
        const auto attendees = Attendee::getAttendeeManager();
        return attendees ? attendees->getSelfId() : rz::types::SessionId();
    };
    // An adapter sits between the attendees and the whiteboard: the slot takes the reason as a
    // plain number, so a renumbering of ChangedReason would reach it unseen. The slot is moved
    // into the inner lambda because the parameter itself ends with this call.
    s.connectAttendees = [](std::function<void(rz::types::SessionId, int)> slot) {
        const auto attendees = Attendee::getAttendeeManager();
        // The lambda declares no return type, so this return and the one below must have the same
        // type; a plain nullptr or {} would not compile.
        if (!attendees) return boost::signals2::connection();
        return attendees->connectAttendeeChanged(
            [slot = std::move(slot)](rz::types::SessionId id, Attendee::ChangedReason reason) {
                slot(id, int(reason));
            });
    };
    // The owner is captured as a raw pointer and used without a test, so the share controller must
    // outlive these services and the whiteboard built on them.
    s.ownerMode = [owner] { return int32_t(owner->getState().mode); };
    s.trackInMeeting = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    s.requestFileName = [] {
        if (auto host = Controllers::getUIHost()) host->sendDataChangedEvent("request-file-name", sciter::value());
    };
    s.whiteboardStream = [](bool start) {
        auto* streams = Streams::getStreams();
        // The stream is looked up again for each start and stop. If the streams controller or this
        // stream is missing, the request is dropped and not remembered, so a stream that appears
        // later does not start by itself.
        const auto stream = streams ? streams->getStream(500) : nullptr;
        if (!stream) return;
        if (start)
            stream->start();
        else
            stream->stop();
    };
    return s;
}

// What the share windows reach of the program: its windows and the platform's window levels, click-through, focus
// and forced capture; the capture is the process's own.
ShareWindowsController::Services shareWindowsServices() {
    // Nothing is captured: the windows controller and the platform are asked at each call. The
    // windows controller comes back as a raw pointer, so the share windows do not own it.
    ShareWindowsController::Services s;
    s.windows = []() -> Controllers::IUIWindowsController* { return Controllers::getUIWindowsController(); };
    s.updateWindowsLevel = [](bool reset) { platform().updateWindowsLevel(reset); };
    // Windows are named in two ways here: most of these calls take a handle, while
    // setWindowTopmost takes an id string. The remote control uses setWindowClickThrough with a
    // window's name instead of a handle.
    s.setWindowClickThrough = [](void* window, bool on) { platform().setWindowClickThrough(window, on); };
    s.setWindowFocus = [](void* window) { platform().setWindowFocus(window); };
    s.setWindowTopmost = [](const std::string& windowId, bool on) { platform().setWindowTopmost(windowId, on); };
    s.isHighlightWindowAllowed = [] { return platform().isHighlightWindowAllowed(); };
    s.addForceCaptureWindow = [](void* window) { platform().addForceCaptureWindow(window); };
    s.setWindowCaptureHidden = [](void* window, bool on) { platform().setWindowCaptureHidden(window, on); };
    return s;
}

}  // namespace

namespace wiring {

// What the share selection reaches of the program: the SDK's capture module and the application's preview
// configurations, the account, the analytics, the "autoshare" preference and the session's desktop sharing.
Si2sController::Services si2sServices(ScreenSharingController* owner) {
    Si2sController::Services s;
    // Returned by value, since the lambda declares no reference. The result can test as null, as
    // the remote control's checks of the same module show, so look before using it.
    s.capture = [] { return RURevodore::instance().screenCapture(); };
    // False selects a preview configuration for the given monitor. The main configuration is asked
    // for with true and 0, as in the remote control and sharing services below, so previews and
    // the real share do not use the same arguments.
    s.previewConfig = [](int monitor) { return Application::application().getCaptureConfig(false, monitor); };
    s.isLoggedIn = [] {
        const auto account = Controllers::getAccount();
        return account && account->isLoggedIn();
    };
    s.trackInMeeting = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    s.applyCaptureMethod = [] {
        // The controller is tested first because Application::prefs() is read right after it.
        // Without preferences the capture method stays as it is.
        if (Controllers::getPreferencesController())
            Application::application().setScreenCaptureMethod(Application::prefs().screen_sharing.capture_method);
    };
    s.loadAutoShare = [] {
        // Automatic sharing counts as on until preferences say otherwise: no controller gives
        // true, a controller with autoshare false gives false. The || stops at the first true, so
        // the preferences are not read when there is no controller.
        return !Controllers::getPreferencesController() || Application::prefs().screen_sharing.autoshare;
    };
    s.saveAutoShare = [](bool on) {
        if (!Controllers::getPreferencesController()) return;
        // Set first and saved after, so that the stored value is the new one.
        Application::prefs().screen_sharing.autoshare = on;
        Application::prefs().save();
    };
    s.enableDesktopSharing = [] {
        const auto session = RURevodore::instance().session();
        // Even an active session may give no screen feature, so that is tested as well before the
        // switch is set.
        if (session && session->isActive() && session->screen()) session->screen()->setDesktopSharingEnabled(true);
    };
    // The spelled-out return type keeps this a reference to the shared events; without it the
    // lambda would return by value, and listeners would be attached to a copy.
    s.meetingEvents = []() -> MeetingEvents& { return getMeetingEvents(); };
    // The main window's caption is the scripts' application name; the own window is found by it.
    s.mainWindowLabel = [] { return ::ScriptOM::displayName; };
    // Unlike the look-ups, this object is made once, here. The lambda below holds the shared
    // pointer, so the raw pointer it gives out stays good while any copy of the services lives,
    // and all copies reach the same object. It is built on the raw owner, so the share controller
    // has to outlive it.
    auto sound = std::make_shared<SelectionSound>(owner);
    s.soundSharing = [sound]() -> Si2sSoundSharing* { return sound.get(); };
    return s;
}

}  // namespace wiring

namespace {

// What the remote control reaches of the program: the session's screen sharing, its boxes and notifications, the
// main windows, the attendees, and this desktop's input, clipboard and windows (none without an X display).
Director::DirectorServices directorServices() {
    Director::DirectorServices s;
    s.feature = []() -> rz::meeting::MeetingScreenSharingFeature* {
        const auto session = RURevodore::instance().session();
        return session && session->isActive() ? session->screen() : nullptr;
    };
    // With no screen the box is not shown and the answer is not called, so the caller cannot count
    // on hearing back.
    s.showYesNoBox = [](const std::string& text, const std::string& title,
                        std::function<void(const std::string&)> answer) {
        if (auto screen = Screen::getScreen())
            screen->showModalBox(Screen::ModalBox(text, title, Screen::ModalBox::yes_no, std::move(answer), 0));
    };
    s.translate = [](const std::string& text) { return I18n::tr(text); };
    s.notify = [](const std::string& text) {
        Notifications::Notification n;
        n.text = text;
        n.sound = true;
        if (auto queue = Notifications::getNotifications()) queue->show(std::move(n));
    };
    // Both windows are switched together; if only one let clicks through, the other could still
    // catch those meant for what lies beneath.
    s.setMainWindowsClickThrough = [](bool on) {
        platform().setWindowClickThrough("main", on);
        platform().setWindowClickThrough("main-proxy", on);
    };
    // nullopt means that the attendee is unknown, which an empty string could not tell apart from
    // an attendee with an empty name.
    s.attendeeName = [](rz::types::SessionId id) -> std::optional<std::string> {
        const auto manager = Attendee::getAttendeeManager();
        const auto attendee = manager ? manager->getConferenceAttendee(id) : nullptr;
        if (!attendee) return std::nullopt;
        return attendee->getDisplayName();
    };
    s.isSelfHost = [] {
        const auto manager = Attendee::getAttendeeManager();
        return manager && manager->isSelfHost();
    };
    // Input, clipboard and screen are opened while this function runs, once for each set of
    // services, and not looked up later.
    std::string error;
    s.input = cvn::remoteinput::RemoteInput::openX11("", &error);
    // A desktop without a usable X display is no failure of the program: input stays null and the
    // reason is logged. The line has to come before the screen source is opened, because that call
    // writes into the same error string.
    if (!s.input) LOGF(Log::INF, "[DirectorController] no remote control on this desktop: %s", error.c_str());
    s.clipboard = cvn::remoteinput::Clipboard::createGtk();
    s.screen = cvn::screencapture::ScreenSource::openX11("", &error);
    // -1 has two sources: no main configuration, or an index with all bits set, which turns into
    // -1 when made signed (0xFFFFFFFF becomes -1, while 2 stays 2). Callers need just one test for
    // no selection.
    s.selectedMonitor = []() -> int32_t {
        SILConfig* config = Application::application().getCaptureConfig(true, 0);
        return config ? int32_t(config->selectedMonitorIdx()) : -1;
    };
    s.ourAppSelected = [] {
        SILConfig* config = Application::application().getCaptureConfig(true, 0);
        return config && config->isOurAppSelected();
    };
    // Read from the main configuration at each call; without a configuration the desktop counts as
    // not shared.
    s.desktopShared = [] {
        SILConfig* config = Application::application().getCaptureConfig(true, 0);
        return config && config->desktopShared;
    };
    s.isWindowCaptured = [](uint32_t window) {
        const auto& capture = RURevodore::instance().screenCapture();
        // Without a capture module every window counts as captured. With one, the module decides:
        // an unshared window gives false. The active-window check below has the same default.
        return !capture || capture->isWindowShared(window);
    };
    s.isActiveWindowShared = [] {
        const auto& capture = RURevodore::instance().screenCapture();
        return !capture || capture->isActiveWindowShared();
    };
    // The numbers are fetched at each call, so a window created again under the same name is found
    // with its new number.
    s.overlayWindows = [] {
        return std::vector<uint32_t>{platform().windowNumber("share"), platform().windowNumber("highlight")};
    };
    // Taken once, as the id stays the same while the process runs.
    s.ownPid = uint32_t(::getpid());
    return s;
}

}  // namespace

namespace wiring {

// What the screen-sharing controller reaches of the program: its boxes, the screen-recording permission, the
// preferences, the main capture configuration and the monitors.
ScreenSharingServices screenSharingServices() {
    ScreenSharingServices s;
    s.screenRecordingPermitted = [] {
        return PrivacyManager().checkPermissionsAndShowDialogIfNot(PrivacyManager::ScreenRecording, {}, true);
    };
    s.showFreeAudioPlanUpgradePopup = [] {
        if (auto screen = Screen::getScreen()) screen->showFreeAudioPlanUpgradePopup();
    };
    s.showYesNoBox = [](const std::string& text, const std::string& title,
                        std::function<void(const std::string&)> answer) {
        if (auto screen = Screen::getScreen())
            screen->showModalBox(Screen::ModalBox(text, title, Screen::ModalBox::yes_no, std::move(answer), 0));
    };
    s.cancelModal = [] {
        if (auto screen = Screen::getScreen()) screen->cancelModal(true);
    };
    s.translate = [](const std::string& text) { return I18n::tr(text); };
    // No preferences means no preview, the opposite default to loadAutoShare, which answers true
    // in that case.
    s.showPreview = [] {
        return Controllers::getPreferencesController() && Application::prefs().screen_sharing.show_preview;
    };
    // Changes the value in memory only; this callable does not call save().
    s.setShowPreview = [](bool on) {
        if (Controllers::getPreferencesController()) Application::prefs().screen_sharing.show_preview = on;
    };
    s.captureMethod = [] {
        return Controllers::getPreferencesController() ? Application::prefs().screen_sharing.capture_method
                                                       : std::string();
    };
    s.setScreenCaptureMethod = [](const std::string& method) {
        Application::application().setScreenCaptureMethod(method);
    };
    s.selectedMonitor = []() -> int32_t {
        SILConfig* config = Application::application().getCaptureConfig(true, 0);
        // The index is unsigned; all ones is no selection.
        return config ? int32_t(config->selectedMonitorIdx()) : -1;
    };
    s.ourAppSelected = [] {
        SILConfig* config = Application::application().getCaptureConfig(true, 0);
        return config && config->isOurAppSelected();
    };
    // Titles keep the order in which the monitors are listed, so title 0 belongs to the first one.
    // The list is empty without a devices monitor.
    s.monitorTitles = [] {
        std::vector<std::string> titles;
        if (const auto monitor = Devices::getDevicesMonitor())
            for (const auto& info : monitor->getMonitors()) titles.push_back(info.title);
        return titles;
    };
    // The returned handle is the subscription: keep it to go on hearing changes, drop its last
    // copy to stop. Null means there is nothing to watch, and the function is then never called.
    s.watchMonitors = [](std::function<void()> changed) -> std::shared_ptr<void> {
        const auto monitor = Devices::getDevicesMonitor();
        if (!monitor) return nullptr;
        auto watch = std::make_shared<MonitorsWatch>(std::move(changed));
        monitor->add(watch.get());
        // The monitor was given a raw pointer, so the watch must be removed before it dies. The
        // deleter does this: it holds the watch and the monitor itself, calls remove() when the
        // last handle goes, and only afterwards, when the deleter is destroyed, lets go of both.
        return std::shared_ptr<void>(watch.get(), [monitor, watch](void*) { monitor->remove(watch.get()); });
    };
    s.showSi2sWindow = [](bool show) {
        if (auto screen = Screen::getScreen()) screen->showSi2sWindow(show);
    };
    // The owner goes in twice, to the controller and to its services, and is a raw pointer both
    // times. The selection must therefore not outlive the share controller that made it.
    s.makeSi2s = [](ScreenSharingController* owner) -> std::shared_ptr<ISi2sController> {
        return std::make_shared<Si2sController>(owner, si2sServices(owner));
    };
    // Tied to its owner as well, through ownerMode, which reads the owner's state. The share
    // windows and the sound sharing below take no owner and find what they need at each call.
    s.makeWhiteboard = [](ScreenSharingController* owner) -> std::shared_ptr<IWhiteboardController> {
        return std::make_shared<WhiteboardController>(whiteboardServices(owner));
    };
    s.makeShareWindows = []() -> std::shared_ptr<IShareWindowsController> {
        return std::make_shared<ShareWindowsController>(shareWindowsServices());
    };
    s.makeSoundSharing = [] { return std::make_shared<SoundSharingController>(soundSharingServices()); };
    // Building the services opens the X display and the clipboard, so this costs more than the
    // other makers, and each call opens them anew.
    s.makeDirector = []() -> std::shared_ptr<Director::DirectorController> {
        return Director::createDirectorControllerLinux(directorServices());
    };
    return s;
}

// The two statements that only take an address do nothing at run time; naming the factories makes
// the linker keep the code that defines them. The look-ups installed after them capture nothing
// and ask for the share controller of the moment, so one call of this function also serves
// conferences that start later.
void wireSharingSurfaces() {
    // The drawing surface's behaviours are linked with the whiteboard they act on.
    (void)&sciter::whiteboard_factory_instance;
    (void)&sciter::image_provider_factory_instance;
    setWhiteboardBehaviourLookup([]() -> std::shared_ptr<WhiteboardController> {
        const auto sharing = getScreenSharingController();
        // The drawing surface needs the concrete whiteboard, not the interface, and drawingBoard()
        // provides it. Null without a share or a whiteboard, so a behaviour has to be ready to
        // find nothing to draw on.
        const auto board = sharing ? sharing->getWhiteboardController() : nullptr;
        return board ? board->drawingBoard() : nullptr;
    });
    setRemoteControlBehaviourLookup([]() -> std::shared_ptr<RemoteControlInput> {
        const auto sharing = getScreenSharingController();
        // The director controller is handed to remoteControlOf as it comes, without a test here;
        // only the share controller is checked.
        return sharing ? remoteControlOf(sharing->getDirectorController()) : nullptr;
    });
}

}  // namespace wiring

}  // namespace Meeting
