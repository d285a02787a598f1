/*
 * Creates, initialises, cleans up and releases the application's top-level controllers from tables
 * of steps. setup builds its tables from the application's Environment: factories fill the
 * shared_ptr slots, then another table initialises the slots that ended up held. cleanup makes the
 * clean-up calls while the slots are still held and empties them afterwards. runSteps walks a
 * table from top to bottom, so row order is call order, and the helpers created, initialized and
 * released build the common rows. The Environment must stay in place during both methods, since
 * rows keep references into it.
 */
#include "Application/Controllers/ControllersStruct.h"

#include "Analytics/AnalyticsController.h"
#include "Application/App.h"
#include "Application/Startup/StartupController.h"
#include "CMD/CommandLineProcessor.h"
#include "CheckConnection/ICheckConnectionController.h"
#include "Desktop/ShortcutsController.h"
#include "Desktop/SystemSessionController.h"
#include "I18n/II18nController.h"
#include "Notifications/AttentionController.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Preferences/IPreferencesStore.h"
#include "ReportIssue/ReportIssueController.h"
#include "Screen/Cobrand/CobrandController.h"
#include "Screen/ScreenController.h"
#include "Settings/SettingsController.h"
#include "Update/UpdateManager.h"
#include "Video/Addon/VideoAddonController.h"
#include "Video/Addon/VirtualBackgroundController.h"

#include "cvn_common/Log/Logger.h"

#include <functional>
#include <initializer_list>

