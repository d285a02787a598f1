#pragma once

#include "Preferences/IPreferencesController.h"
#include "Preferences/Record/Preferences.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <array>
#include <memory>
#include <string>

namespace Controllers {

// Owns the one live preferences record: loads it first at start, gives a new installation its identifier, and
// writes the whole record on every save and at stop. Secret-bearing fields go to the secure store, never into the
// document. Main thread only.
class PreferencesController final : public IPreferencesController,
                                    public std::enable_shared_from_this<PreferencesController> {
public:
    explicit PreferencesController(Environment environment);
    ~PreferencesController();

    void start() override;
    void stop() override;
    void load() override;
    void ensure_installation_id();
    bool save() override;

    Application::Preferences& prefs() override {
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

}  // namespace Controllers
