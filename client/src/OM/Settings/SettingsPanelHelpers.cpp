/*
 * Gives the panels common lookups of text values, the subscription and the site link.
 */
#include "OM/Settings/SettingsPanelHelpers.h"

#include "Account/IAccount.h"
#include "Settings/SettingsController.h"

namespace OM {

namespace {

using sciter::value;
using Controller = ::Settings::SettingsController;

}  // namespace

std::string panelTextOf(const value& values, const char* key) {
    std::string text;
    // text starts empty and stays so when the getter writes nothing.
    sciter::getter(values.get_item(key), &text);
    return text;
}

std::shared_ptr<web::Subscription> subscriptionOf(const Controller& controller) {
    // Without an account the result is null, so callers must check it before reading.
    auto account = controller.account();
    return account ? account->getSubscription() : nullptr;
}

std::string wallURLOf(const Controller& controller) {
    if (controller.webSiteBase().empty()) return {};
    auto account = controller.account();
    return account ? account->webURL("") : controller.webSiteBase() + "/";
}

}  // namespace OM
