/*
 * Takes the client from the single-instance check to its exit. After configure, start either hands
 * the command line to the running instance or brings up the controllers, and leaves the rest to a
 * handler on the main loop. Lines from later instances arrive through the listener and are
 * executed on the main thread. Closing first stops a meeting, then waits for analytics, and only
 * then quits the message loop; stop and cleanup take down what is left.
 */
#include "Application/App.h"

#include "Application/Startup/StartupController.h"
#include "CMD/CommandLineProcessor.h"
#include "IPC/UniqueObject.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "UI/UIHost.h"
#include "WebAPI/WebAPI.h"
#include "async/SDK/RURevodore.h"
#include "async/TaskList.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_vzcapture/SILConfig.h"

#include <cstdlib>

namespace Application {

namespace {

bool inMeeting(Meeting::MeetingState state) { return state != Meeting::Idle; }

}  // namespace

// The base is initialised before the members, so it reads the command line before the environment
// is moved away. For the variable only its presence counts, not its value.
App::App(Environment environment)
    : IPC::UniqueInstance(environment.commandLineForLog),
      m_env(std::move(environment)),
      m_meetingEvents(Meeting::getMeetingEvents()),
      m_multipleInstances(std::getenv("CVN_MULTIPLE_INSTANCES") != nullptr) {}

App::~App() {
    // Each selection keeps the capture behind it alive until its last reference goes.
    for (const auto& [monitor, config] : m_captureConfigs) {
        // A configuration that could not be created is stored as null.
        if (config) config->releaseRef();
    }
}

std::string App::getMutexName() const {
    CVN_DCHECK_MAIN_THREAD();
    return kMutexName;
}

// The UI host comes first because the command line is read from it, and it is initialised only
// when the controllers are set up. Until then canStart would see no arguments.
void App::configure() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::INF, "[app] configure");
    IPC::UniqueInstance::configure(getMutexName());
    m_webService = std::make_shared<WebAPI::Service>();
    if (m_env.createUIHost) m_uiHost = m_env.createUIHost();
    m_controllers.setup(*this);
    if (m_uiHost) m_uiHost->initialize();
}

// A plain second start gets false, and its line then goes to the running instance.
bool App::canStart() {
    CVN_DCHECK_MAIN_THREAD();
    bool restart = false;
    for (const auto& argument : command_line()) restart = restart || argument == "--restart";
    if (!hasInstance()) {
        // The running instance may have quit after configure, which then did not listen: this one holds the name.
        listenIfOwner();
        return true;
    }
    // Several may run, but the one that holds the name still takes the lines (links) of later plain starts.
    if (m_multipleInstances) return true;
    if (!restart) return false;
    auto object = uniqueObject();
    // If the old instance does not exit, the restart is treated like a plain second start.
    if (!object || !object->waitForInstanceExit()) return false;
    // The old instance is gone and this one holds the name: later instances hand over to it.
    listenIfOwner();
    return true;
}

bool App::start() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::INF, "[app] start");
    if (!canStart()) {
        // Only a refused queue lets this copy go on; every other result ends the start here.
        if (sendMessage(joinCommandLine(command_line())) != IPC::SendResult::untrusted) return false;
        // Another user's queue: the line stays here and this copy runs on its own, without hand-over.
        LOGS(Log::WRN, "[app] instance queue refused: starting as a first instance without hand-over");
    }
    // Asked before any controller starts, so a line answered here leaves nothing to stop.
    if (m_env.answerOwnLine && m_env.answerOwnLine(command_line())) return false;
    if (m_controllers.startup) m_controllers.startup->start();
    setProxy(m_env.proxyURL ? m_env.proxyURL() : std::string());
    // The application object lives until the process ends.
    post_to_main_thread([this] { startedHandler(); });
    return true;
}

void App::startedHandler() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_env.trackAppInitiationEvent) {
        // The session request goes first so that the start event falls into a session.
        m_env.trackAppInitiationEvent("session_gen");
        m_env.trackAppInitiationEvent("app_start_new");
    }
    setListener(this);
    if (auto* processor = CMD::getCMDProcessor()) processor->execute(command_line());
}

// The message is copied into the posted function, which may run after this call has returned.
void App::onInstanceMessageReceived(const std::string& message) {
    post_to_main_thread([this, message] { onUIInstanceMessageReceived(message); });
}

void App::onUIInstanceMessageReceived(const std::string& message) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_env.screenIsBusy && m_env.screenIsBusy()) {
        // The line is dropped, not kept for later.
        LOGS(Log::WRN, "[exit] Busy -> reject instance message handling");
        return;
    }
    if (auto* processor = CMD::getCMDProcessor()) processor->execute(message);
}

bool App::stop() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::INF, "[app] stop");
    if (m_controllers.startup) m_controllers.startup->stop();
    waitTasksForComplete();
    return true;
}

void App::waitTasksForComplete() {
    CVN_DCHECK_MAIN_THREAD();
    // Beats follow each other without a pause, so a task that needs real time to pass can still be
    // left over and is then dropped.
    for (int beat = 0; beat < kShutdownBeats && async::active_tasks() > 0; ++beat) async::heartbit();
    if (const size_t left = async::active_tasks(); left > 0) {
        LOGF(Log::FLT, "Incomplete tasks #%zu", left);
        async::force_clear();
    }
}

void App::cleanup() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::INF, "[app] cleanup");
    // The listener goes first, so that no further line reaches controllers being taken down. The
    // UI host outlives them, as it was created before them.
    setListener(nullptr);
    m_controllers.cleanup(*this);
    m_uiHost.reset();
}

