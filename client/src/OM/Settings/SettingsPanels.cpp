/*
 * Implements the objects that page script uses for the settings tabs. Each class publishes its
 * methods and read-only properties through a passport, and a page's input arrives as a values map
 * for isValid and save. Stored settings are read from the controller's preferences or the
 * account's subscription at the time of the call, while a panel keeps only what is unsaved or
 * local to it, such as error flags, a chosen language or a running capture. Services such as
 * shortcuts, the phone and the updater are reached through functions that may be unset, and a
 * missing one gets a neutral answer.
 */
#include "OM/Settings/SettingsPanels.h"

#include "OM/Values/ValueConverters.h"

#include "Phone/IPhoneController.h"

#include "Account/IAccount.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "Account/Records/Credentials.h"
#include "Application/App.h"
#include "Desktop/ShortcutsController.h"
#include "I18n/II18nController.h"
#include "Preferences/Record/Preferences.h"
#include "Streams/IStreamsController.h"
#include "Update/Changelog/Changelog.h"
#include "Update/Install/Installer.h"
#include "Update/UpdateManager.h"
#include "Utils/Text/Validation.h"
#include "Video/IVirtualBackgroundController.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_common/Log/Logger.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <cctype>
#include <climits>
#include <utility>

namespace OM {

namespace {

using sciter::value;
using Controller = ::Settings::SettingsController;

// text starts out empty, so a key for which the getter writes nothing gives an empty string.
std::string panelTextOf(const value& values, const char* key) {
    std::string text;
    sciter::getter(values.get_item(key), &text);
    return text;
}

// The returned shared_ptr keeps the record alive while the caller reads it. It is null without an
// account, so it must be tested before it is read.
std::shared_ptr<web::Subscription> subscriptionOf(const Controller& controller) {
    auto account = controller.account();
    return account ? account->getSubscription() : nullptr;
}

// The signed-in web site link, or the site's front page; empty while the build names no web site.
std::string wallURLOf(const Controller& controller) {
    // Checked before the account, so a build with no site gives no link even when somebody is
    // signed in.
    if (controller.webSiteBase().empty()) return {};
    auto account = controller.account();
    return account ? account->webURL("") : controller.webSiteBase() + "/";
}

// The keys are what page script reads, and they repeat the record's field names.
value numberMap(const web::Number& n) {
    value m = value::make_map();
    m.set_item("id", value(n.id));
    m.set_item("country_id", value(n.country_id));
    m.set_item("country_code", value(n.country_code));
    m.set_item("country_name", value(n.country_name));
    m.set_item("dial_in_number", value(n.dial_in_number));
    m.set_item("in_country_format", value(n.in_country_format));
    m.set_item("international_format", value(n.international_format));
    return m;
}

// The toll number of the account's own country, else the first one of "us".
const web::Number* chosenTollNumber(const web::Subscription& s) {
    // A full pass for the home country comes first, so that its number wins over a "us" one
    // standing earlier: home "de" with "us", "de" in the list gives the "de" entry.
    for (const auto& n : s.toll_numbers)
        if (n.country_code == s.country_code) return &n;
    // Reached only when the home country has no number; home "fr" with "us", "de" gives "us", and
    // with "de" alone nothing.
    for (const auto& n : s.toll_numbers)
        if (n.country_code == "us") return &n;
    // Null makes get_Meeting leave out the number. Otherwise the pointer refers into
    // s.toll_numbers, so the caller must hold the subscription while using it.
    return nullptr;
}

// Indexed by the numeric value of the result that assignShortcutKey gets, so the order must follow
// that enum; the page receives these texts.
constexpr const char* kShortcutResults[] = {"valid", "incomplete", "not_supported", "unsafe", "missing_modifiers"};

}  // namespace

// Reads a leading integer: optional white space, an optional sign, then digits up to the first
// other character, so " +8080" gives 8080 and "80a" gives 80. Returns no value when there is no
// digit or the number does not fit an int. The range of usable ports is not checked here but in
// AdvancedPanel::isValid.
std::optional<int> proxyPortOf(const std::string& text) {
    // Empty text counts as 0, not as unreadable; isValid still refuses it for a manual proxy,
    // because 0 is below 1.
    if (text.empty()) return 0;
    // The loop's cast to unsigned char is needed because isspace is undefined for negative char
    // values, which bytes outside ASCII can have.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // i++ steps over the sign whichever it is; the comparison records only a minus.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t first = i;
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i] - '0');
        // Checked after every digit, so n never grows near the limit of long long. One above
        // INT_MAX is let through because -2147483648 is a valid int, and its digits are read here
        // without their sign.
        if (n > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    // No digit was read: "abc", "-" and a run of spaces all end here.
    if (i == first) return std::nullopt;
    if (negative) n = -n;
    // Catches 2147483648 without a minus, which the check in the loop lets pass.
    if (n > INT_MAX || n < INT_MIN) return std::nullopt;
    return static_cast<int>(n);
}

// The base.

SettingsPanel::SettingsPanel(std::shared_ptr<Controller> controller) : m_controller(std::move(controller)) {}

SettingsPanel::~SettingsPanel() = default;

bool SettingsPanel::isValid(value) { return true; }

void SettingsPanel::save(value) {}

// GeneralPanel and AdvancedPanel override this to reset their flags.
void SettingsPanel::clearErrors() {}

// General.

namespace {

// Named functions, so that the initial values of the hooks and resetHooks share the same defaults.
std::shared_ptr<::I18n::II18nController> applicationI18n() { return ::I18n::getI18nController(); }
std::shared_ptr<Shortcuts::ShortcutsController> applicationShortcuts() { return Shortcuts::getShortcuts(); }

}  // namespace

// The hooks are static, so replacing one affects all general panels. One may also be set empty:
// each use below tests the function first and then the pointer it returns.
std::function<std::shared_ptr<::I18n::II18nController>()> GeneralPanel::i18nController = applicationI18n;
std::function<std::shared_ptr<Shortcuts::ShortcutsController>()> GeneralPanel::shortcutsController =
    applicationShortcuts;

// Puts back the application's own services after a replacement.
void GeneralPanel::resetHooks() {
    i18nController = applicationI18n;
    shortcutsController = applicationShortcuts;
}

// Both fields are checked before the results are combined, so a bad name does not hide a bad
// email. The two flags are refreshed on each call, and the page reads them back through errors.
bool GeneralPanel::isValid(value values) {
    CVN_DCHECK_MAIN_THREAD();
    const bool nameOk = controller()->isValidName(panelTextOf(values, "name"));
    const bool emailOk = controller()->isValidEmail(panelTextOf(values, "email"));
    m_nameError = !nameOk;
    m_emailError = !emailOk;
    return nameOk && emailOk;
}

