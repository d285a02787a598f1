/*
 * A settings panel for name, email, language and shortcuts that keeps validation flags and a
 * pending language between script calls. The controller hooks are static, so replacing one affects
 * every panel until resetHooks is called.
 */
#pragma once

#include "OM/Settings/SettingsPanel.h"

#include <functional>
#include <memory>
#include <string>

namespace I18n {
// Forward declarations suffice here because the hooks only name the controllers inside shared_ptr.
class II18nController;
}
namespace Shortcuts {
class ShortcutsController;
}

namespace OM {

class GeneralPanel final : public SettingsPanel {
public:
    using SettingsPanel::SettingsPanel;

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;
    void clearErrors() override;
    void switchLanguage();
    void selectLanguage(std::string code);
    void setShortcutsEnabled(bool enabled);
    // "" for an id without a shortcut.
    std::string getShortcutKeyLabel(unsigned int id);
    sciter::value assignShortcutKey(unsigned int id, unsigned int keyCode, unsigned int modifiers, bool force);
    void setConfigurationProgress(bool configuring);

    std::string get_Name();
    std::string get_Email();
    sciter::value get_Errors();
    sciter::value get_Languages();
    std::string get_Language();
    bool get_IsNewLanguage();
    bool get_ShortcutsEnabled();

    som_passport_t* asset_get_passport() const override;

    // The language and shortcuts controllers; the application's by default (resetHooks puts them back). Null: the
    // calls do nothing.
    static std::function<std::shared_ptr<::I18n::II18nController>()> i18nController;
    static std::function<std::shared_ptr<::Shortcuts::ShortcutsController>()> shortcutsController;
    static void resetHooks();

private:
    // Set by isValid, reset by save and clearErrors, and read by the page through errors.
    bool m_nameError = false;
    bool m_emailError = false;
    // The language picked but not yet saved; empty means none, which is what get_IsNewLanguage
    // tests.
    std::string m_chosenLanguage;
};

}  // namespace OM
