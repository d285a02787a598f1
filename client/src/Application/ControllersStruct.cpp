#include "Application/ControllersStruct.h"

#include "Application/App.h"
#include "Application/IPreferencesStore.h"
#include "Application/StartupController.h"
#include "CMD/CommandLineProcessor.h"
#include "I18n/I18nController.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Platform/Shortcuts/ShortcutsController.h"
#include "Screen/ScreenController.h"

#include "cvn_common/Log/Logger.h"

namespace Application {

void logControllerStep(const char* phase, const char* controller) {
    LOGF(Log::DBG, "[controllers] %s %s", phase, controller);
}

ControllersStruct::ControllersStruct() = default;
ControllersStruct::~ControllersStruct() = default;

void ControllersStruct::setup(App& app) {
    // Creation, in the fixed order of the whole set; each later module takes its place in it.
    const auto& env = app.environment();
    if (env.createDevicesMonitor) {
        logControllerStep("create", "devices monitor");
        devicesMonitor = env.createDevicesMonitor();
    }
    logControllerStep("create", "startup");
    startup = std::make_shared<Controllers::StartupController>();
    if (const auto& create = app.environment().createPreferences) {
        logControllerStep("create", "preferences");
        preferences = create();
    }
    if (env.createScreen) {
        logControllerStep("create", "screen");
        screen = env.createScreen();
    }
    logControllerStep("create", "command line");
    commandLine = std::make_shared<CMD::CommandLineProcessor>(app.environment().commandLine);
    logControllerStep("create", "translations");
    translations = std::make_shared<I18n::I18nController>(app.environment().translations);
    if (env.createShortcuts) {
        logControllerStep("create", "shortcuts");
        shortcuts = env.createShortcuts();
    }

    // Initialisation; translations have no step here.
    logControllerStep("initialize", "startup");
    startup->initialize(app);
    if (screen) {
        logControllerStep("initialize", "screen");
        screen->initialize();
    }
    logControllerStep("initialize", "command line");
    commandLine->initialize();
    if (shortcuts) {
        logControllerStep("initialize", "shortcuts");
        shortcuts->initialize();
    }
}

void ControllersStruct::cleanup(App&) {
    // Clean-up calls, then the meeting SDK's release.
    if (shortcuts) {
        logControllerStep("cleanup", "shortcuts");
        shortcuts->cleanup();
    }
    if (startup) {
        logControllerStep("cleanup", "meeting SDK");
        startup->releaseRZ();
    }

    // Release order; the devices monitor is not released here.
    if (shortcuts) {
        logControllerStep("release", "shortcuts");
        shortcuts.reset();
    }
    logControllerStep("release", "startup");
    startup.reset();
    if (screen) {
        logControllerStep("release", "screen");
        screen.reset();
    }
    logControllerStep("release", "command line");
    commandLine.reset();
    logControllerStep("release", "translations");
    translations.reset();
    if (preferences) {
        logControllerStep("release", "preferences");
        preferences.reset();
    }
}

}  // namespace Application
