#pragma once

#include "Account/AccountController.h"

#include <functional>
#include <memory>
#include <string>

namespace cvn::testing {

// The real account controller for other modules' tests: page events and notifications go nowhere, the language
// is English. Not initialised or started.
inline std::shared_ptr<Controllers::AccountController> makeRealAccount(const std::string& webSite) {
    Controllers::AccountController::Environment env;
    env.webSite = webSite;
    env.language = [] { return std::string("en"); };
    env.sendDataChangedEvent = [](const std::string&, const sciter::value&) {};
    env.showNotification = [](int32_t, const std::string&) {};
    env.connectLanguageChanged = [](std::function<void()>) { return boost::signals2::connection(); };
    return std::make_shared<Controllers::AccountController>(env);
}

}  // namespace cvn::testing
