#include "Preferences/PreferencesController.h"

#include <stdexcept>

// The process's registered controller. The composition root registers it when it builds the controllers and drops
// it at cleanup; main thread only.
namespace Controllers {

namespace {
std::shared_ptr<PreferencesController>& slot() {
    static std::shared_ptr<PreferencesController> controller;
    return controller;
}
}  // namespace

std::shared_ptr<PreferencesController> getPreferencesController() { return slot(); }

void setPreferencesController(std::shared_ptr<PreferencesController> controller) { slot() = std::move(controller); }

}  // namespace Controllers

namespace Application {

Preferences& prefs() {
    auto controller = Controllers::getPreferencesController();
    if (!controller) throw std::logic_error("preferences used before the preferences controller exists");
    return controller->prefs();
}

}  // namespace Application