// Stores only when something differs from the preferences, so an unchanged page causes no write.
// lang is only compared here: the switch itself is made by switchLanguage, but a difference still
// makes the settings be stored.
void GeneralPanel::save(value values) {
    CVN_DCHECK_MAIN_THREAD();
    std::string name = panelTextOf(values, "name");
    std::string email = panelTextOf(values, "email");
    const std::string lang = panelTextOf(values, "lang");
    // Trimmed before the comparison, so spaces added around the old name do not count as a change.
    Validation::trim(name);
    Validation::trim(email);
    m_nameError = false;
    m_emailError = false;
    auto* prefs = controller()->preferences();
    if (prefs) {
        // All three differences are taken before saveName and saveEmail run, so the comparisons do
        // not depend on what those calls do to the preferences.
        const bool nameChanged = name != prefs->general.name;
        const bool emailChanged = email != prefs->general.email;
        const bool langChanged = lang != prefs->general.lang;
        if (nameChanged) controller()->saveName(name);
        if (emailChanged) {
            controller()->saveEmail(email);
            // saveSettings runs at most once per save: here for a changed email, or in the branch
            // below for a changed name or language.
            controller()->saveSettings();
        } else if (nameChanged || langChanged) {
            controller()->saveSettings();
        }
    }
    // Dropped even when there are no preferences, so language reports the active one again and
    // isNewLanguage turns false.
    m_chosenLanguage.clear();
}

void GeneralPanel::clearErrors() {
    CVN_DCHECK_MAIN_THREAD();
    m_nameError = false;
    m_emailError = false;
}

// Applies the language picked with selectLanguage and does nothing if none is pending. The choice
// stays pending here; save clears it, and so does picking the active language.
void GeneralPanel::switchLanguage() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_chosenLanguage.empty()) return;
    if (auto i18n = GeneralPanel::i18nController ? GeneralPanel::i18nController() : nullptr)
        i18n->setLanguage(m_chosenLanguage, true);
    // A missing language service skips the switch, but the settings are stored all the same.
    controller()->saveSettings();
}

void GeneralPanel::selectLanguage(std::string code) {
    CVN_DCHECK_MAIN_THREAD();
    auto i18n = GeneralPanel::i18nController ? GeneralPanel::i18nController() : nullptr;
    const std::string current = i18n ? i18n->getLang() : std::string();
    // Picking the active language cancels the choice: with "en" active, "fr" becomes pending and a
    // later "en" clears it again.
    if (code != current)
        m_chosenLanguage = std::move(code);
    else
        m_chosenLanguage.clear();
}

void GeneralPanel::setShortcutsEnabled(bool enabled) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto s = GeneralPanel::shortcutsController ? GeneralPanel::shortcutsController() : nullptr)
        s->setShortcutsEnabled(enabled);
}

// Gives the key's label, or an empty string if there is no shortcuts service or no shortcut for
// the id.
std::string GeneralPanel::getShortcutKeyLabel(unsigned int id) {
    CVN_DCHECK_MAIN_THREAD();
    auto s = GeneralPanel::shortcutsController ? GeneralPanel::shortcutsController() : nullptr;
    if (!s) return {};
    auto shortcut = s->getShortcut(static_cast<Shortcuts::ID>(id));
    return shortcut ? shortcut->getKey().toString(true) : std::string();
}

// Tries to bind the key and returns a map of result and keyLabel. result is one of the texts in
// kShortcutResults, or undefined if the service is missing or its answer lies outside the table;
// without the service keyLabel is empty.
value GeneralPanel::assignShortcutKey(unsigned int id, unsigned int keyCode, unsigned int modifiers, bool force) {
    CVN_DCHECK_MAIN_THREAD();
    value m = value::make_map();
    auto s = GeneralPanel::shortcutsController ? GeneralPanel::shortcutsController() : nullptr;
    if (!s) {
        m.set_item("result", value());
        m.set_item("keyLabel", value(std::string()));
        return m;
    }
    Shortcuts::Key key;
    key.keyCode = keyCode;
    key.modifiers = modifiers;
    // Script supplies only the two numbers, so the key has to be marked as valid by hand.
    key.valid = true;
    const auto [result, label] = s->assignShortcutKey(static_cast<Shortcuts::ID>(id), key, force);
    const auto index = static_cast<int>(result);
    // The bound 5 is the length of kShortcutResults and must change with it: index 2 gives
    // "not_supported", index 5 undefined.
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
    return prefs ? prefs->general.name : std::string();
}

std::string GeneralPanel::get_Email() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    return prefs ? prefs->general.email : std::string();
}

// Reports the flags left by the last isValid; save and clearErrors set both to false.
value GeneralPanel::get_Errors() {
    CVN_DCHECK_MAIN_THREAD();
    value m = value::make_map();
    m.set_item("name", value(m_nameError));
    m.set_item("email", value(m_emailError));
    return m;
}

value GeneralPanel::get_Languages() {
    CVN_DCHECK_MAIN_THREAD();
    value list = value::make_array();
    // The list comes from a static function of the language controller class, so it is available
    // even when the i18nController hook gives nothing.
    for (const auto& code : ::I18n::II18nController::getSupportedLangs()) list.append(value(code));
    return list;
}

// A pending choice hides the active language, so the page shows what the user picked before it is
// applied.
std::string GeneralPanel::get_Language() {
    CVN_DCHECK_MAIN_THREAD();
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
    // The definition is built on the first call and shared by all instances. Pages look members up
    // by the quoted names, so a rename here must be made in the pages too.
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

// Profile.

bool ProfilePanel::isValid(value) { return true; }

// Ignores the values: changes made through methods such as updateAudioAttribute have already gone
// to the controller.
void ProfilePanel::save(value) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->saveSettings();
}

void ProfilePanel::showPin() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->showPin();
}

void ProfilePanel::hidePin() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->hidePin();
}

void ProfilePanel::togglePin() {
    CVN_DCHECK_MAIN_THREAD();
    // The controller's state decides, so the toggle stays right after direct calls to showPin or
    // hidePin.
    if (controller()->getState().pinVisible)
        controller()->hidePin();
    else
        controller()->showPin();
}

