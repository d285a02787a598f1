/*
 * Supplies the base panel's defaults: it shares ownership of the controller, accepts all values,
 * saves nothing and has no errors to clear.
 */
#include "OM/Settings/SettingsPanel.h"

#include <utility>

namespace OM {

namespace {

using sciter::value;
using Controller = ::Settings::SettingsController;

}  // namespace

SettingsPanel::SettingsPanel(std::shared_ptr<Controller> controller) : m_controller(std::move(controller)) {}

SettingsPanel::~SettingsPanel() = default;

bool SettingsPanel::isValid(value) { return true; }

void SettingsPanel::save(value) {}

void SettingsPanel::clearErrors() {}

}  // namespace OM
