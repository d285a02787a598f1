/*
 * Builds a signed-in phone for tests from the program's controllers and a fake account. The
 * constructor fills in the preferences and the subscription, starts the phone controller and then
 * the screen controller, and only then reports the login and the personal number, so both are
 * running when those changes arrive. The destructor stops them in reverse order, and object makes
 * a page object over the same two controllers.
 */
#include "PhoneAtService.h"

#include "Composition/PhoneWiring.h"
#include "OM/Phone/Phone.h"
#include "Phone/PhoneController.h"
#include "Phone/Screen/PhoneScreenController.h"
#include "Preferences/Record/Preferences.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace cvn::testing {

struct PhoneAtService::Controllers {
    Application::Preferences prefs;
    std::shared_ptr<::Phone::PhoneController> phone;
    std::shared_ptr<::Phone::PhoneScreenController> screen;
};

PhoneAtService::PhoneAtService(const std::string& url, ::Phone::IUINotifications& events)
    : account(std::make_shared<FakeAccount>(calls)), m_controllers(std::make_unique<Controllers>()) {
    CVN_DCHECK_MAIN_THREAD();
    auto& prefs = m_controllers->prefs;
    prefs.phone.url = url;
    auto subscription = std::make_shared<web::Subscription>();
    subscription->id = "sub-1";
    subscription->products = {"softphone"};
    subscription->customizations.softphone = "international";
    subscription->customizations.softphone_sms_enabled = "on";
    account->subscription = subscription;
    account->presenceEnabled = true;
    prefs.identity.access_token = "at";
    prefs.identity.refresh_token = "rt";
    // The same id as the account's subscription above; change the two together.
    prefs.identity.subscription_id = "sub-1";
    prefs.identity.ws_token = "wst";
    ::Phone::PhoneServices services;
    services.account = [a = account] { return std::static_pointer_cast<::Controllers::IAccount>(a); };
    // A plain pointer, because Controllers itself owns the phone controller that is given this
    // callback. The struct is on the heap, so its address stays fixed.
    services.prefs = [c = m_controllers.get()]() -> Application::Preferences& { return c->prefs; };
    services.defaultServerURL.clear();
    m_controllers->phone = std::make_shared<::Phone::PhoneController>(std::move(services));
    m_controllers->phone->start(&events);
    phone = m_controllers->phone;
    ::Phone::PhoneScreenServices screenServices;
    // The screen reaches the phone controller through plain pointers that do not keep it alive, so
    // the phone must exist for as long as the screen uses it.
    screenServices.phone = [p = m_controllers->phone]() -> ::Phone::IPhoneController* { return p.get(); };
    screenServices.resources = [p = m_controllers->phone] { return p->getResources(); };
    m_controllers->screen = std::make_shared<::Phone::PhoneScreenController>(std::move(screenServices));
    m_controllers->screen->start(&events);
    // Each value is set before its change is reported, so a listener that reads the account during
    // the report finds the new state.
    account->loggedIn = true;
    account->logInChanged(true);
    account->personalNumber.number = "+1 (555) 100-0003";
    account->personalNumber.guid = "guid-3";
    account->personalNumber.hasNumber = true;
    account->personalNumberChanged();
}

PhoneAtService::~PhoneAtService() {
    CVN_DCHECK_MAIN_THREAD();
    m_controllers->screen->stop();
    m_controllers->phone->stop();
}

OM::Phone* PhoneAtService::object() const {
    CVN_DCHECK_MAIN_THREAD();
    ::Phone::PhoneSourceParts parts;
    // These callbacks share ownership, unlike those given to the screen, so both controllers stay
    // allocated for as long as the callbacks are kept.
    parts.phone = [p = m_controllers->phone] { return p; };
    parts.screen = [s = m_controllers->screen] { return s; };
    return new OM::Phone(::Phone::makePhoneSource(std::move(parts)));
}

}  // namespace cvn::testing