// Fills either the brand or the login and password, never both, and hands them to the controller;
// persist is set in both cases.
void ProfilePanel::login(value values) {
    CVN_DCHECK_MAIN_THREAD();
    HostCredentials credentials;
    credentials.persist = true;
    const value brand = values.get_item("sso_brand");
    // Null counts as present, and so does a number. Only text is converted; for other kinds the
    // brand keeps its value-initialised content.
    if (!brand.is_undefined()) {
        SSOBrand b{};
        if (brand.is_string()) sciter::getter(brand, &b);
        credentials.sso_brand = b;
    } else {
        credentials.login = panelTextOf(values, "login");
        credentials.password = panelTextOf(values, "password");
        credentials.trim();
    }
    controller()->login(credentials);
}

void ProfilePanel::logout() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->logout();
}

void ProfilePanel::showSupportBadge(bool show) {
    CVN_DCHECK_MAIN_THREAD();
    // The attribute names the suppression, so true is sent as "off" and false as "on".
    controller()->updateCustomizationAttribute("suppress_heart_badge", show ? "off" : "on");
}

void ProfilePanel::forgotPassword() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->forgotPassword();
}

// Inside this body value is the string parameter, which hides the script type of that name.
void ProfilePanel::updateAudioAttribute(std::string key, std::string value) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->updateAudioAttribute(key, value);
}

// Builds a new map on each read: the meeting URL as id, the toll number if one is found, the
// access code and the PIN. pinVisible is a separate property and does not affect what the map
// holds.
value ProfilePanel::get_Meeting() {
    CVN_DCHECK_MAIN_THREAD();
    auto s = subscriptionOf(*controller());
    if (!s) return value();
    value m = value::make_map();
    m.set_item("id", value(s->meeting_url));
    // s stays in scope until the map is built, which keeps the record behind number alive.
    if (const auto* number = chosenTollNumber(*s)) m.set_item("number", numberMap(*number));
    m.set_item("access_code", value(s->access_code));
    m.set_item("pin", value(s->subscriber_pin));
    return m;
}

bool ProfilePanel::get_PinVisible() {
    CVN_DCHECK_MAIN_THREAD();
    return controller()->getState().pinVisible;
}

bool ProfilePanel::get_SupportBadgeVisible() {
    CVN_DCHECK_MAIN_THREAD();
    // A null subscription is passed on as it is; the query decides what to answer.
    return SubscriptionQuery::isSupportBadgeVisible(subscriptionOf(*controller()));
}

bool ProfilePanel::get_HasPWYC() {
    CVN_DCHECK_MAIN_THREAD();
    return SubscriptionQuery::hasPWYC(subscriptionOf(*controller()));
}

std::string ProfilePanel::get_WallURL() {
    CVN_DCHECK_MAIN_THREAD();
    return wallURLOf(*controller());
}

std::string ProfilePanel::get_PwycURL() {
    CVN_DCHECK_MAIN_THREAD();
    return controller()->pwycURL();
}

std::string ProfilePanel::get_InternationalNumbersURL() {
    CVN_DCHECK_MAIN_THREAD();
    auto s = subscriptionOf(*controller());
    // Made from the meeting URL, hence empty without a subscription.
    return s ? controller()->internationalNumbersURL(s->meeting_url) : std::string();
}

std::string ProfilePanel::get_Invite() {
    CVN_DCHECK_MAIN_THREAD();
    auto account = controller()->account();
    // Two things can be missing, the account and its invitation; either gives an empty string.
    const auto* invite = account ? account->getInvitation() : nullptr;
    return invite ? invite->email_template : std::string();
}

std::string ProfilePanel::get_InviteShowInternationalNumbers() {
    CVN_DCHECK_MAIN_THREAD();
    auto s = subscriptionOf(*controller());
    return s ? s->audio_attrs.invite_show_international_numbers : std::string();
}

som_passport_t* ProfilePanel::asset_get_passport() const {
    using sciter::om::method;
    using sciter::om::ro_property;
    // clearErrors is published from the base class, where it does nothing, since this panel has no
    // error flags.
    static sciter::om::passport_def def(
        "ProfilePanel",
        {method<&ProfilePanel::save>("save"), method<&ProfilePanel::isValid>("isValid"),
         method<&ProfilePanel::showPin>("showPin"), method<&ProfilePanel::hidePin>("hidePin"),
         method<&ProfilePanel::togglePin>("togglePin"), method<&ProfilePanel::login>("login"),
         method<&ProfilePanel::logout>("logout"), method<&ProfilePanel::showSupportBadge>("showSupportBadge"),
         method<&ProfilePanel::forgotPassword>("forgotPassword"),
         method<&ProfilePanel::updateAudioAttribute>("updateAudioAttribute"),
         method<&SettingsPanel::clearErrors>("clearErrors")},
        {ro_property<&ProfilePanel::get_Meeting>("meeting"), ro_property<&ProfilePanel::get_PinVisible>("pinVisible"),
         ro_property<&ProfilePanel::get_SupportBadgeVisible>("supportBadgeVisible"),
         ro_property<&ProfilePanel::get_HasPWYC>("hasPWYC"), ro_property<&ProfilePanel::get_WallURL>("wallURL"),
         ro_property<&ProfilePanel::get_PwycURL>("pwycURL"),
         ro_property<&ProfilePanel::get_InternationalNumbersURL>("internationalNumbersURL"),
         ro_property<&ProfilePanel::get_Invite>("invite"),
         ro_property<&ProfilePanel::get_InviteShowInternationalNumbers>("invite_show_international_numbers")});
    return def.get();
}

// Audio.

bool AudioPanel::isValid(value) { return true; }

// Stores whatever the controller holds; the page's values are not read.
void AudioPanel::save(value) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->saveSettings();
}

som_passport_t* AudioPanel::asset_get_passport() const {
    using sciter::om::method;
    // No properties are published, so a page gets no audio settings from this object.
    static sciter::om::passport_def def("AudioPanel",
                                        {method<&AudioPanel::save>("save"), method<&AudioPanel::isValid>("isValid"),
                                         method<&SettingsPanel::clearErrors>("clearErrors")},
                                        {});
    return def.get();
}

// Meeting settings.

#define CVN_AUDIO_ATTR_GETTER(getter, field)             \
    std::string MeetingSettingsPanel::getter() {         \
        CVN_DCHECK_MAIN_THREAD();                        \
        auto s = subscriptionOf(*controller());          \
        return s ? s->audio_attrs.field : std::string(); \
    }

