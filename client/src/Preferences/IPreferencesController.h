#pragma once

#include "Preferences/IPreferences.h"
#include "Preferences/IPreferencesStore.h"
#include "Preferences/Record/Preferences.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace cvn::secrets {
class SecretStore;
}

namespace Controllers {

// The preferences controller as the rest of the application uses it: the one live record, read at start and
// written whole on every save and at stop. Main thread only.
class IPreferencesController : public Application::IPreferences, public Application::IPreferencesStore {
public:
    struct Environment {
        // The stored document, or an empty text.
        std::function<std::string()> loadPreferences;
        // False when the document could not be stored.
        std::function<bool(const std::string&)> savePreferences;
        // Keeps an unreadable document aside (owner-only) before it is replaced; the path, or empty on failure.
        std::function<std::filesystem::path(const std::string&)> keepUnreadable;
        // Not owned; outlives the controller (the platform's). May be null: secrets then live in memory only.
        cvn::secrets::SecretStore* secrets = nullptr;
    };

    // Replaces the live record with the stored document and the secrets of the secure store.
    virtual void load() = 0;
    // False when the document or a secret could not be stored ("Failed to save preferences !" is logged).
    virtual bool save() = 0;
    virtual Application::Preferences& prefs() = 0;

protected:
    ~IPreferencesController() = default;
};

// A controller over its environment, holding the default record until it loads.
std::shared_ptr<IPreferencesController> makePreferencesController(IPreferencesController::Environment environment);

// The live controller and its record, as the composition root registers them. The registry does not own the
// controller: the controller set does, and once it is released the accessor answers null.
std::shared_ptr<IPreferencesController> getPreferencesController();
void setPreferencesController(std::shared_ptr<IPreferencesController> controller);

}  // namespace Controllers

namespace Application {
// The live record; only while a preferences controller is registered.
Preferences& prefs();
}  // namespace Application
