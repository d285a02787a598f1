#include "Composition/PlatformWiring.h"

#include "Account/IAccount.h"
#include "Analytics/AnalyticsController.h"
#include "Application/IApplication.h"
#include "AudioDevices/AudioDevicesController.h"
#include "CommandLine/CommandLine.h"
#include "Composition/Composition.h"
#include "Composition/ScreenWiring.h"
#include "Desktop/Privacy/PrivacyManager.h"
#include "Desktop/Privacy/PrivacyManagerImpl.h"
#include "Desktop/ShortcutsController.h"
#include "Desktop/SleepGuard.h"
#include "Desktop/SystemSessionController.h"
#include "Desktop/linux/TrayIconLinux.h"
#include "Desktop/linux/VizianoClientAppDelegate.h"
#include "I18n/Text/Translate.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Audio/IAudioController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/ScreenSharing/IScreenSharingController.h"
#include "Meeting/ScreenSharing/WhiteboardController.h"
#include "Notifications/Center/Notification.h"
#include "Notifications/NotificationController.h"
#include "OM/ScriptOM.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Platform/Update/linux/AddonInstallerLinux.h"
#include "Platform/Update/linux/InstallerLinux.h"
#include "Platform/linux/InstallLayout.h"
#include "Platform/linux/PlatformLinux.h"
#include "Platform/linux/TargetConfiguration.h"
#include "Preferences/IPreferencesController.h"
#include "ReportIssue/ReportIssueController.h"
#include "Screen/ScreenController.h"
#include "Streams/impl/StreamsController.h"
#include "Streams/impl/VideoStreamBehaviour.h"
#include "UI/Host/Resources.h"
#include "UIWindows/UIWindowsController.h"
#include "Update/UpdateManager.h"
#include "Video/Addon/VirtualBackgroundController.h"
#include "Video/Devices/VideoDevicesController.h"
#include "Video/IVirtualBackgroundController.h"
#include "Video/VideoController.h"
#include "async/SDK/RURevodore.h"
#include "async/Tasks/Tasks.h"
#include "cvn_platform_windows/WindowState.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_desktop/SessionEvents.h"
#include "cvn_platform_mainloop/LogSink.h"
#include "cvn_platform_privacy/Permissions.h"
#include "cvn_platform_uikit/Archive.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

// PEM text of the key that signs client packages; empty refuses every package.
#ifndef CVN_UPDATE_PUBLIC_KEY
#define CVN_UPDATE_PUBLIC_KEY ""
#endif
#ifndef CVN_CHECK_CONFIG_SERVER
#define CVN_CHECK_CONFIG_SERVER ""
#endif

