#include "Preferences/PreferencesController.h"

#include <stdexcept>

// The process's registered controller. The composition root registers it when it builds the controllers; the
// controller set owns it. Main thread only.
namespace Controllers {

namespace {
std::weak_ptr<PreferencesController>& slot() {
    static std::weak_ptr<PreferencesController> controller;
    return controller;
}
}  // namespace

std::shared_ptr<PreferencesController> getPreferencesController() { return slot().lock(); }

void setPreferencesController(std::shared_ptr<PreferencesController> controller) { slot() = std::move(controller); }

}  // namespace Controllers

namespace Application {

Preferences& prefs() {
    auto controller = Controllers::getPreferencesController();
    if (!controller) throw std::logic_error("preferences used before the preferences controller exists");
    return controller->prefs();
}

}  // namespace Application
