/*
 * Brings the application's controllers up and takes them down in a fixed sequence, written out
 * call by call. setup asks the Environment's factories for the controllers, keeps them in the
 * slots and then initialises what it got; cleanup makes the clean-up calls and then empties the
 * slots. A null slot marks an absent controller: later blocks test the slot and, where the call
 * goes through an environment function, that function too. Some controllers follow the signals of
 * others, so moving a block can break a dependency even though the code still compiles.
 */
#include "Application/ControllersStruct.h"

#include "Analytics/AnalyticsController.h"
#include "Application/App.h"
#include "Application/StartupController.h"
#include "CMD/CommandLineProcessor.h"
#include "CheckConnection/ICheckConnectionController.h"
#include "I18n/II18nController.h"
#include "Notifications/AttentionController.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Platform/Shortcuts/ShortcutsController.h"
#include "Platform/SystemSession/SystemSessionController.h"
#include "Preferences/IPreferencesStore.h"
#include "ReportIssue/ReportIssueController.h"
#include "Screen/CobrandController.h"
#include "Screen/ScreenController.h"
#include "Settings/SettingsController.h"
#include "Update/UpdateManager.h"
#include "Video/Addon/VideoAddonController.h"
#include "Video/Addon/VirtualBackgroundController.h"

#include "cvn_common/Log/Logger.h"

