/*
 * Connects the program's platform services to the objects that need them, almost entirely through
 * small functions stored for later. wirePlatform fills the start-up environment in the wiring
 * context and sets process-wide hooks on the platform object, the main loop's log, the application
 * delegate and the privacy manager; resetPlatformWiring clears those hooks again. The stored
 * functions look up the meeting, video, window and analytics controllers when they are called, so
 * wiring can run before these exist, and a missing one gives null, false or no action. Meeting
 * data is reached by one path: the meeting function in the program parts, then the controller,
 * then its current conference.
 */
#include "Composition/PlatformWiring.h"

#include "Analytics/AnalyticsController.h"
#include "CommandLine/CommandLine.h"
#include "Composition/Composition.h"
#include "Composition/ScreenWiring.h"
#include "Desktop/Privacy/PrivacyManagerImpl.h"
#include "Desktop/ShortcutsController.h"
#include "Desktop/SleepGuard.h"
#include "Desktop/SystemSessionController.h"
#include "Desktop/linux/VizianoClientAppDelegate.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Audio/IAudioController.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/ScreenSharing/IScreenSharingController.h"
#include "Meeting/ScreenSharing/WhiteboardController.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Platform/linux/InstallLayout.h"
#include "Platform/linux/PlatformLinux.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/ScreenController.h"
#include "UIWindows/UIWindowsController.h"
#include "Video/VideoController.h"
#include "cvn_platform_windows/WindowState.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_desktop/SessionEvents.h"
#include "cvn_platform_mainloop/LogSink.h"
#include "cvn_platform_privacy/Permissions.h"

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Application {

namespace {

// The main loop sits beneath the logger; its lines join the program's log here.
void mainLoopLine(cvn::mainloop::LogLevel level, const char* line) {
    // The line is passed as an argument to "%s" and not as the format itself, so a percent sign in
    // a main loop message is printed as it stands.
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
    // Registering the monitor before returning it makes the getter and the caller share one
    // object. The registration is a further reference to it, which resetPlatformWiring replaces
    // with null.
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
    // The function itself is tested first because calling an empty std::function throws. The local
    // controller keeps the meeting controller alive while the plain conference pointer taken from
    // it is in use.
    auto controller = meeting ? meeting() : nullptr;
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getAttendeeManager() : nullptr;
}

std::shared_ptr<Controllers::SystemSessionController> makeSystemSession(const ProgramParts& parts) {
    return std::make_shared<Controllers::SystemSessionController>(programSystemSessionEnvironment(parts));
}

// The main window's menu bar follows the window: made when it opens, gone with it.
class MainWindowMenus final : public Controllers::UIWindowsControllerListener {
public:
    // Drops the old menu before setting up a new one, so a main window that is opened again gets a
    // menu made for it and not the one left from its predecessor. Other windows, and a call with
    // no delegate, change nothing.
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

// One listener for the whole process, made on first use. The registry is given its address in
// createMenuBar and again in resetPlatformWiring, so both must go through this function for the
// removal to match what was added.
MainWindowMenus& mainWindowMenus() {
    static MainWindowMenus menus;
    return menus;
}

// Builds the delegate's services as functions that hold no controller. Those that need the meeting
// copy parts.meeting, because parts is only a reference and may be gone when they run.
VizianoClientAppDelegate::Services appDelegateServices(const ProgramParts& parts) {
    VizianoClientAppDelegate::Services s;
    s.isBusy = [] {
        auto screen = Screen::getScreen();
        return screen && screen->isBusy(false);
    };
    // False without a meeting function, a controller or a state. The state is a plain pointer,
    // read while the local controller is still held.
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
    // The listener is added before the window is looked up. If the main window is not open yet
    // this returns null, but the listener is then already in place to set up the menu when the
    // window opens. The return type is spelled out because the null and the unique_ptr returns
    // would otherwise not deduce to one type.
    s.createMenuBar = [](cvn::windows::MenuBar::Listener& listener) -> std::unique_ptr<cvn::windows::MenuBar> {
        auto* windows = Controllers::getUIWindowsController();
        if (!windows) return nullptr;
        windows->add(&mainWindowMenus());
        void* window = mainWindow();
        return window ? cvn::windows::MenuBar::createForWindow(window, listener) : nullptr;
    };
    s.compactView = [] {
        const auto video = Video::getVideoController();
        return video && video->getState().mode == Video::ViewMode::Compact;
    };
    // Without a controller the slot is dropped and an empty connection is returned, which can be
    // disconnected harmlessly. The slot is not attached later, when a controller appears.
    s.connectMeetingStateChanged = [meeting = parts.meeting](std::function<void()> slot) {
        auto controller = meeting ? meeting() : nullptr;
        return controller ? controller->connectStateChanged(std::move(slot)) : boost::signals2::connection();
    };
    s.connectVideoChanged = [](std::function<void()> slot) {
        const auto video = Video::getVideoController();
        return video ? video->stateChanged.connect(std::move(slot)) : boost::signals2::connection();
    };
    return s;
}

// The current conference's audio, through the program's meeting controller; null outside a conference.
std::shared_ptr<Meeting::IAudioController> conferenceAudio(
    const std::function<std::shared_ptr<Meeting::IMeetingController>()>& meeting) {
    auto controller = meeting ? meeting() : nullptr;
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getAudioController() : nullptr;
}

}  // namespace

// Joins three numbers with dots and no padding: major 3, minor 12 and build 407 give "3.12.407".
std::string platformVersionText(const Utils::Version& v) {
    return std::to_string(v.majorNumber()) + "." + std::to_string(v.minorNumber()) + "." +
           std::to_string(v.buildNumber());
}

// The main window's top-level window, from the view its page reported to the windows registry.
void* mainWindow() {
    // Takes two steps: the registry gives the handle stored under the main window's id, and
    // windowOf turns that view into the window containing it.
    auto* windows = Controllers::getUIWindowsController();
    return windows ? cvn::windows::windowOf(windows->getWindowHandle(Controllers::IUIWindowsController::MainWindowId))
                   : nullptr;
}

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
    // The explicit reference return types matter here and on the next line: without them the
    // lambda would return by value, and the shortcuts would not work on the program's own
    // preferences and events.
    e.preferences = []() -> Preferences& { return prefs(); };
    e.meetingEvents = []() -> Meeting::MeetingEvents& { return app().meetingEvents(); };
    return e;
}

Controllers::SystemSessionController::Environment programSystemSessionEnvironment(const ProgramParts& parts) {
    Controllers::SystemSessionController::Environment e;
    e.meeting = parts.meeting;
    // The named return type converts the concrete attendee manager to the interface that the
    // environment asks for.
    e.attendees = [meeting = parts.meeting]() -> std::shared_ptr<Meeting::Attendee::IAttendeeManager> {
        return conferenceAttendees(meeting);
    };
    e.createSleepGuard = [] { return SleepGuard::create(); };
    return e;
}

// The list is static so that the returned reference stays valid after the call. It is empty,
// meaning that no member is declared as left unfilled.
const std::vector<WaitingMember>& systemSessionWaiting() {
    static const std::vector<WaitingMember> waiting;
    return waiting;
}

// Fills the state in stages. Compact video is read first because it does not depend on a meeting;
// with no conference or no screen sharing the function returns there, and the other fields keep
// their defaults. With sharing, drawingTool is true only if a drawing board exists and its tool is
// not None.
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

// The context is only borrowed for the call. Functions that need the parts later therefore capture
// a copy, while the local references serve just the wiring itself.
void wirePlatform(WiringContext& context) {
    const auto& parts = context.parts;
    auto& env = context.env;
    env.answerOwnLine = [](const std::vector<std::string>& arguments) {
        return CommandLine::printUsageIfAsked(arguments, std::cout);
    };
    PlatformLinux::instance().setQuitMessageLoop(parts.quitMessageLoop);
    // The delegate is looked up on each call, so this hook may be set before the delegate exists;
    // until then a call does nothing.
    PlatformLinux::instance().setSetupMenu([] {
        if (auto* delegate = VizianoClientAppDelegate::instance()) delegate->setupNativeMenu();
    });
    // Two functions go in together: one finds a window's handle by its id, null without a
    // registry, and the other reports the state afresh each time it is called.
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
        // Both candidate folders are worked out on each call and passed on in order, shipped
        // first. If the shipped folder were /opt/app, the first candidate would be
        // /opt/app/resources; the second comes from a path fixed when the program was built.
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
    env.createShortcuts = [parts] { return makeShortcuts(parts); };
    // The delegate receives a function that makes the services, not the services themselves. It
    // keeps its own copy of the parts, as the shortcuts and system session makers do.
    VizianoClientAppDelegate::setProgramServices([parts] { return appDelegateServices(parts); });
    env.createSystemSession = [parts] { return makeSystemSession(parts); };
    // Unlike the functions stored above, the permissions object and the screen commands are made
    // right here, during wiring.
    PrivacyManagerImpl::setServices({cvn::privacy::Permissions::create(), Screen::programScreenCommands(parts)});
}

// Undoes the process-wide hooks only; the functions placed in the context's environment stay as
// they are. Empty functions and null take the place of the hooks, which releases the copies of the
// program parts they held.
void resetPlatformWiring() {
    VizianoClientAppDelegate::setProgramServices({});
    // The menu listener was added by createMenuBar, not by wirePlatform, so this may run when it
    // was never registered. If the windows registry is already gone there is nothing to remove it
    // from.
    if (auto* windows = Controllers::getUIWindowsController()) windows->remove(&mainWindowMenus());
    PlatformLinux::instance().setQuitMessageLoop({});
    PlatformLinux::instance().setSetupMenu({});
    PlatformLinux::instance().setShareWindows({}, {});
    cvn::mainloop::setLogSink(nullptr);
    PrivacyManagerImpl::setServices({});
    Devices::setDevicesMonitor(nullptr);
}

}  // namespace Application
