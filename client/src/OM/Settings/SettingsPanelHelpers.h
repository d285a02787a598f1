#pragma once

#include "cvn_platform_uikit/Om.h"

#include <memory>
#include <string>

namespace Settings {
class SettingsController;
}
namespace web {
struct Subscription;
}

// What several settings panels read the same way. Main thread only.
namespace OM {

std::string panelTextOf(const sciter::value& values, const char* key);

std::shared_ptr<web::Subscription> subscriptionOf(const ::Settings::SettingsController& controller);

// The signed-in web site link, or the site's front page; empty while the build names no web site.
std::string wallURLOf(const ::Settings::SettingsController& controller);

}  // namespace OM