// Each line defines one getter that returns a field of audio_attrs as text, or an empty string
// without a subscription. The getter name and the field can differ: get_Conference_SS reads
// conference_ss_policy. The passport below publishes them under the field names, so a new option
// needs a declaration in the class, a line here and an entry there.
CVN_AUDIO_ATTR_GETTER(get_Entry_and_exit_tone, entry_and_exit_tone)
CVN_AUDIO_ATTR_GETTER(get_Announce_caller_count, announce_caller_count)
CVN_AUDIO_ATTR_GETTER(get_Ask_job_code, ask_job_code)
CVN_AUDIO_ATTR_GETTER(get_Wait_for_host, wait_for_host)
CVN_AUDIO_ATTR_GETTER(get_Conference_lobby, conference_lobby)
CVN_AUDIO_ATTR_GETTER(get_Continue_without_host, continue_without_host)
CVN_AUDIO_ATTR_GETTER(get_Conference_recording, conference_recording)
CVN_AUDIO_ATTR_GETTER(get_Display_al, display_al)
CVN_AUDIO_ATTR_GETTER(get_Chat, chat)
CVN_AUDIO_ATTR_GETTER(get_Conference_SS, conference_ss_policy)
CVN_AUDIO_ATTR_GETTER(get_Conference_video_policy, conference_video_policy)
CVN_AUDIO_ATTR_GETTER(get_Conference_chat_message_host, conference_chat_message_host)
CVN_AUDIO_ATTR_GETTER(get_Conference_chat_message_public, conference_chat_message_public)
CVN_AUDIO_ATTR_GETTER(get_Conference_chat_message_private, conference_chat_message_private)

#undef CVN_AUDIO_ATTR_GETTER

bool MeetingSettingsPanel::isValid(value) { return true; }

// Nothing is left to store: both update methods below pass each change to the controller at once.
void MeetingSettingsPanel::save(value) {}

void MeetingSettingsPanel::updateAudioAttribute(std::string key, std::string value) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->updateAudioAttribute(key, value);
}

// The three flags are sent together, so a page that changes one must pass the other two as they
// are.
void MeetingSettingsPanel::updateChatPolicyAttribute(bool publicChat, bool messageHosts, bool messageParticipants) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->updateChatPolicyAttribute(publicChat, messageHosts, messageParticipants);
}

bool MeetingSettingsPanel::has_Teammates() {
    CVN_DCHECK_MAIN_THREAD();
    auto s = subscriptionOf(*controller());
    // managed is the whole test; no list of teammates is looked at.
    return s && s->managed;
}

bool MeetingSettingsPanel::get_abilityToChange() {
    CVN_DCHECK_MAIN_THREAD();
    auto s = subscriptionOf(*controller());
    // The order guards the reads: s is tested first, and change counts only for a managed
    // subscription. No subscription or an unmanaged one gives true; a managed one with change off
    // gives false.
    return !s || !s->managed || s->managed_settings.audio_settings.change;
}

som_passport_t* MeetingSettingsPanel::asset_get_passport() const {
    using P = MeetingSettingsPanel;
    using sciter::om::method;
    using sciter::om::ro_property;
    // Property names here follow the subscription's fields, apart from has_teammates and
    // abilityToChange, and must match what the page asks for.
    static sciter::om::passport_def def(
        "MeetingSettingsPanel",
        {method<&P::save>("save"), method<&P::isValid>("isValid"), method<&SettingsPanel::clearErrors>("clearErrors"),
         method<&P::updateAudioAttribute>("updateAudioAttribute"),
         method<&P::updateChatPolicyAttribute>("updateChatPolicyAttribute")},
        {ro_property<&P::get_Entry_and_exit_tone>("entry_and_exit_tone"),
         ro_property<&P::get_Announce_caller_count>("announce_caller_count"),
         ro_property<&P::get_Ask_job_code>("ask_job_code"), ro_property<&P::get_Wait_for_host>("wait_for_host"),
         ro_property<&P::get_Conference_lobby>("conference_lobby"),
         ro_property<&P::get_Continue_without_host>("continue_without_host"),
         ro_property<&P::get_Conference_recording>("conference_recording"),
         ro_property<&P::get_Display_al>("display_al"), ro_property<&P::get_Chat>("chat"),
         ro_property<&P::get_Conference_SS>("conference_ss_policy"),
         ro_property<&P::get_Conference_video_policy>("conference_video_policy"),
         ro_property<&P::get_Conference_chat_message_host>("conference_chat_message_host"),
         ro_property<&P::get_Conference_chat_message_public>("conference_chat_message_public"),
         ro_property<&P::get_Conference_chat_message_private>("conference_chat_message_private"),
         ro_property<&P::has_Teammates>("has_teammates"), ro_property<&P::get_abilityToChange>("abilityToChange")});
    return def.get();
}

// Security.

bool SecurityPanel::isValid(value) { return true; }

// Ends editing, tells the page, then sends the scopes chosen through protectResource and
// unprotectResource. The password is not sent from here; updateResourcePassword does that.
void SecurityPanel::save(value) {
    CVN_DCHECK_MAIN_THREAD();
    m_codeEditing = false;
    m_passwordError = false;
    // The flags are reset before the event, because the page may read codeEditing and errors as
    // soon as it arrives.
    controller()->sendPanelChangeEvent();
    controller()->updateResourcePasswordScope();
}

// Passes the code on at once, without waiting for save. The answer sets the error flag both ways,
// so a good code also clears an old error.
void SecurityPanel::updateResourcePassword(std::string code) {
    CVN_DCHECK_MAIN_THREAD();
    const bool accepted = controller()->updateResourcePassword(code);
    m_passwordError = !accepted;
    // Editing ends only on success; a refused code leaves the field open beside the error.
    if (accepted) m_codeEditing = false;
    controller()->sendPanelChangeEvent();
}

void SecurityPanel::setCodeEditingMode(bool editing) {
    CVN_DCHECK_MAIN_THREAD();
    m_codeEditing = editing;
    m_passwordError = false;
    controller()->sendPanelChangeEvent();
}

// Forwards the scope and returns the controller's answer; the panel keeps no list of its own, and
// the page reads the outcome in resourcePasswordScope.
bool SecurityPanel::protectResource(std::string scope) {
    CVN_DCHECK_MAIN_THREAD();
    return controller()->protectResource(scope);
}

bool SecurityPanel::unprotectResource(std::string scope) {
    CVN_DCHECK_MAIN_THREAD();
    return controller()->unprotectResource(scope);
}

std::string SecurityPanel::get_WallURL() {
    CVN_DCHECK_MAIN_THREAD();
    return wallURLOf(*controller());
}

bool SecurityPanel::get_CodeEditing() {
    CVN_DCHECK_MAIN_THREAD();
    return m_codeEditing;
}

