#pragma once

#include "Application/IPreferences.h"
#include "Application/IPreferencesStore.h"
#include "Preferences/Preferences.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace cvn::secrets {
class SecretStore;
}

namespace Controllers {

// Owns the one live preferences record: loads it first at start, gives a new installation its identifier, and
// writes the whole record on every save and at stop. Secret-bearing fields go to the secure store, never into the
// document. Main thread only.
class PreferencesController final : public Application::IPreferences,
                                    public Application::IPreferencesStore,
                                    public std::enable_shared_from_this<PreferencesController> {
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

    explicit PreferencesController(Environment environment);
    ~PreferencesController();

    void start() override;
    void stop() override;
    void load();
    void ensure_installation_id();
    // False when the document or a secret could not be stored ("Failed to save preferences !" is logged).
    bool save();

    Application::Preferences& prefs() {
        CVN_DCHECK_MAIN_THREAD();
        return m_prefs;
    }

    // Application::IPreferences
    std::string getGeneralName() const override;
    std::string getGeneralEmail() const override;
    std::string getGeneralLang() const override;
    void setGeneralLang(const std::string& code) override;

private:
    bool storeSecrets();

    Environment m_environment;
    Application::Preferences m_prefs;
    // Which secret fields held a value in this run: only those may have their stored item removed when emptied.
    std::array<bool, 5> m_secretHeld{};
    // The stored text that could not be read, kept aside before the first save replaces it.
    std::string m_unreadableText;
};

// The live controller and its record, as the composition root registers them. The registry does not own the
// controller: the controller set does, and once it is released the accessor answers null.
std::shared_ptr<PreferencesController> getPreferencesController();
void setPreferencesController(std::shared_ptr<PreferencesController> controller);

}  // namespace Controllers

namespace Application {
// The live record; only while a preferences controller is registered.
Preferences& prefs();
}  // namespace Application
