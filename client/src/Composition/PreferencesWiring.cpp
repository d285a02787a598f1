/*
 * Supplies the environment with a maker for the preferences store and a reader for the log level.
 * Wiring builds nothing itself: the controller is made and registered when createPreferences is
 * called.
 */
#include "Composition/PreferencesWiring.h"

#include "Composition/Composition.h"
#include "Platform/linux/PlatformLinux.h"
#include "Preferences/PreferencesController.h"

#include "cvn_platform_appkit/UserDefaults.h"

#include <utility>

namespace Controllers {

namespace {

// The store over the platform's defaults and secret store, registered as the process's preferences controller.
std::shared_ptr<Application::IPreferencesStore> makePreferences() {
    auto& p = PlatformLinux::instance();
    PreferencesController::Environment e;
    e.loadPreferences = [] { return platform().loadPreferences(); };
    e.savePreferences = [](const std::string& text) { return platform().savePreferences(text); };
    e.keepUnreadable = [](const std::string& text) {
        return PlatformLinux::instance().userDefaults().keepAside("preferences.unreadable", ".json", text);
    };
    // A raw pointer without ownership, so the platform's secret store has to outlive the
    // controller.
    e.secrets = &p.secretStore();
    auto controller = std::make_shared<PreferencesController>(std::move(e));
    setPreferencesController(controller);
    return controller;
}

}  // namespace

void wirePreferences(Application::WiringContext& context) {
    auto& env = context.env;
    env.createPreferences = makePreferences;
    // Read from the preferences on each call, so a changed level shows without wiring again.
    env.logLevel = [] { return Application::prefs().general.log_level; };
}

}  // namespace Controllers