std::string SecurityPanel::get_ResourcePassword() {
    CVN_DCHECK_MAIN_THREAD();
    // The optional is flattened: a password that is not set and one that is empty both read as
    // empty text.
    return controller()->getState().security.resource_password.value_or(std::string());
}

value SecurityPanel::get_ResourcePasswordScope() {
    CVN_DCHECK_MAIN_THREAD();
    value m = value::make_map();
    // Walks a fixed list, so the map has the same five keys on each read, each true or false. A
    // new scope must be added here before the page can see it in this map.
    for (const char* scope :
         {Controller::MEETING_SCOPE, Controller::MEETING_WALL_SCOPE, Controller::MEETING_RESOURCES_SCOPE,
          Controller::MEETING_SCHEDULE_SCOPE, Controller::RADIO_SCOPE})
        m.set_item(scope, value(controller()->hasProtectedResource(scope)));
    return m;
}

value SecurityPanel::get_Errors() {
    CVN_DCHECK_MAIN_THREAD();
    value m = value::make_map();
    m.set_item("password", value(m_passwordError));
    return m;
}

som_passport_t* SecurityPanel::asset_get_passport() const {
    using P = SecurityPanel;
    using sciter::om::method;
    using sciter::om::ro_property;
    static sciter::om::passport_def def(
        "SecurityPanel",
        {method<&P::save>("save"), method<&P::isValid>("isValid"),
         method<&P::updateResourcePassword>("updateResourcePassword"),
         method<&P::setCodeEditingMode>("setCodeEditingMode"), method<&P::protectResource>("protectResource"),
         method<&P::unprotectResource>("unprotectResource"), method<&SettingsPanel::clearErrors>("clearErrors")},
        {ro_property<&P::get_WallURL>("wallURL"), ro_property<&P::get_CodeEditing>("codeEditing"),
         ro_property<&P::get_ResourcePassword>("resourcePassword"),
         ro_property<&P::get_ResourcePasswordScope>("resourcePasswordScope"), ro_property<&P::get_Errors>("errors")});
    return def.get();
}

// Advanced.

AdvancedPanel::AdvancedPanel(std::shared_ptr<Controller> controller) : SettingsPanel(std::move(controller)) {
    // The parameter was moved into the base and hides the accessor, hence this->. Both choices
    // start from the stored settings and then live in the panel until save, so the page can change
    // them without touching the preferences. Without preferences they keep their initial values.
    if (auto* prefs = this->controller()->preferences()) {
        m_proxyType = prefs->connection.proxy_type;
        m_captureMethod = prefs->screen_sharing.capture_method;
    }
}

// Checks host and port only for a manual proxy; for other types both flags are cleared and the
// result is true. The type comes from setProxyType, not from the values map.
bool AdvancedPanel::isValid(value values) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string host = panelTextOf(values, "host");
    const auto port = proxyPortOf(panelTextOf(values, "port"));
    const bool manual = m_proxyType == Application::Preferences::Connection::EProxyTypeManual;
    m_hostError = manual && host.empty();
    // An unreadable port and one outside 1 to 65535 are both errors: "abc" and "70000" fail,
    // "8080" passes. The test for a value comes first, since *port must not be read without one.
    m_portError = manual && (!port || *port < 1 || *port > 65535);
    controller()->sendPanelChangeEvent();
    return !m_hostError && !m_portError;
}

void AdvancedPanel::save(value values) {
    CVN_DCHECK_MAIN_THREAD();
    const std::string host = panelTextOf(values, "host");
    // An unreadable port is passed on as 0; save does no checking of its own, so the page has to
    // call isValid first.
    const int port = proxyPortOf(panelTextOf(values, "port")).value_or(0);
    // Both updates reach the controller before saveSettings, so one store covers the proxy and the
    // capture method.
    controller()->updateProxySettings(m_proxyType, host, port);
    controller()->updateScreenCaptureSettings(m_captureMethod);
    controller()->saveSettings();
}

// Sends no event, unlike setProxyType, so the page that calls it must read errors again itself.
void AdvancedPanel::clearErrors() {
    CVN_DCHECK_MAIN_THREAD();
    m_hostError = false;
    m_portError = false;
}

void AdvancedPanel::setProxyType(int type) {
    CVN_DCHECK_MAIN_THREAD();
    m_proxyType = type;
    // An error found under the former type says nothing about the new one, so both are dropped
    // until the next isValid.
    m_hostError = false;
    m_portError = false;
    controller()->sendPanelChangeEvent();
}

void AdvancedPanel::setCaptureMethod(std::string method) {
    CVN_DCHECK_MAIN_THREAD();
    // Only remembered here; save passes it on.
    m_captureMethod = std::move(method);
    controller()->sendPanelChangeEvent();
}

int AdvancedPanel::get_ProxyType() {
    CVN_DCHECK_MAIN_THREAD();
    // The unsaved choice, whereas host and port below come from the stored preferences.
    return m_proxyType;
}

std::string AdvancedPanel::get_ProxyHost() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    return prefs ? prefs->connection.host : std::string();
}

int AdvancedPanel::get_ProxyPort() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    return prefs ? prefs->connection.port : 0;
}

std::string AdvancedPanel::get_CaptureMethod() {
    CVN_DCHECK_MAIN_THREAD();
    return m_captureMethod;
}

value AdvancedPanel::get_Errors() {
    CVN_DCHECK_MAIN_THREAD();
    value m = value::make_map();
    m.set_item("host", value(m_hostError));
    m.set_item("port", value(m_portError));
    return m;
}

som_passport_t* AdvancedPanel::asset_get_passport() const {
    using P = AdvancedPanel;
    using sciter::om::method;
    using sciter::om::ro_property;
    static sciter::om::passport_def def(
        "AdvancedPanel",
        {method<&P::save>("save"), method<&P::isValid>("isValid"), method<&P::setProxyType>("setProxyType"),
         method<&P::setCaptureMethod>("setCaptureMethod"), method<&P::clearErrors>("clearErrors")},
        {ro_property<&P::get_ProxyType>("proxyType"), ro_property<&P::get_ProxyHost>("proxyHost"),
         ro_property<&P::get_ProxyPort>("proxyPort"), ro_property<&P::get_CaptureMethod>("captureMethod"),
         ro_property<&P::get_Errors>("errors")});
    return def.get();
}

// Messages.

bool MessagesPanel::isValid(value) { return true; }

// Changes reach the controller through updateMessagesAttribute; this only has them stored.
void MessagesPanel::save(value) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->saveSettings();
}

