#include "Preferences/IPreferencesController.h"

#include <stdexcept>

// The process's registered controller. The composition root registers it when it builds the controllers; the
// controller set owns it. Main thread only.
namespace Controllers {

namespace {
std::weak_ptr<IPreferencesController>& slot() {
    static std::weak_ptr<IPreferencesController> controller;
    return controller;
}
}  // namespace

std::shared_ptr<IPreferencesController> getPreferencesController() { return slot().lock(); }

void setPreferencesController(std::shared_ptr<IPreferencesController> controller) { slot() = std::move(controller); }

}  // namespace Controllers

namespace Application {

Preferences& prefs() {
    auto controller = Controllers::getPreferencesController();
    if (!controller) throw std::logic_error("preferences used before the preferences controller exists");
    return controller->prefs();
}

}  // namespace Application
