/*
 * Backs the general settings page: name, email, language and keyboard shortcuts. Page script calls
 * isValid, which records an error flag per field, and then save, which writes only what differs
 * from the stored preferences. A language choice is held as pending by selectLanguage until
 * switchLanguage applies it or save drops it. The language and shortcuts controllers come from
 * replaceable static hooks, and each method that uses one copes with an unset hook as well as a
 * null controller.
 */
#include "OM/Settings/GeneralPanel.h"

#include "Desktop/ShortcutsController.h"
#include "I18n/II18nController.h"
#include "OM/Settings/SettingsPanelHelpers.h"
#include "Preferences/Record/Preferences.h"
#include "Utils/Text/Validation.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace OM {

namespace {

using sciter::value;

// Indexed by the numeric value of the result from the shortcuts controller's assignShortcutKey, so
// the order must follow that enum. The bound 5 in GeneralPanel::assignShortcutKey must change
// together with the number of names here.
constexpr const char* kShortcutResults[] = {"valid", "incomplete", "not_supported", "unsafe", "missing_modifiers"};

}  // namespace

namespace {

std::shared_ptr<::I18n::II18nController> applicationI18n() { return ::I18n::getI18nController(); }
std::shared_ptr<Shortcuts::ShortcutsController> applicationShortcuts() { return Shortcuts::getShortcuts(); }

}  // namespace

// The hooks store functions, not controllers, so the controller is looked up again on each use and
// nothing is fetched during static initialization.
std::function<std::shared_ptr<::I18n::II18nController>()> GeneralPanel::i18nController = applicationI18n;
std::function<std::shared_ptr<Shortcuts::ShortcutsController>()> GeneralPanel::shortcutsController =
    applicationShortcuts;

void GeneralPanel::resetHooks() {
    i18nController = applicationI18n;
    shortcutsController = applicationShortcuts;
}

bool GeneralPanel::isValid(value values) {
    CVN_DCHECK_MAIN_THREAD();
    // Both checks run before either result is used, so one call refreshes both flags and the page
    // can mark two bad fields at once.
    const bool nameOk = controller()->isValidName(panelTextOf(values, "name"));
    const bool emailOk = controller()->isValidEmail(panelTextOf(values, "email"));
    m_nameError = !nameOk;
    m_emailError = !emailOk;
    return nameOk && emailOk;
}

void GeneralPanel::save(value values) {
    CVN_DCHECK_MAIN_THREAD();
    std::string name = panelTextOf(values, "name");
    std::string email = panelTextOf(values, "email");
    const std::string lang = panelTextOf(values, "lang");
    // Trimming comes before the comparison below, so added outer blanks do not count as an edit:
    // with "Ann" stored, " Ann " becomes "Ann" and nothing is saved.
    Validation::trim(name);
    Validation::trim(email);
    m_nameError = false;
    m_emailError = false;
    auto* prefs = controller()->preferences();
    // Without preferences nothing is written, yet the error flags and the pending language are
    // still reset.
    if (prefs) {
        const bool nameChanged = name != prefs->general.name;
        const bool emailChanged = email != prefs->general.email;
        const bool langChanged = lang != prefs->general.lang;
        // saveSettings runs at most once and after the field saves. With name and email both
        // changed the calls are saveName, saveEmail, saveSettings; with only the language changed,
        // just saveSettings. The language text itself is not passed on from here.
        if (nameChanged) controller()->saveName(name);
        if (emailChanged) {
            controller()->saveEmail(email);
            controller()->saveSettings();
        } else if (nameChanged || langChanged) {
            controller()->saveSettings();
        }
    }
    m_chosenLanguage.clear();
}

void GeneralPanel::clearErrors() {
    CVN_DCHECK_MAIN_THREAD();
    m_nameError = false;
    m_emailError = false;
}

void GeneralPanel::switchLanguage() {
    CVN_DCHECK_MAIN_THREAD();
    // Empty means no pending choice, so neither the language nor the settings are touched. The
    // choice is not cleared after it is applied; save does that, or selectLanguage when given the
    // current language.
    if (m_chosenLanguage.empty()) return;
    if (auto i18n = GeneralPanel::i18nController ? GeneralPanel::i18nController() : nullptr)
        i18n->setLanguage(m_chosenLanguage, true);
    controller()->saveSettings();
}

void GeneralPanel::selectLanguage(std::string code) {
    CVN_DCHECK_MAIN_THREAD();
    auto i18n = GeneralPanel::i18nController ? GeneralPanel::i18nController() : nullptr;
    // Picking the current language again cancels the pending choice. With "en" active, "de" is
    // stored and isNewLanguage turns true; a following "en" clears it. Without a controller the
    // current language is "", so any non-empty code counts as new.
    const std::string current = i18n ? i18n->getLang() : std::string();
    if (code != current)
        m_chosenLanguage = std::move(code);
    else
        m_chosenLanguage.clear();
}

void GeneralPanel::setShortcutsEnabled(bool enabled) {
    CVN_DCHECK_MAIN_THREAD();
    // The hook is tested before the call because calling an empty std::function throws
    // std::bad_function_call.
    if (auto s = GeneralPanel::shortcutsController ? GeneralPanel::shortcutsController() : nullptr)
        s->setShortcutsEnabled(enabled);
}

