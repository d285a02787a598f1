#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace Application {
class IPreferences;
}

namespace I18n {

// What the translations controller reads of the rest of the application. A header of its own, so that the
// application object's environment does not include the controller and its signal.
struct I18nEnvironment {
    // The preferences store; null while there is none.
    std::function<Application::IPreferences*()> prefs;
    // The language code of the user's locale, empty when the platform gives none.
    std::function<std::string()> userLanguage;
    // The application's resources folder; the catalogs are locale/<code>.mo below it.
    std::function<std::filesystem::path()> resourcesDir;
};

// Every member once, in order, for the checks that walk the struct.
#define CVN_I18N_MEMBERS(X) \
    X(prefs)                \
    X(userLanguage)         \
    X(resourcesDir)

}  // namespace I18n
