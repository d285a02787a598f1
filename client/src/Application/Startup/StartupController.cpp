/*
 * Brings up the meeting SDK and takes the application's controllers through a hand-written start
 * order and a separate stop order. initialize has to come first, because it stores the application
 * pointer that startRZ, start and stop dereference. Controllers come from the application's set
 * and platform steps from its environment's function objects; an empty one is skipped together
 * with its log line. The SDK initialiser made during start outlives stop and goes when releaseRZ
 * or the destruction of the controller drops it.
 */
#include "Application/Startup/StartupController.h"

#include "Analytics/AnalyticsController.h"
#include "Application/App.h"
#include "Application/Controllers/ControllersStruct.h"
#include "CMD/CommandLineProcessor.h"
#include "Desktop/ShortcutsController.h"
#include "Desktop/SystemSessionController.h"
#include "I18n/II18nController.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Notifications/AttentionController.h"
#include "Notifications/NotificationController.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Preferences/IPreferencesStore.h"
#include "ReportIssue/ReportIssueController.h"
#include "Screen/Cobrand/CobrandController.h"
#include "Screen/IScreenController.h"
#include "Screen/ScreenController.h"
#include "Update/UpdateManager.h"
#include "Video/Addon/VirtualBackgroundController.h"
#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/DelegatesProvider.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_meetingclient/rz/meeting/MeetingConfiguration.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Controllers {

namespace {

// The life-cycle test expects this exact string in the configuration call, so the two change
// together.
constexpr const char* kAppName = "QA_PlenaroTeam";
// Kept as a plain number and cast to the SDK's codec type where it is used, so a new value has to
// be one that type defines.
constexpr int kPreferredAudioCodec = 1;

}  // namespace

// The delegates are the addresses of the application's own event objects, so those objects have to
// stay alive for as long as the SDK may call them.
StartupController::RZInitializer::RZInitializer(Application::App& app) {
    const auto& env = app.environment();
    auto& revodore = RURevodore::instance();
    // The SDK is initialised before its client is asked for; the client may still come back null,
    // which is handled below.
    revodore.init(nullptr);

    auto client = revodore.meetingClient();
    auto delegates = rz::factory::createDelegateProvider();
    auto& events = app.meetingEvents();
    delegates->setSessionDelegate(&events.session);
    delegates->setAttendeeDelegate(&events.attendee);
    delegates->setBundledAttendeeDelegate(&events.bundledAttendee);
    delegates->setVideoDelegate(&events.video);
    delegates->setVoIPDelegate(&events.voip);
    delegates->setScreenDelegate(&events.screenSharing);
    delegates->setRecordingBroadcasterDelegate(&events.broadcasterRecording);
    delegates->setPresentationBroadcasterDelegate(&events.broadcasterPresentation);

    // Either source is enough. The level is compared exactly, so "extended" turns it on and
    // "EXTENDED" does not; an unset function counts as no.
    const bool advancedLogging =
        (env.logLevel && env.logLevel() == "extended") || (env.isEnvLogExtended && env.isEnvLogExtended());
    // Without the SDK there is no client to configure; the application runs on without meetings.
    if (!client) {
        LOGS(Log::WRN, "[SDK] no meeting client; meetings are unavailable");
        // The constructor still completes here, so the object is held like any other and its
        // destructor calls destroy later.
        return;
    }
    rz::meeting::MeetingClient::Parameters parameters;
    parameters.delegates = delegates;
    // Copied into the parameters at this point, so StartupController::initialize must have set the
    // folder already; a later change does not reach the client.
    parameters.resourcesPath = app.appPaths().resources.string();
    parameters.krispPath = env.noiseModelFolder ? env.noiseModelFolder().string() : std::string("krisp");
    parameters.ringtonePath = "";
    parameters.advancedLogging = advancedLogging;
    parameters.preferredAudioCodec = static_cast<vz::VoE::CodecType>(kPreferredAudioCodec);
    // The delegates go in with init, ahead of start, so they are in place before the client begins
    // to run.
    client->init(parameters);
    client->start();
    // Asked for after start and possibly null, in which case the names and the version are simply
    // not passed on. An unset platform function gives an empty string.
    if (auto configuration = client->configuration()) {
        configuration->setOSName(env.platformName ? env.platformName() : std::string());
        configuration->setAppName(kAppName);
        configuration->setAppVersion(env.appVersion ? env.appVersion() : std::string());
    }
}