// The four options are sent as one set; a caller must supply the current value of those it does
// not change.
void MessagesPanel::updateMessagesAttribute(std::string mode, bool muteInMeeting, bool showAvatars,
                                            bool showLinkPreviews) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->updateMessagesAttributes(mode, muteInMeeting, showAvatars, showLinkPreviews);
}

bool MessagesPanel::get_InMeetingAudioNotification() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    // True means that the sounds are off during a conference: the flag is handed over in the sense
    // of the stored field.
    return prefs && prefs->presence.settings.disable_in_conference_audio_notifications;
}

std::string MessagesPanel::get_ChatNotification() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    return prefs ? prefs->presence.settings.chat_notifications : std::string();
}

bool MessagesPanel::get_LinkPreviewShown() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    // The null test comes first, so missing preferences read as false, the same as previews
    // switched off.
    return prefs && prefs->presence.settings.show_link_previews;
}

bool MessagesPanel::get_UserAvatarsShown() {
    CVN_DCHECK_MAIN_THREAD();
    auto* prefs = controller()->preferences();
    return prefs && prefs->presence.settings.show_avatars;
}

som_passport_t* MessagesPanel::asset_get_passport() const {
    using P = MessagesPanel;
    using sciter::om::method;
    using sciter::om::ro_property;
    static sciter::om::passport_def def("MessagesPanel",
                                        {method<&P::save>("save"), method<&P::isValid>("isValid"),
                                         method<&P::updateMessagesAttribute>("updateMessagesAttribute")},
                                        {ro_property<&P::get_InMeetingAudioNotification>("inMeetingAudioNotification"),
                                         ro_property<&P::get_ChatNotification>("chatNotification"),
                                         ro_property<&P::get_LinkPreviewShown>("linkPreviewShown"),
                                         ro_property<&P::get_UserAvatarsShown>("userAvatarsShown")});
    return def.get();
}

// Both pointers are shared, so the controller and the callbacks live at least as long as the
// panel. source may be null.
PhonePanel::PhonePanel(std::shared_ptr<::Settings::SettingsController> controller,
                       std::shared_ptr<const PhonePanelSource> source)
    : SettingsPanel(std::move(controller)), m_source(std::move(source)) {}

bool PhonePanel::isValid(value) { return true; }

void PhonePanel::save(value) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->saveSettings();
}

void PhonePanel::copyNumberToClipboard() {
    CVN_DCHECK_MAIN_THREAD();
    // The number is read at the moment of copying. An empty std::function would throw when called,
    // hence the second test.
    if (m_source && m_source->copyToClipboard) m_source->copyToClipboard(get_PhoneNumber());
}

void PhonePanel::enableRinging(bool enabled) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_source && m_source->enableRinging) m_source->enableRinging(enabled);
}

void PhonePanel::upgradePhone() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_source && m_source->upgradePhone) m_source->upgradePhone();
}

// Returns nothing to the page; the lists are read through countryList once the source has them.
void PhonePanel::loadCountryList() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_source && m_source->loadCountryList) m_source->loadCountryList();
}

std::string PhonePanel::get_PhoneNumber() {
    CVN_DCHECK_MAIN_THREAD();
    // Three things can be missing: the source, its phone function, or the phone that function
    // returns. In all three cases phone is null.
    auto* phone = m_source && m_source->phone ? m_source->phone() : nullptr;
    return phone ? phone->getState().number : std::string();
}

uint32_t PhonePanel::get_Level() {
    CVN_DCHECK_MAIN_THREAD();
    auto* phone = m_source && m_source->phone ? m_source->phone() : nullptr;
    // Without a phone the level reads 0, which the page cannot tell from a real 0.
    return phone ? phone->getState().level : 0;
}

std::string PhonePanel::get_Rate() {
    CVN_DCHECK_MAIN_THREAD();
    auto* phone = m_source && m_source->phone ? m_source->phone() : nullptr;
    return phone ? phone->getState().rate : std::string();
}

bool PhonePanel::get_RingingEnabled() {
    CVN_DCHECK_MAIN_THREAD();
    // The source is asked at each read; the answer is false if it cannot be asked.
    return m_source && m_source->ringingEnabled && m_source->ringingEnabled();
}

std::string PhonePanel::get_SettingURL() {
    CVN_DCHECK_MAIN_THREAD();
    return m_source && m_source->settingURL ? m_source->settingURL() : std::string();
}

std::string PhonePanel::get_UserPolicyURL() {
    CVN_DCHECK_MAIN_THREAD();
    const auto& base = controller()->webSiteBase();
    // An empty base would leave only a path, so no link is given then.
    return base.empty() ? std::string() : base + "/phone/acceptableuse";
}

std::string PhonePanel::get_TermsOfServiceURL() {
    CVN_DCHECK_MAIN_THREAD();
    return m_source && m_source->termsOfServiceURL ? m_source->termsOfServiceURL() : std::string();
}

namespace {

// Maps each entry to a country map of id, name and code, beside the entry's type. Order and
// duplicates are kept.
value phonePanelCountries(const std::vector<web::SoftphoneCountry>& list) {
    value out = value::make_array();
    for (const auto& entry : list) {
        value country = value::make_map();
        country.set_item("id", value(entry.country.id));
        country.set_item("name", value(entry.country.name));
        country.set_item("code", value(entry.country.code));
        value item = value::make_map();
        item.set_item("country", country);
        item.set_item("type", value(entry.type));
        out.append(item);
    }
    return out;
}

}  // namespace

value PhonePanel::get_CountryList() {
    CVN_DCHECK_MAIN_THREAD();
    const auto lists = m_source && m_source->countryList ? m_source->countryList() : nullptr;
    // Not loaded reads as undefined; loaded but empty lists give a map with empty arrays, so the
    // page can tell the two apart.
    if (!lists) return value();
    value m = value::make_map();
    m.set_item("domestic", phonePanelCountries(lists->domestic));
    m.set_item("international", phonePanelCountries(lists->international));
    return m;
}