void App::close(bool first, bool restart) {
    CVN_DCHECK_MAIN_THREAD();
    auto meeting = m_env.meeting ? m_env.meeting() : nullptr;
    if (meeting && inMeeting(meeting->getMeetingState())) {
        LOGS(Log::EVT, "[exit] Application close. Stop meeting first");
        Meeting::StopMeeting request;
        request.kind = Meeting::StopMeeting::KindReplacedOrEnded;
        request.flags = Meeting::StopMeeting::ApplicationCloses;
        if (first) request.flags |= Meeting::StopMeeting::PlainLeave;
        if (restart) request.flags |= Meeting::StopMeeting::CloseSecondArgument;
        if (m_unattended)
            request.flags |= Meeting::StopMeeting::PlainLeave | Meeting::StopMeeting::NeverEndForOthers |
                             Meeting::StopMeeting::Unattended;
        // An accepted stop ends this call, and so does a refused one in an attended close, which
        // leaves the application open. Only a refused stop in an unattended close goes on to exit.
        if (meeting->stop(request) || !m_unattended) return;
        // A meeting still on its way in cannot be left yet; nobody waits for it.
        LOGS(Log::WRN, "[exit] the meeting cannot stop now: exiting without leaving it");
    }
    LOGS(Log::EVT, "[exit] Application close. Exiting");
    m_exiting = true;
    if (m_uiHost) {
        m_uiHost->closeMainWindow();
        m_uiHost->notifyReportIssueWindowClosed();
    }
    // Sent before the wait below, so that the wait can cover it.
    if (m_env.trackAppInitiationEvent) m_env.trackAppInitiationEvent("app_close");
    // Restart is captured by value because the analytics wait may call this after close has
    // returned.
    auto done = [this, restart] {
        LOGS(Log::EVT, "[exit] quitMessageLoop");
        if (m_env.quitMessageLoop) m_env.quitMessageLoop();
        if (!restart) return;
        LOGS(Log::EVT, "[exit] restarting application.");
        if (m_env.restartApp) m_env.restartApp();
    };
    if (m_env.waitForAnalytics) {
        m_env.waitForAnalytics(done);
    } else {
        done();
    }
}

void App::closeUnattended() {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::EVT, "[exit] The desktop asks to quit: leaving without questions");
    // Stays set, so a later close is unattended too.
    m_unattended = true;
    close(false, false);
}

void App::setProxy(const std::string& address) {
    CVN_DCHECK_MAIN_THREAD();
    RURevodore::instance().setProxy(address);
    if (m_env.setUIProxy) m_env.setUIProxy(address);
}

// The returned pointer is borrowed: this object keeps the references to the configurations in its
// map and releases them in its destructor. The main configuration belongs to the capture and is
// not in the map.
SILConfig* App::getCaptureConfig(bool main, int monitor) {
    CVN_DCHECK_MAIN_THREAD();
    const auto& capture = RURevodore::instance().screenCapture();
    if (!capture) {
        LOGS(Log::FLT, "No valid RZ capture feature found");
        return nullptr;
    }
    // Entry -1 has no monitor selected. Creating it before the lookup means that a request for -1
    // is found there and never reaches the unsigned conversion below.
    if (m_captureConfigs.empty()) m_captureConfigs[-1] = capture->createNewConfig();
    if (main) return capture->mainConfig();
    if (auto it = m_captureConfigs.find(monitor); it != m_captureConfigs.end()) return it->second;
    SILConfig* config = capture->createNewConfig();
    if (config) config->selectMonitor(unsigned(monitor));
    m_captureConfigs[monitor] = config;
    return config;
}

// Empty before configure and after cleanup, when there is no UI host.
std::vector<std::string> App::command_line() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_uiHost ? m_uiHost->command_line() : std::vector<std::string>();
}

std::shared_ptr<Screen::Tray> App::tray() const {
    CVN_DCHECK_MAIN_THREAD();
    return {};
}

AppPaths& getAppPaths() { return app().appPaths(); }

// Merges instead of replacing: an empty path keeps the current one, and ready can be switched on
// here but not off.
void configureAppPaths(const AppPaths& paths) {
    AppPaths& mine = app().appPaths();
    auto copy = [](std::filesystem::path& to, const std::filesystem::path& from) {
        if (!from.empty()) to = from;
    };
    copy(mine.downloads, paths.downloads);
    copy(mine.avatars, paths.avatars);
    copy(mine.voicemails, paths.voicemails);
    copy(mine.resources, paths.resources);
    copy(mine.sounds, paths.sounds);
    copy(mine.unused, paths.unused);
    copy(mine.attachments, paths.attachments);
    copy(mine.addons, paths.addons);
    copy(mine.linkPreviewCache, paths.linkPreviewCache);
    copy(mine.videoEffects, paths.videoEffects);
    copy(mine.virtualBackgrounds, paths.virtualBackgrounds);
    if (paths.ready) mine.ready = true;
}

// Quotes each argument and puts a backslash before quotes and backslashes, so spaces inside an
// argument survive. The arguments --url, an empty one and it's become "--url" "it\'s"; the empty
// one is lost.
std::string joinCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& argument : arguments) {
        if (argument.empty()) continue;
        if (!line.empty()) line += ' ';
        line += '"';
        for (char c : argument) {
            if (c == '\\' || c == '"' || c == '\'') line += '\\';
            line += c;
        }
        line += '"';
    }
    return line;
}

}  // namespace Application