// Ends the shared SDK instance rather than something this object owns, so two initialisers must
// not be alive at once.
StartupController::RZInitializer::~RZInitializer() { RURevodore::instance().destroy(); }

StartupController::StartupController() = default;

StartupController::~StartupController() = default;

void StartupController::initialize(Application::App& app) {
    CVN_DCHECK_MAIN_THREAD();
    m_app = &app;
    const auto& env = app.environment();
    // Set before the sounds folder, which may be derived from it. Without an installation path the
    // application keeps the resources folder it had.
    if (env.installationPath) app.appPaths().resources = env.installationPath() / "resources";
    // The platform's folder wins. Otherwise an installation at /opt/corvana gives
    // /opt/corvana/resources and from it /opt/corvana/resources/sounds.
    app.appPaths().sounds = env.soundsFolder ? env.soundsFolder() : app.appPaths().resources / "sounds";
}

// Call it with no initialiser held: make_unique builds the new one before the assignment destroys
// the old one, whose destructor would then shut down the SDK just initialised.
void StartupController::startRZ() {
    CVN_DCHECK_MAIN_THREAD();
    m_rz = std::make_unique<RZInitializer>(*m_app);
}

// Independent of stop, which leaves the SDK running. A second call finds nothing held, changes
// nothing and returns false.
bool StartupController::releaseRZ() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_rz) return false;
    m_rz.reset();
    return true;
}

// A step logs its name before it runs, so the last such line in a log tells which step was in
// progress. The application tests compare these lines word for word, so a step that is renamed or
// moved has to change there too.
void StartupController::start() {
    CVN_DCHECK_MAIN_THREAD();
    using Application::logControllerStep;
    auto& set = m_app->controllers();
    const auto& env = m_app->environment();

    // First: the log level and the installation identifier come from the loaded record.
    if (set.preferences) {
        logControllerStep("start", "preferences");
        set.preferences->start();
    }
    if (env.startLoggingSystem) {
        logControllerStep("start", "logging system");
        env.startLoggingSystem();
    }
    if (env.startCrashHandler) {
        logControllerStep("start", "crash handler");
        env.startCrashHandler();
    }
    logControllerStep("start", "meeting SDK");
    // Runs without a condition, unlike the steps around it: an initialiser is held afterwards even
    // when there is no meeting client.
    startRZ();
    if (set.translations) {
        logControllerStep("start", "translations");
        set.translations->start();
    }
    if (set.devicesMonitor) {
        logControllerStep("start", "devices monitor");
        set.devicesMonitor->start();
    }
    // Before the account and the phone, whose start asks for avatars and raw loads.
    if (env.startRemoteFiles) {
        logControllerStep("start", "remote files");
        env.startRemoteFiles();
    }
    if (env.startAccount) {
        logControllerStep("start", "account");
        env.startAccount();
    }
    if (env.startAudioDevices) {
        logControllerStep("start", "audio devices");
        env.startAudioDevices();
    }
    if (env.startVideoDevices) {
        logControllerStep("start", "video devices");
        env.startVideoDevices();
    }
    if (set.virtualBackground) {
        logControllerStep("start", "virtual background");
        set.virtualBackground->start();
    }
    // After the device controllers whose devices the streams render.
    if (env.startStreams) {
        logControllerStep("start", "streams");
        env.startStreams();
    }
    if (set.updater) {
        logControllerStep("start", "updater");
        set.updater->start();
    }
    // Follows the phone's signals from its own start, so it is already listening when the phone
    // starts further down.
    if (set.commandLine) {
        logControllerStep("start", "command line");
        set.commandLine->start();
    }
    if (set.notifications) {
        logControllerStep("start", "notifications");
        set.notifications->start();
    }
    if (set.reportIssue) {
        logControllerStep("start", "report issue");
        set.reportIssue->start();
    }
    if (set.analytics) {
        logControllerStep("start", "analytics");
        set.analytics->start(nullptr);
    }
    if (env.startPhone) {
        logControllerStep("start", "phone");
        env.startPhone();
    }
    if (set.screen) {
        logControllerStep("start", "screen");
        set.screen->start();
    }
    if (set.shortcuts) {
        logControllerStep("start", "shortcuts");
        set.shortcuts->start();
    }
    // After the preferences and the remote files, before the main window shows.
    if (set.cobrand) {
        logControllerStep("start", "cobrand");
        set.cobrand->start();
    }
    if (set.attention) {
        logControllerStep("start", "attention");
        set.attention->start();
    }
    // Last before the main window: started ahead of the screen, its guard left the meeting lobby's page deaf to
    // clicks on this desktop.
    if (set.systemSession) {
        logControllerStep("start", "system session");
        set.systemSession->start();
    }
    // The screen is fetched from the environment, not from the set, and may be null; then no
    // window is shown and the sequence goes on.
    if (auto screen = env.screen ? env.screen() : nullptr) {
        logControllerStep("start", "main window");
        screen->showMainWindow(true);
    }
    if (env.startTeamChat) {
        logControllerStep("start", "team chat");
        env.startTeamChat();
    }
    // Set at the very end, so isStarted still answers false to code that the steps above call.
    m_started = true;
}