som_passport_t* PhonePanel::asset_get_passport() const {
    using P = PhonePanel;
    using sciter::om::method;
    using sciter::om::ro_property;
    static sciter::om::passport_def def(
        "PhonePanel",
        {method<&P::save>("save"), method<&P::isValid>("isValid"),
         method<&P::copyNumberToClipboard>("copyNumberToClipboard"), method<&P::enableRinging>("enableRinging"),
         method<&P::upgradePhone>("upgradePhone"), method<&P::loadCountryList>("loadCountryList"),
         method<&SettingsPanel::clearErrors>("clearErrors")},
        {ro_property<&P::get_PhoneNumber>("phoneNumber"), ro_property<&P::get_Level>("level"),
         ro_property<&P::get_Rate>("rate"), ro_property<&P::get_RingingEnabled>("ringingEnabled"),
         ro_property<&P::get_SettingURL>("settingURL"), ro_property<&P::get_UserPolicyURL>("userPolicyURL"),
         ro_property<&P::get_TermsOfServiceURL>("termsOfServiceURL"), ro_property<&P::get_CountryList>("countryList")});
    return def.get();
}

#ifndef CVN_APP_NAME_LONG
// A fallback used only if the build does not define the name itself.
#define CVN_APP_NAME_LONG "Corvana"
#endif

// Turns a fraction into a whole percentage from 0 to 100, cutting off the rest: 0.5 gives 50 and
// 0.999 gives 99, so 100 appears only at 1 or above.
int progressPercent(double fraction) {
    // The negated test sends NaN here too, since every ordered comparison with it is false; it
    // must not reach the cast to int below. Zero and negative fractions also give 0.
    if (!(fraction > 0)) return 0;
    if (fraction >= 1) return 100;
    return static_cast<int>(fraction * 100);
}

// Takes functions rather than values, so the updater and the version are looked up at each read
// and either may be missing.
UpdatesPanel::UpdatesPanel(std::shared_ptr<::Settings::SettingsController> controller, Updater updater,
                           std::function<std::string()> appVersion)
    : SettingsPanel(std::move(controller)), m_updater(std::move(updater)), m_appVersion(std::move(appVersion)) {}

bool UpdatesPanel::isValid(value) { return true; }

// Nothing on this tab waits to be stored.
void UpdatesPanel::save(value) {}

void UpdatesPanel::checkUpdates() {
    CVN_DCHECK_MAIN_THREAD();
    // Does nothing without an updater. The call returns nothing to the page, which follows the
    // check through checkingUpdates and hasUpdate.
    if (const auto u = m_updater ? m_updater() : nullptr) u->checkUpdates("check_update");
}

void UpdatesPanel::update() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto u = m_updater ? m_updater() : nullptr) u->update({}, boost::none);
}

std::string UpdatesPanel::get_ChangelogContent() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u ? u->changelog->content : std::string();
}

std::string UpdatesPanel::get_PreviousChangelogContent() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    // Uses contentFromVersion with the version in the update configuration;
    // get_NewAppChangelogContent passes the same arguments to contentForVersion, so take care not
    // to mix the two up.
    return u ? u->changelog->contentFromVersion(u->webConfig->config.package.version, false) : std::string();
}

// A compile-time constant that touches no shared state, so there is no thread check.
std::string UpdatesPanel::get_AppFullName() { return CVN_APP_NAME_LONG; }

std::string UpdatesPanel::get_AppVersion() {
    CVN_DCHECK_MAIN_THREAD();
    return m_appVersion ? m_appVersion() : std::string();
}

std::string UpdatesPanel::get_NewAppVersion() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u ? u->webConfig->config.package.version : std::string();
}

std::string UpdatesPanel::get_NewAppChangelogContent() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u ? u->changelog->contentForVersion(u->webConfig->config.package.version, false) : std::string();
}

bool UpdatesPanel::get_CheckingUpdates() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u && u->webConfig->loading;
}

bool UpdatesPanel::get_HasUpdate() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    if (!u) return false;
    // Two action texts count as an update; any other, an empty one included, gives false. The
    // comparison is exact.
    const std::string& action = u->webConfig->config.action;
    return action == "update_available" || action == "update";
}

bool UpdatesPanel::get_InstallerLoading() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u && u->installer->loading;
}

bool UpdatesPanel::get_InstallerLaunching() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    // launched is included, so the property does not fall back to false when the installer goes
    // from launching to launched.
    return u && (u->launching || u->installer->launching || u->installer->launched);
}

int UpdatesPanel::get_InstallerLoadingProgress() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    // Without an updater the progress reads 0, like a download that has not begun.
    return u ? progressPercent(u->installer->progress) : 0;
}

bool UpdatesPanel::get_AddonInstallerLoading() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u && u->addonInstaller->loading;
}

bool UpdatesPanel::get_AddonInstallerLaunching() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    // Only the add-on installer's own launching flag counts here, while the main installer's
    // property also takes in the updater's flag and launched.
    return u && u->addonInstaller->launching;
}

int UpdatesPanel::get_AddonInstallerLoadingProgress() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u ? progressPercent(u->addonInstaller->progress) : 0;
}

som_passport_t* UpdatesPanel::asset_get_passport() const {
    using P = UpdatesPanel;
    using sciter::om::method;
    using sciter::om::ro_property;
    // clearErrors resolves through P to the inherited version, which does nothing.
    static sciter::om::passport_def def(
        "UpdatesPanel",
        {method<&P::save>("save"), method<&P::isValid>("isValid"), method<&P::checkUpdates>("checkUpdates"),
         method<&P::update>("update"), method<&P::clearErrors>("clearErrors")},
        {ro_property<&P::get_ChangelogContent>("changelogContent"),
         ro_property<&P::get_PreviousChangelogContent>("previousChangelogContent"),
         ro_property<&P::get_AppFullName>("appFullName"), ro_property<&P::get_AppVersion>("appVersion"),
         ro_property<&P::get_NewAppVersion>("newAppVersion"),
         ro_property<&P::get_NewAppChangelogContent>("newAppChangelogContent"),
         ro_property<&P::get_CheckingUpdates>("checkingUpdates"), ro_property<&P::get_HasUpdate>("hasUpdate"),
         ro_property<&P::get_InstallerLoading>("installerLoading"),
         ro_property<&P::get_InstallerLaunching>("installerLaunching"),
         ro_property<&P::get_InstallerLoadingProgress>("installerLoadingProgress"),
         ro_property<&P::get_AddonInstallerLoading>("addonInstallerLoading"),
         ro_property<&P::get_AddonInstallerLaunching>("addonInstallerLaunching"),
         ro_property<&P::get_AddonInstallerLoadingProgress>("addonInstallerLoadingProgress")});
    return def.get();
}

// Video.

namespace {

// One text for all the places that report missing video devices.
constexpr const char* kNoDevices = "No valid video devices controller";

}  // namespace

// Copied into the panel when Settings creates it, so it must be filled before then; later changes
// do not reach an existing panel.
VideoPanel::Sources VideoPanel::programSources;