namespace Application {

// Callers log first and act second, so the latest line names the step under way, not the last one
// finished.
void logControllerStep(const char* phase, const char* controller) {
    LOGF(Log::DBG, "[controllers] %s %s", phase, controller);
}

ControllersStruct::ControllersStruct() = default;
ControllersStruct::~ControllersStruct() = default;

// The whole set is created before the first initialize call. With createPhone as the only factory,
// the log reads create startup, phone, command line, translations, then initialize startup,
// command line; the phone has no initialisation step here.
void ControllersStruct::setup(App& app) {
    // Creation, in the fixed order of the whole set; each later module takes its place in it.
    const auto& env = app.environment();
    // An empty factory leaves its slot null and logs nothing. A factory that returns null is
    // logged, but later blocks that test the slot then treat the controller as absent.
    if (env.createDevicesMonitor) {
        logControllerStep("create", "devices monitor");
        devicesMonitor = env.createDevicesMonitor();
    }
    if (env.createWindows) {
        logControllerStep("create", "windows");
        windows = env.createWindows();
    }
    // create refers to the environment's own function, without a copy, and the condition is
    // std::function's test for being non-empty.
    if (const auto& create = app.environment().createPreferences) {
        logControllerStep("create", "preferences");
        preferences = create();
    }
    if (env.createSettings) {
        logControllerStep("create", "settings");
        settings = env.createSettings();
    }
    logControllerStep("create", "startup");
    // Made here and not by a factory, so startup->initialize below needs no null check. The
    // command line and the translations are also made whatever the environment holds.
    startup = std::make_shared<Controllers::StartupController>();
    if (env.createMeeting) {
        logControllerStep("create", "meeting");
        meeting = env.createMeeting();
    }
    if (env.createScreen) {
        logControllerStep("create", "screen");
        screen = env.createScreen();
    }
    if (env.createAccount) {
        logControllerStep("create", "account");
        account = env.createAccount();
        // Published at once, so the accessor already has the account while the updater, phone and
        // later controllers are being made. The meeting and screen factories above run before
        // that.
        if (env.publishAccount) env.publishAccount(account);
    }
    if (env.createUpdater) {
        logControllerStep("create", "updater");
        updater = env.createUpdater();
    }
    if (env.createPhone) {
        logControllerStep("create", "phone");
        phone = env.createPhone();
    }
    // The team chat follows the phone's signals, so the phone has to be made before this block.
    // The command line follows them too and comes after both.
    if (env.createTeamChat) {
        logControllerStep("create", "team chat");
        teamChat = env.createTeamChat();
    }
    logControllerStep("create", "command line");
    commandLine = std::make_shared<CMD::CommandLineProcessor>(app.environment().commandLine);
    if (env.createAnalytics) {
        logControllerStep("create", "analytics");
        analytics = env.createAnalytics();
    }
    if (env.createVideoAddon) {
        logControllerStep("create", "video add-on");
        videoAddon = env.createVideoAddon();
    }
    if (env.createVirtualBackground) {
        logControllerStep("create", "virtual background");
        virtualBackground = env.createVirtualBackground();
    }
    logControllerStep("create", "translations");
    translations = I18n::makeI18nController(app.environment().translations);
    if (env.createCheckConnection) {
        logControllerStep("create", "connection check");
        checkConnection = env.createCheckConnection();
    }
    if (env.createShortcuts) {
        logControllerStep("create", "shortcuts");
        shortcuts = env.createShortcuts();
    }
    // Looked up rather than made, hence no log line. The pointer is set before the report issue,
    // attention, system session and cobrand factories run.
    if (env.notifications) notifications = env.notifications();
    if (env.createReportIssue) {
        logControllerStep("create", "report issue");
        reportIssue = env.createReportIssue();
    }
    if (env.createAttention) {
        logControllerStep("create", "attention");
        attention = env.createAttention();
    }
    if (env.createSystemSession) {
        logControllerStep("create", "system session");
        systemSession = env.createSystemSession();
    }
    if (env.createCobrand) {
        logControllerStep("create", "cobrand");
        cobrand = env.createCobrand();
    }

    // Initialisation; translations have no step here.
    logControllerStep("initialize", "startup");
    // Takes the whole application, through which it can reach the other slots. It runs when
    // creation is complete but before this method has initialised another controller.
    startup->initialize(app);
    // Meeting and account are initialised through environment functions instead of a call on the
    // slot. Both tests count: a null slot means there is nothing to initialise, and calling an
    // empty std::function throws std::bad_function_call.
    if (meeting && env.initializeMeeting) {
        logControllerStep("initialize", "meeting");
        env.initializeMeeting();
    }
    if (account && env.initializeAccount) {
        logControllerStep("initialize", "account");
        env.initializeAccount();
    }
    if (screen) {
        logControllerStep("initialize", "screen");
        screen->initialize();
    }
    if (settings) {
        logControllerStep("initialize", "settings");
        settings->initialize();
    }
    if (updater) {
        logControllerStep("initialize", "updater");
        updater->initialize();
    }
    logControllerStep("initialize", "command line");
    // Unconditional, since setup made this object itself a few steps earlier.
    commandLine->initialize();
    if (reportIssue) {
        logControllerStep("initialize", "report issue");
        reportIssue->initialize();
    }
    // The address function is optional by itself: without it the back end gets an empty address
    // and initialize is still called.
    if (analytics) {
        logControllerStep("initialize", "analytics");
        // One back end: the event service, at the address the build sets.
        analytics->initialize(
            {{rz::Analytics::ProviderType::Cvn, {env.analyticsURL ? env.analyticsURL() : std::string(), "", ""}}});
    }
    // The background choice connects to the add-on controller's signals, so it comes right after it.
    if (videoAddon) {
        logControllerStep("initialize", "video add-on");
        videoAddon->initialize();
    }
    // Tests its own slot only, so the background choice is initialised even when there is no
    // add-on controller.
    if (virtualBackground) {
        logControllerStep("initialize", "virtual background");
        virtualBackground->initialize();
    }
    if (shortcuts) {
        logControllerStep("initialize", "shortcuts");
        shortcuts->initialize();
    }
    if (attention) {
        logControllerStep("initialize", "attention");
        attention->initialize();
    }
    // After the other controllers' initialisation.
    if (systemSession) {
        logControllerStep("initialize", "system session");
        systemSession->initialize();
    }
}

// No slot is emptied until the clean-up blocks are done, so each clean-up call runs while the
// other controllers are still held. Releasing a slot earlier would make the later tests of that
// slot skip its clean-up.
void ControllersStruct::cleanup(App& app) {
    // Clean-up calls with the meeting SDK's release among them; the meeting controller's comes last.
    const auto& env = app.environment();
    if (teamChat && env.cleanupTeamChat) {
        logControllerStep("cleanup", "team chat");
        env.cleanupTeamChat();
    }
    if (shortcuts) {
        logControllerStep("cleanup", "shortcuts");
        shortcuts->cleanup();
    }
    // releaseRZ is a call on startup, so it has to come before startup.reset() below. The slot is
    // null if setup has not run or cleanup already has.
    if (startup) {
        logControllerStep("cleanup", "meeting SDK");
        startup->releaseRZ();
    }
    if (attention) {
        logControllerStep("cleanup", "attention");
        attention->cleanup();
    }
    // releaseRZ has returned by now, so this call must not count on the SDK still being up. The
    // meeting slot itself is emptied further down.
    if (meeting && env.cleanupMeeting) {
        logControllerStep("cleanup", "meeting");
        env.cleanupMeeting();
    }

    // Release order; the devices monitor is not released here.
    if (shortcuts) {
        logControllerStep("release", "shortcuts");
        shortcuts.reset();
    }
    logControllerStep("release", "startup");
    // reset on an empty shared_ptr does nothing, so no check is needed. The command line and the
    // translations are treated the same way, and a repeated cleanup therefore logs these three
    // release lines and nothing else.
    startup.reset();
    if (windows) {
        logControllerStep("release", "windows");
        windows.reset();
    }
    if (settings) {
        logControllerStep("release", "settings");
        settings.reset();
    }
    if (meeting) {
        logControllerStep("release", "meeting");
        meeting.reset();
    }
    if (screen) {
        logControllerStep("release", "screen");
        screen.reset();
    }
    if (teamChat) {
        logControllerStep("release", "team chat");
        teamChat.reset();
    }
    if (phone) {
        logControllerStep("release", "phone");
        phone.reset();
    }
    if (account) {
        logControllerStep("release", "account");
        // Drops the set's reference; the account lives on while another shared_ptr holds it. The
        // accessor gets its null after that, and just when an account was held.
        account.reset();
        if (env.publishAccount) env.publishAccount(nullptr);
    }
    if (videoAddon) {
        logControllerStep("release", "video add-on");
        videoAddon.reset();
    }
    if (updater) {
        logControllerStep("release", "updater");
        updater.reset();
    }
    logControllerStep("release", "command line");
    commandLine.reset();
    // The set does not own this object, so the pointer is cleared and nothing is deleted.
    // Controllers released below go while it is already null.
    notifications = nullptr;
    if (reportIssue) {
        logControllerStep("release", "report issue");
        reportIssue.reset();
    }
    if (systemSession) {
        logControllerStep("release", "system session");
        systemSession.reset();
    }
    if (analytics) {
        logControllerStep("release", "analytics");
        analytics.reset();
    }
    logControllerStep("release", "translations");
    translations.reset();
    if (checkConnection) {
        logControllerStep("release", "connection check");
        checkConnection.reset();
    }
    if (attention) {
        logControllerStep("release", "attention");
        attention.reset();
    }
    // Last, so the store stays in its slot while the other controllers are released. The
    // virtualBackground and cobrand slots have no release block, like the devices monitor's, and
    // are still held when this method returns.
    if (preferences) {
        logControllerStep("release", "preferences");
        preferences.reset();
    }
}

}  // namespace Application
