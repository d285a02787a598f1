/*
 * Runs the page that sets the resource password and the scopes it protects. The panel itself holds
 * two flags, whether the code is being edited and whether the last code was refused; the password
 * and scopes belong to the controller. Each change to the flags is followed by a panel change
 * event, so the page can read them again. Scope changes go through protectResource and
 * unprotectResource and are sent when save is called.
 */
#include "OM/Settings/SecurityPanel.h"

#include "OM/Settings/SettingsPanelHelpers.h"

#include "cvn_platform_mainloop/MainLoop.h"

namespace OM {

namespace {

using sciter::value;
using Controller = ::Settings::SettingsController;

}  // namespace

bool SecurityPanel::isValid(value) { return true; }

void SecurityPanel::save(value) {
    CVN_DCHECK_MAIN_THREAD();
    m_codeEditing = false;
    m_passwordError = false;
    // Sent after both flags are reset, so that a page reading them on the event sees the new
    // values.
    controller()->sendPanelChangeEvent();
    controller()->updateResourcePasswordScope();
}

void SecurityPanel::updateResourcePassword(std::string code) {
    CVN_DCHECK_MAIN_THREAD();
    const bool accepted = controller()->updateResourcePassword(code);
    m_passwordError = !accepted;
    // A refused code keeps the editor open, so the user can correct it while the error shows.
    if (accepted) m_codeEditing = false;
    controller()->sendPanelChangeEvent();
}

void SecurityPanel::setCodeEditingMode(bool editing) {
    CVN_DCHECK_MAIN_THREAD();
    m_codeEditing = editing;
    // Entering or leaving the editor drops the error of an earlier attempt.
    m_passwordError = false;
    controller()->sendPanelChangeEvent();
}

bool SecurityPanel::protectResource(std::string scope) {
    CVN_DCHECK_MAIN_THREAD();
    return controller()->protectResource(scope);
}

bool SecurityPanel::unprotectResource(std::string scope) {
    CVN_DCHECK_MAIN_THREAD();
    return controller()->unprotectResource(scope);
}

std::string SecurityPanel::get_WallURL() {
    CVN_DCHECK_MAIN_THREAD();
    return wallURLOf(*controller());
}

bool SecurityPanel::get_CodeEditing() {
    CVN_DCHECK_MAIN_THREAD();
    return m_codeEditing;
}

std::string SecurityPanel::get_ResourcePassword() {
    CVN_DCHECK_MAIN_THREAD();
    // An unset password and an empty one look the same here; Settings::getState tells them apart
    // by leaving the key out.
    return controller()->getState().security.resource_password.value_or(std::string());
}

value SecurityPanel::get_ResourcePasswordScope() {
    CVN_DCHECK_MAIN_THREAD();
    value m = value::make_map();
    // Each scope listed gets an entry, true or false, so the page need not handle missing keys.
    for (const char* scope :
         {Controller::MEETING_SCOPE, Controller::MEETING_WALL_SCOPE, Controller::MEETING_RESOURCES_SCOPE,
          Controller::MEETING_SCHEDULE_SCOPE, Controller::RADIO_SCOPE})
        m.set_item(scope, value(controller()->hasProtectedResource(scope)));
    return m;
}

value SecurityPanel::get_Errors() {
    CVN_DCHECK_MAIN_THREAD();
    value m = value::make_map();
    m.set_item("password", value(m_passwordError));
    return m;
}

som_passport_t* SecurityPanel::asset_get_passport() const {
    using P = SecurityPanel;
    using sciter::om::method;
    using sciter::om::ro_property;
    static sciter::om::passport_def def(
        "SecurityPanel",
        {method<&P::save>("save"), method<&P::isValid>("isValid"),
         method<&P::updateResourcePassword>("updateResourcePassword"),
         method<&P::setCodeEditingMode>("setCodeEditingMode"), method<&P::protectResource>("protectResource"),
         method<&P::unprotectResource>("unprotectResource"), method<&SettingsPanel::clearErrors>("clearErrors")},
        {ro_property<&P::get_WallURL>("wallURL"), ro_property<&P::get_CodeEditing>("codeEditing"),
         ro_property<&P::get_ResourcePassword>("resourcePassword"),
         ro_property<&P::get_ResourcePasswordScope>("resourcePasswordScope"), ro_property<&P::get_Errors>("errors")});
    return def.get();
}

}  // namespace OM