VideoPanel::VideoPanel(std::shared_ptr<::Settings::SettingsController> controller, Sources sources)
    : SettingsPanel(std::move(controller)), m_sources(std::move(sources)) {
    CVN_DCHECK_MAIN_THREAD();
    // The devices controller is fetched once and kept, unlike the background, streams and meeting
    // state, which are asked for in panelShown.
    m_devices = m_sources.devices ? m_sources.devices() : nullptr;
    if (!m_devices) {
        LOGS(Log::FLT, kNoDevices);
        // The panel still exists without devices: later calls test m_devices before using it, and
        // m_startFailed is left unconnected.
        return;
    }
    // The handler captures this, so the connection must end before the panel does; the destructor
    // sees to that.
    m_startFailed = m_devices->startFailed.connect(
        [this](Video::VideoDevicesController::StartFailedReason reason) { onCaptureStartFailed(reason); });
}

VideoPanel::~VideoPanel() {
    CVN_DCHECK_MAIN_THREAD();
    // Disconnected first, so a failure signal cannot call into the panel while it is being torn
    // down.
    m_startFailed.disconnect();
    // Gives back the request only if this panel holds one, so no stop is sent without a start of
    // its own.
    if (m_devices && m_capturing) m_devices->stopCapture();
}

bool VideoPanel::isValid(value) { return true; }

void VideoPanel::save(value) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->saveSettings();
}

// Sends no event; callers that need one send it after all their changes.
void VideoPanel::clearCaptureErrors() {
    m_captureUnknown = false;
    m_captureAlreadyUsed = false;
}

// Takes the panel's one request unless it holds it already; a refused start is tried again on the next call.
void VideoPanel::ensureCapture() {
    // m_devices must not be null here; the callers check it. With a request already held nothing
    // happens, which keeps repeated calls from stacking up starts that a single stop would not
    // match.
    if (!m_capturing) m_capturing = m_devices->startCapture();
}

// Starts or stops what the preview needs as the tab appears or goes: capture and background first,
// then the self-view stream when no meeting has it. The page must also call it on hiding, or the
// capture request is held until the panel is destroyed.
void VideoPanel::panelShown(bool shown) {
    CVN_DCHECK_MAIN_THREAD();
    // Set before the capture starts, because onCaptureStartFailed ignores failures while the tab
    // counts as hidden.
    m_shown = shown;
    clearCaptureErrors();
    const auto background = m_sources.background ? m_sources.background() : nullptr;
    if (shown) {
        if (!m_devices) {
            LOGS(Log::FLT, kNoDevices);
        } else {
            m_devices->checkPermissions();
            ensureCapture();
            if (background) background->UIUseVirtualBackground();
        }
    } else {
        if (m_devices && m_capturing) {
            m_devices->stopCapture();
            // Cleared so that the next showing asks for capture again and the destructor does not
            // stop a second time.
            m_capturing = false;
        }
        if (background) background->clearErrors();
    }
    // In a meeting the self view belongs to the meeting.
    const int meeting = m_sources.meetingState ? m_sources.meetingState() : 0;
    // States 0 and 1 go on to the stream; any other leaves it alone. Without a meetingState
    // function the state is taken as 0.
    if (meeting != 0 && meeting != 1) return;
    auto* streams = m_sources.streams ? m_sources.streams() : nullptr;
    const auto stream = streams ? streams->getStream(kSelfViewStream) : nullptr;
    // Either the streams service or the stream itself may be missing; the capture has already been
    // handled by then.
    if (!stream) return;
    if (shown)
        stream->start();
    else
        stream->stop();
}

// Old errors are dropped because they came from an earlier attempt. ensureCapture then asks for
// capture only if no request is held, so a request already held is kept across the change of
// device.
void VideoPanel::selectDevice(std::string id) {
    CVN_DCHECK_MAIN_THREAD();
    clearCaptureErrors();
    if (m_devices) {
        m_devices->selectDevice(id);
        ensureCapture();
    } else {
        LOGS(Log::FLT, kNoDevices);
    }
    // Sent with or without devices, since the errors have been cleared either way.
    controller()->sendPanelChangeEvent();
}

// Retries a capture that failed: onCaptureStartFailed has set m_capturing to false, so
// ensureCapture asks again. While a request is held, only the error flags are reset.
void VideoPanel::refreshCapture() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_devices) LOGS(Log::FLT, kNoDevices);
    clearCaptureErrors();
    if (m_devices) ensureCapture();
    controller()->sendPanelChangeEvent();
}

void VideoPanel::onCaptureStartFailed(Video::VideoDevicesController::StartFailedReason reason) {
    CVN_DCHECK_MAIN_THREAD();
    // A hidden tab has no use for the errors, and the next panelShown would clear them anyway.
    if (!m_shown) return;
    // The controller has dropped every request, this panel's too.
    m_capturing = false;
    // Both flags are set from the one reason, so at most one is true; a reason that is neither
    // clears both.
    m_captureUnknown = reason == Video::VideoDevicesController::StartFailedReason::Unknown;
    m_captureAlreadyUsed = reason == Video::VideoDevicesController::StartFailedReason::AlreadyUsed;
    controller()->sendPanelChangeEvent();
}

value VideoPanel::get_Errors() {
    CVN_DCHECK_MAIN_THREAD();
    // The flags last until panelShown, selectDevice or refreshCapture clears them, or another
    // failure replaces them.
    value m = value::make_map();
    m.set_item("capture_unknown", value(m_captureUnknown));
    m.set_item("capture_already_used", value(m_captureAlreadyUsed));
    return m;
}

std::string VideoPanel::get_SystemRequirementsURL() {
    CVN_DCHECK_MAIN_THREAD();
    const std::string& base = controller()->webSiteBase();
    // No site base, no link; the path brings its own slash.
    return base.empty() ? std::string() : base + "/system-requirements";
}

som_passport_t* VideoPanel::asset_get_passport() const {
    using P = VideoPanel;
    using sciter::om::method;
    using sciter::om::ro_property;
    static sciter::om::passport_def def(
        "VideoPanel",
        {method<&P::save>("save"), method<&P::isValid>("isValid"), method<&P::panelShown>("panelShown"),
         method<&P::selectDevice>("selectDevice"), method<&P::refreshCapture>("refreshCapture"),
         method<&SettingsPanel::clearErrors>("clearErrors")},
        {ro_property<&P::get_Errors>("errors"), ro_property<&P::get_SystemRequirementsURL>("systemRequirementsURL")});
    return def.get();
}

}  // namespace OM
