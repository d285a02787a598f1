/*
 * Connects the phone page to the phone through a set of optional callbacks. Each method that uses
 * them first checks that the source exists and that the callback is set; where either is missing,
 * an action does nothing and a getter returns an empty, zero, false or undefined result. The
 * number, level and rate come from the phone's state at the time of reading, while save and the
 * policy link go through the settings controller instead.
 */
#include "OM/Settings/PhonePanel.h"

#include "Phone/IPhoneController.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace OM {

namespace {

using sciter::value;

}  // namespace

// The panel shares ownership of the source, so the callbacks live at least as long as the panel.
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
    // The check on the member matters as much as the one on the pointer: calling an empty
    // std::function throws. With no phone the number is empty, and that empty text is what gets
    // passed on.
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

void PhonePanel::loadCountryList() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_source && m_source->loadCountryList) m_source->loadCountryList();
}

std::string PhonePanel::get_PhoneNumber() {
    CVN_DCHECK_MAIN_THREAD();
    // The && binds tighter than ?:, so the callback runs only when both are set; it may still
    // return null, which the next line handles.
    auto* phone = m_source && m_source->phone ? m_source->phone() : nullptr;
    return phone ? phone->getState().number : std::string();
}

uint32_t PhonePanel::get_Level() {
    CVN_DCHECK_MAIN_THREAD();
    auto* phone = m_source && m_source->phone ? m_source->phone() : nullptr;
    // 0 stands both for no phone and for a phone whose level is 0.
    return phone ? phone->getState().level : 0;
}

std::string PhonePanel::get_Rate() {
    CVN_DCHECK_MAIN_THREAD();
    auto* phone = m_source && m_source->phone ? m_source->phone() : nullptr;
    return phone ? phone->getState().rate : std::string();
}

bool PhonePanel::get_RingingEnabled() {
    CVN_DCHECK_MAIN_THREAD();
    return m_source && m_source->ringingEnabled && m_source->ringingEnabled();
}

std::string PhonePanel::get_SettingURL() {
    CVN_DCHECK_MAIN_THREAD();
    return m_source && m_source->settingURL ? m_source->settingURL() : std::string();
}

std::string PhonePanel::get_UserPolicyURL() {
    CVN_DCHECK_MAIN_THREAD();
    const auto& base = controller()->webSiteBase();
    // The path starts with a slash and is joined to the base as it stands; an empty base gives no
    // link instead of a bare path.
    return base.empty() ? std::string() : base + "/phone/acceptableuse";
}

std::string PhonePanel::get_TermsOfServiceURL() {
    CVN_DCHECK_MAIN_THREAD();
    return m_source && m_source->termsOfServiceURL ? m_source->termsOfServiceURL() : std::string();
}

namespace {

// Turns each entry into a map of its type and a nested country map, keeping the order; an empty
// list gives an empty array.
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
    // Undefined tells the page that nothing is loaded, unlike two empty arrays, which mean a
    // loaded but empty result.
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
    // A function-local static, so it is built on the first call and shared by all panels of this
    // class.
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

}  // namespace OM