std::string GeneralPanel::getShortcutKeyLabel(unsigned int id) {
    CVN_DCHECK_MAIN_THREAD();
    auto s = GeneralPanel::shortcutsController ? GeneralPanel::shortcutsController() : nullptr;
    if (!s) return {};
    auto shortcut = s->getShortcut(static_cast<Shortcuts::ID>(id));
    return shortcut ? shortcut->getKey().toString(true) : std::string();
}

value GeneralPanel::assignShortcutKey(unsigned int id, unsigned int keyCode, unsigned int modifiers, bool force) {
    CVN_DCHECK_MAIN_THREAD();
    value m = value::make_map();
    auto s = GeneralPanel::shortcutsController ? GeneralPanel::shortcutsController() : nullptr;
    // The map has the same two keys as on the normal path, so the page can read it without a
    // special case: an empty value for the result and "" for the label.
    if (!s) {
        m.set_item("result", value());
        m.set_item("keyLabel", value(std::string()));
        return m;
    }
    Shortcuts::Key key;
    key.keyCode = keyCode;
    key.modifiers = modifiers;
    key.valid = true;
    const auto [result, label] = s->assignShortcutKey(static_cast<Shortcuts::ID>(id), key, force);
    const auto index = static_cast<int>(result);
    // A result outside the table gives an empty value instead of reading past the array. For
    // example, 2 gives "not_supported", while 5 gives the empty value. The label is passed on
    // whatever the result is.
    m.set_item("result", index >= 0 && index < 5 ? value(std::string(kShortcutResults[index])) : value());
    m.set_item("keyLabel", value(label));
    return m;
}

void GeneralPanel::setConfigurationProgress(bool configuring) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto s = GeneralPanel::shortcutsController ? GeneralPanel::shortcutsController() : nullptr)
        s->setConfigurationProgress(configuring);
}

std::string GeneralPanel::get_Name() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    // Returns the stored name, not text still being edited on the page.
    return prefs ? prefs->general.name : std::string();
}

std::string GeneralPanel::get_Email() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    return prefs ? prefs->general.email : std::string();
}

value GeneralPanel::get_Errors() {
    CVN_DCHECK_MAIN_THREAD();
    value m = value::make_map();
    // Reports the flags from the last isValid call; both are false after save or clearErrors. The
    // keys match the field names that isValid reads.
    m.set_item("name", value(m_nameError));
    m.set_item("email", value(m_emailError));
    return m;
}

value GeneralPanel::get_Languages() {
    CVN_DCHECK_MAIN_THREAD();
    value list = value::make_array();
    for (const auto& code : ::I18n::II18nController::getSupportedLangs()) list.append(value(code));
    return list;
}

std::string GeneralPanel::get_Language() {
    CVN_DCHECK_MAIN_THREAD();
    // A pending choice wins over the active language, so the page shows the user's pick before it
    // is applied.
    if (!m_chosenLanguage.empty()) return m_chosenLanguage;
    auto i18n = GeneralPanel::i18nController ? GeneralPanel::i18nController() : nullptr;
    return i18n ? i18n->getLang() : std::string();
}

bool GeneralPanel::get_IsNewLanguage() {
    CVN_DCHECK_MAIN_THREAD();
    return !m_chosenLanguage.empty();
}

bool GeneralPanel::get_ShortcutsEnabled() {
    CVN_DCHECK_MAIN_THREAD();
    auto s = GeneralPanel::shortcutsController ? GeneralPanel::shortcutsController() : nullptr;
    return s && s->getShortcutsEnabled();
}

som_passport_t* GeneralPanel::asset_get_passport() const {
    using sciter::om::method;
    using sciter::om::ro_property;
    // Built once on the first call and shared by all panels. The strings are the names that page
    // script uses, so renaming one breaks the pages even though the C++ still compiles.
    static sciter::om::passport_def def(
        "GeneralPanel",
        {method<&GeneralPanel::save>("save"), method<&GeneralPanel::isValid>("isValid"),
         method<&GeneralPanel::switchLanguage>("switchLanguage"),
         method<&GeneralPanel::selectLanguage>("selectLanguage"), method<&GeneralPanel::clearErrors>("clearErrors"),
         method<&GeneralPanel::setShortcutsEnabled>("setShortcutsEnabled"),
         method<&GeneralPanel::getShortcutKeyLabel>("getShortcutKeyLabel"),
         method<&GeneralPanel::assignShortcutKey>("assignShortcutKey"),
         method<&GeneralPanel::setConfigurationProgress>("setConfigurationProgress")},
        {ro_property<&GeneralPanel::get_Name>("name"), ro_property<&GeneralPanel::get_Email>("email"),
         ro_property<&GeneralPanel::get_Errors>("errors"), ro_property<&GeneralPanel::get_Languages>("languages"),
         ro_property<&GeneralPanel::get_Language>("language"),
         ro_property<&GeneralPanel::get_IsNewLanguage>("isNewLanguage"),
         ro_property<&GeneralPanel::get_ShortcutsEnabled>("shortcutsEnabled")});
    return def.get();
}

}  // namespace OM