// Not start in reverse: the shortcuts and the phone go first, and the preferences outlast nearly
// everything. The SDK has no step here, since the meeting clean-up that follows still comes before
// or after its release as the application decides.
void StartupController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    using Application::logControllerStep;
    auto& set = m_app->controllers();
    const auto& env = m_app->environment();
    // First: the shortcuts store their keys into the live record; the monitor after them.
    if (set.shortcuts) {
        logControllerStep("stop", "shortcuts");
        set.shortcuts->stop();
    }
    if (env.stopPhone) {
        logControllerStep("stop", "phone");
        env.stopPhone();
    }
    if (set.devicesMonitor) {
        logControllerStep("stop", "devices monitor");
        set.devicesMonitor->stop();
    }
    // The streams go before the audio and video devices they render, the opposite of their order
    // in start.
    if (env.stopStreams) {
        logControllerStep("stop", "streams");
        env.stopStreams();
    }
    if (env.stopAudioDevices) {
        logControllerStep("stop", "audio devices");
        env.stopAudioDevices();
    }
    if (env.stopVideoDevices) {
        logControllerStep("stop", "video devices");
        env.stopVideoDevices();
    }
    // Stores the choice while the preferences still take it.
    if (set.virtualBackground) {
        logControllerStep("stop", "virtual background");
        set.virtualBackground->stop();
    }
    if (env.stopRemoteFiles) {
        logControllerStep("stop", "remote files");
        env.stopRemoteFiles();
    }
    if (env.stopAccount) {
        logControllerStep("stop", "account");
        env.stopAccount();
    }
    if (env.stopTeamChat) {
        logControllerStep("stop", "team chat");
        env.stopTeamChat();
    }
    if (set.updater) {
        logControllerStep("stop", "updater");
        set.updater->stop();
    }
    if (set.screen) {
        logControllerStep("stop", "screen");
        set.screen->stop();
    }
    if (set.commandLine) {
        logControllerStep("stop", "command line");
        set.commandLine->stop();
    }
    if (set.notifications) {
        logControllerStep("stop", "notifications");
        set.notifications->stop();
    }
    if (set.reportIssue) {
        logControllerStep("stop", "report issue");
        set.reportIssue->stop();
    }
    if (set.analytics) {
        logControllerStep("stop", "analytics");
        set.analytics->stop();
    }
    if (set.translations) {
        logControllerStep("stop", "translations");
        set.translations->stop();
    }
    if (set.cobrand) {
        logControllerStep("stop", "cobrand");
        set.cobrand->stop();
    }
    if (set.attention) {
        logControllerStep("stop", "attention");
        set.attention->stop();
    }
    // Last: writes the record as the other controllers left it.
    if (set.preferences) {
        logControllerStep("stop", "preferences");
        set.preferences->stop();
    }
    // After the preferences: the guard is released, which ends a running one.
    if (set.systemSession) {
        logControllerStep("stop", "system session");
        set.systemSession->stop();
    }
    // Cleared after the last step, so isStarted still answers true while the controllers are being
    // stopped.
    m_started = false;
}

}  // namespace Controllers
