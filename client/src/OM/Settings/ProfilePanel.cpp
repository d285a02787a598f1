/*
 * Serves the profile page: sign-in and sign-out, the PIN, the meeting details and account links.
 * The object keeps no state of its own; PIN visibility lives in the controller, and meeting data
 * comes from the account's current subscription at each read. Commands are forwarded to the
 * controller, and a getter that finds its subscription or invitation absent returns an empty or
 * undefined value. The support badge and PWYC checks are left to SubscriptionQuery, which is
 * handed the subscription even when it is null.
 */
#include "OM/Settings/ProfilePanel.h"

#include "Account/IAccount.h"
#include "Account/Plan/SubscriptionQuery.h"
#include "Account/Records/Credentials.h"
#include "OM/Settings/SettingsPanelHelpers.h"
#include "OM/Values/ValueConverters.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_platform_mainloop/MainLoop.h"

namespace OM {

namespace {

using sciter::value;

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
    // The own country wins wherever it stands in the list: with "de" as the account's country and
    // numbers for "us" then "de", the second is chosen.
    for (const auto& n : s.toll_numbers)
        if (n.country_code == s.country_code) return &n;
    // Runs only when the first pass found nothing; an account from "fr" with numbers for "us" and
    // "de" gets the "us" one.
    for (const auto& n : s.toll_numbers)
        if (n.country_code == "us") return &n;
    // Null means neither pass matched. A pointer returned above refers into s.toll_numbers, so it
    // is usable only while the subscription is alive and its list unchanged.
    return nullptr;
}

}  // namespace

bool ProfilePanel::isValid(value) { return true; }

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
    // Decides from the controller's state, not from a copy, so it stays right after direct calls
    // to showPin or hidePin.
    if (controller()->getState().pinVisible)
        controller()->hidePin();
    else
        controller()->showPin();
}

void ProfilePanel::login(value values) {
    CVN_DCHECK_MAIN_THREAD();
    HostCredentials credentials;
    // Set for both ways of signing in.
    credentials.persist = true;
    const value brand = values.get_item("sso_brand");
    // Only an undefined item selects the password path; null or a number still takes the brand
    // path, with the brand left at its value-initialised content.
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
    // The attribute suppresses the badge, so the sense is turned round: show = true sends "off".
    controller()->updateCustomizationAttribute("suppress_heart_badge", show ? "off" : "on");
}

void ProfilePanel::forgotPassword() {
    CVN_DCHECK_MAIN_THREAD();
    controller()->forgotPassword();
}

// The parameter value hides the script type of the same name inside this body.
void ProfilePanel::updateAudioAttribute(std::string key, std::string value) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->updateAudioAttribute(key, value);
}

value ProfilePanel::get_Meeting() {
    CVN_DCHECK_MAIN_THREAD();
    auto s = subscriptionOf(*controller());
    if (!s) return value();
    value m = value::make_map();
    m.set_item("id", value(s->meeting_url));
    // Without a matching toll number the key is left out, so the page sees undefined for it.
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
    // The link is made from the meeting's URL, so there is none without a subscription.
    return s ? controller()->internationalNumbersURL(s->meeting_url) : std::string();
}

std::string ProfilePanel::get_Invite() {
    CVN_DCHECK_MAIN_THREAD();
    auto account = controller()->account();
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
    // clearErrors is the inherited one, which does nothing; publishing it lets the page call it
    // here too.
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

}  // namespace OM