namespace Application {

namespace {

// What the camera previews ask of the background choice, passed to the program's controller once the controller set
// has made it; without one there is nothing to apply and no add-on.
class ProgramBackground final : public Video::IVirtualBackgroundController {
public:
    void UIUseVirtualBackground() override {
        if (const auto controller = Video::getVirtualBackgroundController()) controller->UIUseVirtualBackground();
    }
    void clearErrors() override {
        if (const auto controller = Video::getVirtualBackgroundController()) controller->clearErrors();
    }
    bool isAddonAvailable() const override {
        const auto controller = Video::getVirtualBackgroundController();
        return controller && !controller->getState().not_supported && !controller->getState().disabled;
    }
};

std::string platformVersionText(const Utils::Version& v) {
    return std::to_string(v.majorNumber()) + "." + std::to_string(v.minorNumber()) + "." +
           std::to_string(v.buildNumber());
}

// The application's updater over the preferences and this installation.
std::shared_ptr<Update::UpdateManager> makeUpdater(const std::string& configServer, const std::string& publicKey,
                                                   const std::string& programFolder) {
    Update::WebConfig::Server server;
    server.baseAddress = configServer.empty() ? std::string(CVN_CHECK_CONFIG_SERVER) : configServer;
    server.systemVersion = platform().name() + "-" + platformVersionText(platform().version());
    server.appVersion = platformVersionText(platform().getAppVersion());
    server.platformTag = platform().tag();

    std::error_code error;
    const std::filesystem::path installFolder =
        programFolder.empty() ? std::filesystem::read_symlink("/proc/self/exe", error).parent_path()
                              : std::filesystem::path(programFolder);
    const std::string key = publicKey.empty() ? std::string(CVN_UPDATE_PUBLIC_KEY) : publicKey;
    Update::UpdateManager::Settings s;
    s.installationPath = platform().getInstallationPath();
    s.checksAtStart = [] {
        Update::UpdateManager::Settings::Checks checks;
        if (const auto preferences = Controllers::getPreferencesController()) {
            checks.timeoutMs = preferences->prefs().update.check_timeout;
            checks.onStart = preferences->prefs().update.check_on_start;
        }
        return checks;
    };
    s.preferredLang = [] {
        const auto preferences = Controllers::getPreferencesController();
        return preferences ? preferences->prefs().general.lang : std::string();
    };
    s.publicKeyPem = key;
    s.updateWithoutKey = [] {
        Notifications::NotificationController* notifications = Notifications::getNotifications();
        if (!notifications) return;
        Notifications::Notification notice;
        notice.action = 3;
        notice.text = I18n::tr(
            "A new version of Corvana is available, but this build has no update key and cannot "
            "install it. Install the new package from your distributor instead.");
        notifications->show(std::move(notice));
    };
    s.makeLauncher = [installFolder, key](boost::asio::io_context& io) -> std::shared_ptr<Update::Platform::Installer> {
        return std::make_shared<Update::Platform::InstallerLinux>(
            io, Update::Platform::InstallerLinux::Settings::ofInstallFolder(
                    installFolder, key, [](const std::string& text) { return CommandLine::maskSecrets(text); }));
    };
    s.close = [] {
        if (auto& application = registry().app) application->close(true, false);
    };
    s.addon.installedVersion = [] {
        const auto preferences = Controllers::getPreferencesController();
        return preferences ? preferences->prefs().vb_addon.installed_version : std::string();
    };
    s.addon.downloadedVersion = [] {
        const auto preferences = Controllers::getPreferencesController();
        return preferences ? preferences->prefs().vb_addon.downloaded_version : std::string();
    };
    s.addon.setDownloadedVersion = [](const std::string& version) {
        if (const auto preferences = Controllers::getPreferencesController()) {
            preferences->prefs().vb_addon.downloaded_version = version;
            preferences->save();
        }
    };
    s.addon.setInstalledVersion = [](const std::string& version) {
        if (const auto preferences = Controllers::getPreferencesController())
            preferences->prefs().vb_addon.installed_version = version;
    };
    s.addon.folder = getAppPaths().videoEffects;
    s.addon.backgrounds = getAppPaths().virtualBackgrounds;
    s.addon.makeLauncher = [folder = s.addon.folder,
                            key](boost::asio::io_context& io) -> std::shared_ptr<Update::Platform::Installer> {
        return std::make_shared<Update::Platform::AddonInstallerLinux>(
            io, Update::Platform::AddonInstallerLinux::Settings{key, folder});
    };
    return std::make_shared<Update::UpdateManager>(std::move(server), std::move(s));
}

// The one updater of the composition, whoever asks first (the controller set or the connection check): the parts'
// or the program's own, registered for its getter.
std::function<std::shared_ptr<Update::UpdateManager>()> sharedUpdater(const ProgramParts& parts) {
    auto source = parts.updater;
    if (!source)
        source = [configServer = parts.configServer, key = parts.updatePublicKey, folder = parts.installFolder] {
            return makeUpdater(configServer, key, folder);
        };
    return [source = std::move(source), made = std::make_shared<std::weak_ptr<Update::UpdateManager>>()] {
        std::shared_ptr<Update::UpdateManager> updater = made->lock();
        if (!updater) {
            updater = source();
            *made = updater;
        }
        Update::setUpdater(updater);
        return updater;
    };
}

// The main loop sits beneath the logger; its lines join the program's log here.
void mainLoopLine(cvn::mainloop::LogLevel level, const char* line) {
    switch (level) {
        case cvn::mainloop::LogLevel::Panic:
            LOGF(Log::PNC, "%s", line);
            break;
        case cvn::mainloop::LogLevel::Fault:
            LOGF(Log::FLT, "%s", line);
            break;
        case cvn::mainloop::LogLevel::Warning:
            LOGF(Log::WRN, "%s", line);
            break;
        case cvn::mainloop::LogLevel::Info:
            LOGF(Log::INF, "%s", line);
            break;
    }
}

// The process's devices monitor, registered for its getter; the start-up controller starts it.
std::shared_ptr<Devices::DevicesMonitor> makeDevicesMonitor() {
    auto monitor = Devices::createDevicesMonitor();
    Devices::setDevicesMonitor(monitor);
    return monitor;
}

std::shared_ptr<Shortcuts::ShortcutsController> makeShortcuts(const ProgramParts& parts) {
    return std::make_shared<Shortcuts::ShortcutsController>(programShortcutsEnvironment(parts));
}

// The current conference's attendee manager, through the program's meeting controller; null outside a conference.
std::shared_ptr<Meeting::Attendee::AttendeeManager> conferenceAttendees(
    const std::function<std::shared_ptr<Meeting::IMeetingController>()>& meeting) {
    auto controller = meeting ? meeting() : nullptr;
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getAttendeeManager() : nullptr;
}

std::shared_ptr<Controllers::SystemSessionController> makeSystemSession(const ProgramParts& parts) {
    return std::make_shared<Controllers::SystemSessionController>(programSystemSessionEnvironment(parts));
}

// What a menu item does to the screens, through the program's screen controller.
class MenuScreen final : public Screen::IMenuScreen {
public:
    void showMainWindow(bool bringForward) override {
        if (auto s = Screen::getScreen()) s->showMainWindow(bringForward);
    }
    void hostMeeting() override {
        if (auto s = Screen::getScreen()) s->hostMeeting();
    }
    void joinMeeting() override {
        if (auto s = Screen::getScreen()) s->joinMeeting();
    }
    void showSettings(int panel) override {
        if (auto s = Screen::getScreen()) s->showSettings(panel);
    }
    void closeSettings() override {
        if (auto s = Screen::getScreen()) s->closeSettings();
    }
    void showAbout() override {
        if (auto s = Screen::getScreen()) s->showAbout();
    }
    void notAvailable(const std::string& label) override {
        if (auto s = Screen::getScreen()) s->notAvailable(label);
    }
    void trackShowSettings(const std::string& source) override {
        if (auto s = Screen::getScreen()) s->trackShowSettings(source);
    }
    void goToScreen(int screen) override {
        if (auto s = Screen::getScreen()) s->goToScreen(Screen::ScreenController::ScreenId(screen));
    }
    bool isBusy(bool fromSecondInstance) override {
        auto s = Screen::getScreen();
        return s && s->isBusy(fromSecondInstance);
    }
};

// The application icon of the brand the pages show, from the program's archive of pages and their artwork.
std::vector<uint8_t> applicationIcon() {
    cvn::uikit::ArchiveReader archive;
    if (!archive.open(Controllers::resources, Controllers::resources_size)) return {};
    const auto icon = archive.item("images/logo/" + ScriptOM::brandTag + "-icon.png");
    if (!icon) {
        LOGF(Log::WRN, "[tray] no application icon for the brand %s", ScriptOM::brandTag.c_str());
        return {};
    }
    return {icon->begin(), icon->end()};
}

// The main window's top-level window, from the view its page reported to the windows registry.
void* mainWindow() {
    auto* windows = Controllers::getUIWindowsController();
    return windows ? cvn::windows::windowOf(windows->getWindowHandle(Controllers::IUIWindowsController::MainWindowId))
                   : nullptr;
}

// The tray in the desktop's notification area over the account, the screen, the meeting and the shortcuts; the
// platform object's unread count and attention requests reach it while it lives.
std::shared_ptr<Screen::Tray> makeTray(const ProgramParts& parts) {
    static MenuScreen menuScreen;
    Screen::MenuServices m;
    m.loggedIn = [] {
        auto account = Controllers::getAccount();
        return account && account->isLoggedIn();
    };
    m.presenceEnabled = [] {
        auto account = Controllers::getAccount();
        return account && account->isPresenceEnabled();
    };
    m.webURL = [](const std::string& path) {
        auto account = Controllers::getAccount();
        return account ? account->webURL(path) : std::string();
    };
    m.shortcuts = []() -> Shortcuts::ShortcutCommands* {
        auto& a = registry().app;
        return a ? a->controllers().shortcuts.get() : nullptr;
    };
    m.screen = []() -> Screen::IMenuScreen* { return &menuScreen; };
    m.stopMeeting = [meeting = parts.meeting](Meeting::StopMeeting request) {
        if (auto controller = meeting ? meeting() : nullptr) controller->stop(std::move(request));
    };
    m.showReportIssue = [] {
        if (auto reporter = Tools::getReportIssueController()) reporter->show();
    };
    m.openURL = [](const std::string& url) { platform().openURL(url); };
    m.hideApp = [] { platform().hideApp(); };
    m.hideOtherApps = [] { platform().hideOtherApps(); };
    m.showAllApps = [] { platform().showAllApps(); };
    m.termsOfServiceURL = WebLinks::getTermsOfServiceURL;
    m.privacyPolicyURL = WebLinks::getPrivacyPolicyURL;
    m.supportContactURL = WebLinks::getSupportContactURL;
    // The tray's Quit leaves as every quit request does, through the application delegate.
    m.closeApplication = [](bool stopMeeting, bool restart) {
        auto* delegate = VizianoClientAppDelegate::instance();
        if (delegate && !stopMeeting && !restart) {
            delegate->performExitUserInitiated(true);
            return;
        }
        app().close(stopMeeting, restart);
    };
    m.defer = [](int delayMs, std::function<void()> fn) {
        async::defer(static_cast<uint32_t>(delayMs), std::move(fn));
    };
    m.displayName = Screen::ScreenController::displayName;

    Screen::TrayServices t;
    t.meeting = [meeting = parts.meeting]() -> Meeting::IMeetingController* {
        return meeting ? meeting().get() : nullptr;
    };
    t.isInConference = [meeting = parts.meeting] {
        auto controller = meeting ? meeting() : nullptr;
        return controller && controller->isInConference();
    };
    t.ownSessionId = [meeting = parts.meeting] {
        auto controller = meeting ? meeting() : nullptr;
        auto current = controller ? controller->getMeeting() : nullptr;
        return current ? static_cast<int>(current->getSessionId().value()) : 0;
    };
    t.connectAttendeeChanged = [meeting = parts.meeting](std::function<void(int, int)> slot) {
        auto attendees = conferenceAttendees(meeting);
        if (!attendees) return boost::signals2::connection();
        return attendees->connectAttendeeChanged(
            [slot = std::move(slot)](rz::types::SessionId id, Meeting::Attendee::ChangedReason reason) {
                slot(static_cast<int>(id.value()), static_cast<int>(reason));
            });
    };

    TrayLinuxServices l;
    l.isBusy = [] {
        auto s = Screen::getScreen();
        return s && s->isBusy(false);
    };
    // The tray's click is the Dock's reopen here.
    l.openFromTray = [] {
        if (auto s = Screen::getScreen()) s->handleAppOpeningFromTray();
    };
    l.setUrgent = [](bool on) { cvn::windows::setUrgent(mainWindow(), on); };
    l.title = Screen::ScreenController::displayName;
    l.icon = applicationIcon();

    auto tray = std::make_shared<TrayIconLinux>(std::move(m), std::move(t), std::move(l));
    std::weak_ptr<TrayIconLinux> weak = tray;
    PlatformLinux::TrayLink link;
    link.setUnreadCounter = [weak](int count) {
        auto t = weak.lock();
        return t && t->setUnreadCounter(count);
    };
    link.requestAttention = [weak](int mode) {
        if (auto t = weak.lock()) t->requestAttention(mode);
    };
    PlatformLinux::instance().setTray(std::move(link));
    return tray;
}

// The main window's menu bar follows the window: made when it opens, gone with it.
class MainWindowMenus final : public Controllers::UIWindowsControllerListener {
public:
    void onWindowOpened(const std::string& windowId, void*) override {
        if (windowId != Controllers::IUIWindowsController::MainWindowId) return;
        if (auto* delegate = VizianoClientAppDelegate::instance()) {
            delegate->dropNativeMenu();
            delegate->setupNativeMenu();
        }
    }
    void onWindowClosed(const std::string& windowId) override {
        if (windowId != Controllers::IUIWindowsController::MainWindowId) return;
        if (auto* delegate = VizianoClientAppDelegate::instance()) delegate->dropNativeMenu();
    }
};

MainWindowMenus& mainWindowMenus() {
    static MainWindowMenus menus;
    return menus;
}

VizianoClientAppDelegate::Services appDelegateServices(const ProgramParts& parts) {
    VizianoClientAppDelegate::Services s;
    s.isBusy = [] {
        auto screen = Screen::getScreen();
        return screen && screen->isBusy(false);
    };
    s.inMeeting = [meeting = parts.meeting] {
        auto controller = meeting ? meeting() : nullptr;
        const auto* state = controller ? controller->getState() : nullptr;
        return state && state->inMeeting;
    };
    s.trackInMeetingEvent = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    s.keyText = [](const Shortcuts::Key& key) { return key.toString(false); };
    s.createSessionEvents = [](cvn::desktop::SessionEvents::Handlers handlers) {
        return cvn::desktop::SessionEvents::create(std::move(handlers));
    };
    s.createMenuBar = [](cvn::windows::MenuBar::Listener& listener) -> std::unique_ptr<cvn::windows::MenuBar> {
        auto* windows = Controllers::getUIWindowsController();
        if (!windows) return nullptr;
        windows->add(&mainWindowMenus());
        void* window = mainWindow();
        return window ? cvn::windows::MenuBar::createForWindow(window, listener) : nullptr;
    };
    return s;
}

// The cameras through the current session's video feature, the process's devices monitor, the camera permission
// and the stored choice.
Video::VideoDevicesController::Environment programVideoDevicesEnvironment() {
    Video::VideoDevicesController::Environment env;
    env.video = []() -> rz::meeting::MeetingVideoFeature* {
        const auto session = RURevodore::instance().session();
        return session ? session->video() : nullptr;
    };
    env.monitor = [] { return Devices::getDevicesMonitor(); };
    env.permissionGranted = [] { return PrivacyManager().isPermissionGranted(PrivacyManager::Camera); };
    env.checkPermission = [](std::function<void(bool)> onAnswer) {
        return PrivacyManager().checkPermissionsAndShowDialogIfNot(PrivacyManager::Camera, std::move(onAnswer), true);
    };
    env.openPrivacySettings = [] { PrivacyManager().openSystemPreferences(PrivacyManager::Camera); };
    env.loadDeviceId = [] {
        const auto preferences = Controllers::getPreferencesController();
        return preferences ? preferences->prefs().video.device_id : std::string();
    };
    env.storeDeviceId = [](const std::string& id) {
        if (const auto preferences = Controllers::getPreferencesController()) {
            preferences->prefs().video.device_id = id;
            preferences->save();
        }
    };
    env.translate = [](const std::string& text) { return I18n::tr(text); };
    env.listenVideo = Meeting::getMeetingEvents().video.listening();
    return env;
}

// The current conference's audio, through the program's meeting controller; null outside a conference.
std::shared_ptr<Meeting::IAudioController> conferenceAudio(
    const std::function<std::shared_ptr<Meeting::IMeetingController>()>& meeting) {
    auto controller = meeting ? meeting() : nullptr;
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getAudioController() : nullptr;
}

// The microphones and speakers through the current session's voice feature, the process's devices monitor, the
// microphone permission, the preferences record and the conference's audio.
Audio::AudioDevicesController::Environment programAudioDevicesEnvironment(const ProgramParts& parts) {
    Audio::AudioDevicesController::Environment env;
    env.voip = []() -> rz::meeting::MeetingVoIPFeature* {
        const auto session = RURevodore::instance().session();
        return session ? session->voip() : nullptr;
    };
    env.monitor = [] { return Devices::getDevicesMonitor(); };
    env.permissionGranted = [] { return PrivacyManager().isPermissionGranted(PrivacyManager::Microphone); };
    env.checkPermission = [](std::function<void(bool)> onAnswer) {
        return PrivacyManager().checkPermissionsAndShowDialogIfNot(PrivacyManager::Microphone, std::move(onAnswer),
                                                                   true);
    };
    env.openPrivacySettings = [] { PrivacyManager().openSystemPreferences(PrivacyManager::Microphone); };
    env.preferences = []() -> Application::Preferences* {
        const auto preferences = Controllers::getPreferencesController();
        return preferences ? &preferences->prefs() : nullptr;
    };
    env.audioCallInProgress = [meeting = parts.meeting] {
        const auto audio = conferenceAudio(meeting);
        return audio && audio->isAudioCall();
    };
    env.muted = [meeting = parts.meeting] {
        const auto audio = conferenceAudio(meeting);
        return audio && audio->stateView().muted;
    };
    return env;
}

}  // namespace

// The current conference's audio and screen sharing: none outside a meeting.
Shortcuts::ShortcutsController::Environment programShortcutsEnvironment(const ProgramParts& parts) {
    Shortcuts::ShortcutsController::Environment e;
    e.meeting = [meeting = parts.meeting]() -> std::shared_ptr<Meeting::IMeetingController> {
        return meeting ? meeting() : nullptr;
    };
    e.audio = [meeting = parts.meeting] { return conferenceAudio(meeting); };
    e.screenSharing = [meeting = parts.meeting]() -> std::shared_ptr<Meeting::IScreenSharingController> {
        auto controller = meeting ? meeting() : nullptr;
        auto* conference = controller ? controller->getConference() : nullptr;
        return conference ? conference->getScreenSharingController() : nullptr;
    };
    e.screen = Screen::programScreenCommands(parts);
    e.trackInMeetingEvent = [](const std::string& action, const std::string& label, const std::string& value) {
        if (auto* analytics = Controllers::getAnalytics()) analytics->trackInMeetingEvent(action, label, value);
    };
    e.preferences = []() -> Preferences& { return prefs(); };
    e.meetingEvents = []() -> Meeting::MeetingEvents& { return app().meetingEvents(); };
    return e;
}

Controllers::SystemSessionController::Environment programSystemSessionEnvironment(const ProgramParts& parts) {
    Controllers::SystemSessionController::Environment e;
    e.meeting = parts.meeting;
    e.attendees = [meeting = parts.meeting]() -> std::shared_ptr<Meeting::Attendee::IAttendeeManager> {
        return conferenceAttendees(meeting);
    };
    e.createSleepGuard = [] { return SleepGuard::create(); };
    return e;
}

const std::vector<WaitingMember>& systemSessionWaiting() {
    static const std::vector<WaitingMember> waiting;
    return waiting;
}

Platform::Backend::ShareWindowsState programShareWindowsState() {
    Platform::Backend::ShareWindowsState state;
    const auto video = Video::getVideoController();
    state.compactVideo = video && video->getState().mode == Video::ViewMode::Compact;
    const auto meetings = Meeting::getMeetingController();
    auto* conference = meetings ? meetings->getConference() : nullptr;
    const auto sharing = conference ? conference->getScreenSharingController() : nullptr;
    if (!sharing) return state;
    state.selfShared = sharing->getSelfShared();
    const auto whiteboard = sharing->getWhiteboardController();
    const auto board = whiteboard ? whiteboard->drawingBoard() : nullptr;
    state.drawingTool = board && board->getState().tool != Meeting::WhiteboardController::State::Tool::None;
    return state;
}

void wirePlatform(WiringContext& context) {
    const auto& parts = context.parts;
    auto& env = context.env;
    env.answerOwnLine = [](const std::vector<std::string>& arguments) {
        return CommandLine::printUsageIfAsked(arguments, std::cout);
    };
    PlatformLinux::instance().setQuitMessageLoop(parts.quitMessageLoop);
    PlatformLinux::instance().setSetupMenu([] {
        if (auto* delegate = VizianoClientAppDelegate::instance()) delegate->setupNativeMenu();
    });
    PlatformLinux::instance().setShareWindows(
        [](const std::string& windowId) -> void* {
            auto* windows = Controllers::getUIWindowsController();
            return windows ? windows->getWindowHandle(windowId) : nullptr;
        },
        programShareWindowsState);
    cvn::mainloop::setLogSink(&mainLoopLine);
    // An installed client reads the files its package ships; one run from its build tree, its application folder.
    env.installationPath = [] {
        return cvn::desktop::InstallLayout::shippedFilesFolder(cvn::desktop::InstallLayout::runningProgram(),
                                                               platform().getInstallationPath());
    };
    // The build tree's sounds serve a client run from there, whose application folder has none.
    env.soundsFolder = [] {
        const auto program = cvn::desktop::InstallLayout::runningProgram();
        const auto shipped = cvn::desktop::InstallLayout::shippedFilesFolder(program, platform().getInstallationPath());
        return cvn::desktop::InstallLayout::soundsFolder(
            shipped / "resources", cvn::desktop::InstallLayout::buildTreeFolder(program, CVN_BUILD_SOUNDS_DIR));
    };
    // Likewise the noise canceller's model, which only the package puts among the resources.
    env.noiseModelFolder = [] {
        const auto program = cvn::desktop::InstallLayout::runningProgram();
        const auto shipped = cvn::desktop::InstallLayout::shippedFilesFolder(program, platform().getInstallationPath());
        return cvn::desktop::InstallLayout::noiseModelFolder(
            shipped / "resources", cvn::desktop::InstallLayout::buildTreeFolder(program, CVN_BUILD_NOISE_MODEL_DIR));
    };
    env.proxyURL = [] { return platform().getProxyURL(); };
    env.appVersion = [] { return platformVersionText(platform().getAppVersion()); };
    env.platformName = [] { return platform().name(); };
    env.isEnvLogExtended = [] { return platform().isEnvLogExtended(); };
    env.startLoggingSystem = [] { platform().startLoggingSystem(); };
    env.startCrashHandler = [] { platform().startCrashHandler(); };
    env.quitMessageLoop = [] { platform().quitMessageLoop(); };
    env.restartApp = [] { platform().restartApp(); };
    env.createDevicesMonitor = makeDevicesMonitor;
    Video::setCameraBackground(std::make_shared<ProgramBackground>());
    env.startVideoDevices = [] {
        auto devices = std::make_shared<Video::VideoDevicesController>(programVideoDevicesEnvironment());
        Video::setVideoDevicesController(devices);
        devices->start();
    };
    env.stopVideoDevices = [] {
        if (const auto devices = Video::getVideoDevicesController()) devices->stop();
        Video::setVideoDevicesController(nullptr);
    };
    env.startAudioDevices = [parts] {
        auto devices = std::make_shared<Audio::AudioDevicesController>(programAudioDevicesEnvironment(parts));
        Audio::setAudioDevicesController(devices);
        devices->start();
    };
    env.stopAudioDevices = [] {
        if (const auto devices = Audio::getAudioDevicesController()) devices->stop();
        Audio::setAudioDevicesController(nullptr);
    };
    auto streams = std::make_shared<std::shared_ptr<Streams::StreamsController>>();
    env.startStreams = [streams] {
        // The pages' video behaviour is linked with the streams it binds to.
        (void)&Streams::video_generated_stream_factory_instance;
        *streams = std::make_shared<Streams::StreamsController>(programStreamsEnvironment());
        Streams::setStreams(*streams);
        (*streams)->start();
    };
    env.stopStreams = [streams] {
        if (*streams) (*streams)->stop();
        Streams::setStreams(nullptr);
        streams->reset();
    };
    env.createUpdater = sharedUpdater(parts);
    env.createShortcuts = [parts] { return makeShortcuts(parts); };
    env.createTray = [parts] { return makeTray(parts); };
    VizianoClientAppDelegate::setProgramServices([parts] { return appDelegateServices(parts); });
    env.createSystemSession = [parts] { return makeSystemSession(parts); };
    PrivacyManagerImpl::setServices({cvn::privacy::Permissions::create(), Screen::programScreenCommands(parts)});
}

Streams::StreamsController::Environment programStreamsEnvironment() {
    Streams::StreamsController::Environment e;
    e.services.session = [] { return RURevodore::instance().session(); };
    e.snapshots.capture = [] { return RURevodore::instance().screenCapture(); };
    e.snapshots.captureConfig = [](bool main, int monitor) {
        return Application::application().getCaptureConfig(main, monitor);
    };
    // The SDK's screen-share pictures reach the stream through the meeting's events.
    e.setScreenSharingView = [](IScreenSharingView* view) {
        Meeting::getMeetingEvents().screenSharing.screenSharingView = view;
    };
    // The clocks are left to the streams' own steady clock.
    return e;
}

void resetPlatformWiring() {
    VizianoClientAppDelegate::setProgramServices({});
    if (auto* windows = Controllers::getUIWindowsController()) windows->remove(&mainWindowMenus());
    PlatformLinux::instance().setTray({});
    PlatformLinux::instance().setQuitMessageLoop({});
    PlatformLinux::instance().setSetupMenu({});
    PlatformLinux::instance().setShareWindows({}, {});
    cvn::mainloop::setLogSink(nullptr);
    PrivacyManagerImpl::setServices({});
    Devices::setDevicesMonitor(nullptr);
    Video::setVideoDevicesController(nullptr);
    Audio::setAudioDevicesController(nullptr);
    Streams::setStreams(nullptr);
    Video::setCameraBackground(nullptr);
}

}  // namespace Application
