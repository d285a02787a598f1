/*
 * Gives the translations three lookups that run when called, so the preferences, the user's
 * language and the resources folder are read at that moment, not at wiring.
 */
#include "Composition/I18nWiring.h"

#include "Composition/Composition.h"
#include "Platform/Platform.h"
#include "Preferences/IPreferencesController.h"

namespace I18n {

void wireI18n(Application::WiringContext& context) {
    auto& i18n = context.env.translations;
    i18n.prefs = []() -> Application::IPreferences* { return Controllers::getPreferencesController().get(); };
    i18n.userLanguage = [] { return platform().getUserLanguage(); };
    i18n.resourcesDir = [] { return Application::getAppPaths().resources; };
}

}  // namespace I18n