namespace Application {

// runSteps calls this before the step's work, so while a controller call is running, the latest of
// these lines names it.
void logControllerStep(const char* phase, const char* controller) {
    LOGF(Log::DBG, "[controllers] %s %s", phase, controller);
}

namespace {

// One row of a phase: logged and run when it has something to run and its slot (if it names one) is held at that
// point of the phase.
struct Step {
    const char* name;
    std::function<bool()> due;  // empty: always
    // May hold references to slots and to the environment, so a Step is meant for the runSteps
    // call it is built in, not for keeping.
    std::function<void()> run;  // empty: skipped
};

// The whole list is built before the first step runs. A plain value read while building a row
// would show the slots as they were before the phase, which is why rows carry callables that look
// at the slot when their turn comes.
void runSteps(const char* phase, std::initializer_list<Step> steps) {
    for (const Step& step : steps) {
        // run is tested first, so a row without work neither asks due nor logs. With no
        // createPhone, setup logs no "create phone", the slot stays null, and cleanup logs no
        // "release phone" either.
        if (!step.run || (step.due && !step.due())) continue;
        logControllerStep(phase, step.name);
        step.run();
    }
}

// Captures the slot by reference: a copy of the pointer would keep the controller alive and hide a
// later reset. The argument must be the member itself, since a temporary would be gone by the time
// the check runs.
template <class Slot>
std::function<bool()> held(const std::shared_ptr<Slot>& slot) {
    return [&slot] { return slot != nullptr; };
}

// A slot filled by the composition's factory, skipped when the composition left the factory out.
template <class Slot, class Factory>
Step created(const char* name, const Factory& create, Slot& slot) {
    // Whether the factory exists is decided while the list is built; calling it waits for
    // runSteps.
    if (!create) return {name, {}, {}};
    // A factory that returns null still counts as a logged step. The slot then stays null, and
    // rows guarded by held skip it from there on.
    return {name, {}, [&create, &slot] { slot = create(); }};
}

// due is asked right before run, so the slot cannot be null when it is dereferenced here.
template <class Slot>
Step initialized(const char* name, const std::shared_ptr<Slot>& slot) {
    return {name, held(slot), [&slot] { slot->initialize(); }};
}

// reset drops the set's reference only: the controller is destroyed at this row if no other
// shared_ptr holds it, otherwise when the last one goes.
template <class Slot>
Step released(const char* name, std::shared_ptr<Slot>& slot) {
    return {name, held(slot), [&slot] { slot.reset(); }};
}

}  // namespace

ControllersStruct::ControllersStruct() = default;
// Makes no clean-up calls. Slots that cleanup leaves held go here in reverse declaration order:
// cobrand, then virtualBackground, then devicesMonitor.
ControllersStruct::~ControllersStruct() = default;

// All creation ends before the first initialisation, so an initialize call finds the other slots
// already filled or left empty. With createScreen as the only factory, the log reads create
// startup, screen, command line, translations, then initialize startup, screen, command line.
void ControllersStruct::setup(App& app) {
    const auto& env = app.environment();
    // Creation, in the fixed order of the whole set; each later module takes its place in it. The process's
    // notifications are looked up, not made, and log no step.
    runSteps("create",
             {
                 created("devices monitor", env.createDevicesMonitor, devicesMonitor),
                 created("windows", env.createWindows, windows),
                 created("preferences", env.createPreferences, preferences),
                 created("settings", env.createSettings, settings),
                 {"startup", {}, [this] { startup = std::make_shared<Controllers::StartupController>(); }},
                 created("meeting", env.createMeeting, meeting),
                 created("screen", env.createScreen, screen),
                 {"account",
                  {},
                  env.createAccount ? std::function<void()>([this, &env] {
                      // Written out instead of using created because the new account is also
                      // published in the same step, before the updater, phone and team chat are
                      // made. An empty createAccount gives an empty run, so nothing is logged or
                      // published.
                      account = env.createAccount();
                      if (env.publishAccount) env.publishAccount(account);
                  })
                                    : nullptr},
                 created("updater", env.createUpdater, updater),
                 created("phone", env.createPhone, phone),
                 created("team chat", env.createTeamChat, teamChat),
                 {"command line",
                  {},
                  [this, &env] { commandLine = std::make_shared<CMD::CommandLineProcessor>(env.commandLine); }},
                 created("analytics", env.createAnalytics, analytics),
                 created("video add-on", env.createVideoAddon, videoAddon),
                 created("virtual background", env.createVirtualBackground, virtualBackground),
                 {"translations", {}, [this, &env] { translations = I18n::makeI18nController(env.translations); }},
                 created("connection check", env.createCheckConnection, checkConnection),
                 created("shortcuts", env.createShortcuts, shortcuts),
             });
    // Sits between two create tables, so the pointer is set before the report issue, attention,
    // system session and cobrand factories run.
    if (env.notifications) notifications = env.notifications();
    // In the initialisation table further down, startup and command line need no held check
    // because setup makes them itself, while a factory may leave its slot null. Without
    // analyticsURL, analytics is still initialised, with an empty address.
    runSteps("create", {
                           created("report issue", env.createReportIssue, reportIssue),
                           created("attention", env.createAttention, attention),
                           created("system session", env.createSystemSession, systemSession),
                           created("cobrand", env.createCobrand, cobrand),
                       });

    // Initialisation; translations have no step here. The background choice connects to the add-on controller's
    // signals, so it comes right after it; the system session comes after the others.
    runSteps("initialize",
             {
                 {"startup", {}, [this, &app] { startup->initialize(app); }},
                 {"meeting", held(meeting), env.initializeMeeting},
                 {"account", held(account), env.initializeAccount},
                 initialized("screen", screen),
                 initialized("settings", settings),
                 initialized("updater", updater),
                 {"command line", {}, [this] { commandLine->initialize(); }},
                 initialized("report issue", reportIssue),
                 {"analytics", held(analytics),
                  [this, &env] {
                      // One back end: the event service, at the address the build sets.
                      analytics->initialize({{rz::Analytics::ProviderType::Cvn,
                                              {env.analyticsURL ? env.analyticsURL() : std::string(), "", ""}}});
                  }},
                 initialized("video add-on", videoAddon),
                 initialized("virtual background", virtualBackground),
                 initialized("shortcuts", shortcuts),
                 initialized("attention", attention),
                 initialized("system session", systemSession),
             });
}

// Works in two passes: the clean-up calls are all made before the first slot is released, so the
// other controllers are still in their slots meanwhile. releaseRZ is called on startup and
// therefore belongs to the first pass. A second cleanup finds the guarded slots empty and logs
// just release startup, command line and translations, whose resets of a null pointer do nothing.
void ControllersStruct::cleanup(App& app) {
    // If cleanupTeamChat or cleanupMeeting is empty, its clean-up row is skipped, but the slot is
    // still released below.
    const auto& env = app.environment();
    // Clean-up calls with the meeting SDK's release among them; the meeting controller's comes last.
    runSteps("cleanup", {
                            {"team chat", held(teamChat), env.cleanupTeamChat},
                            {"shortcuts", held(shortcuts), [this] { shortcuts->cleanup(); }},
                            {"meeting SDK", held(startup), [this] { startup->releaseRZ(); }},
                            {"attention", held(attention), [this] { attention->cleanup(); }},
                            {"meeting", held(meeting), env.cleanupMeeting},
                        });

    // Release order; the devices monitor, the virtual background and the cobrand go with the set.
    runSteps("release", {
                            released("shortcuts", shortcuts),
                            {"startup", {}, [this] { startup.reset(); }},
                            released("windows", windows),
                            released("settings", settings),
                            released("meeting", meeting),
                            released("screen", screen),
                            released("team chat", teamChat),
                            released("phone", phone),
                            {"account", held(account),
                             [this, &env] {
                                 account.reset();
                                 // The null follows the reset within the same row, so a set that
                                 // held no account publishes nothing here.
                                 if (env.publishAccount) env.publishAccount(nullptr);
                             }},
                            released("video add-on", videoAddon),
                            released("updater", updater),
                            {"command line", {}, [this] { commandLine.reset(); }},
                        });
    // Cleared, not deleted, since the set does not own it. The rows below run with this pointer
    // already null.
    notifications = nullptr;
    // Preferences go last, so the store is still in its slot while the other controllers are let
    // go.
    runSteps("release", {
                            released("report issue", reportIssue),
                            released("system session", systemSession),
                            released("analytics", analytics),
                            {"translations", {}, [this] { translations.reset(); }},
                            released("connection check", checkConnection),
                            released("attention", attention),
                            released("preferences", preferences),
                        });
}

}  // namespace Application
