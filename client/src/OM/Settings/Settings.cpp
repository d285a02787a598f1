/*
 * Builds the settings window's script object and hands out its panels. The constructor creates the
 * panel objects once, all sharing one controller, and panel looks them up by the id that panelIdOf
 * finds for the name. getState copies the controller's state into a new map, and show passes the
 * chosen id to the controller. The phone and video sources are read in the constructor, so the
 * program must set them before it creates this object.
 */
#include "OM/Settings/Settings.h"

#include "OM/Settings/AdvancedPanel.h"
#include "OM/Settings/AudioPanel.h"
#include "OM/Settings/GeneralPanel.h"
#include "OM/Settings/MeetingSettingsPanel.h"
#include "OM/Settings/MessagesPanel.h"
#include "OM/Settings/PhonePanel.h"
#include "OM/Settings/ProfilePanel.h"
#include "OM/Settings/SecurityPanel.h"
#include "OM/Settings/UpdatesPanel.h"
#include "OM/Settings/VideoPanel.h"

#include "Application/IApplication.h"
#include "Update/UpdateManager.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <exception>
#include <string>
#include <utility>

namespace OM {

using Controller = ::Settings::SettingsController;

Controller::PanelId panelIdOf(const sciter::value& value) {
    std::string text;
    // A value with no text form gets the id for no panel; show then falls back to the default and
    // panel returns undefined.
    if (!value.to_string(&text)) return Controller::none;
    return Controller::panelFromName(text);
}

Settings::Settings(std::shared_ptr<Controller> controller) : ControllerAdaptor(std::move(controller)) {
    // The parameter has been moved from and hides the accessor of the same name, so the controller
    // is fetched through this.
    const auto& c = this->controller();
    m_panels[Controller::general] = new GeneralPanel(c);
    m_panels[Controller::profile] = new ProfilePanel(c);
    m_panels[Controller::audio] = new AudioPanel(c);
    m_panels[Controller::meeting_settings] = new MeetingSettingsPanel(c);
    m_panels[Controller::security] = new SecurityPanel(c);
    m_panels[Controller::advanced] = new AdvancedPanel(c);
    m_panels[Controller::messages] = new MessagesPanel(c);
    // Without a phone source the id is not entered, and panel("phone") returns undefined.
    if (programPhonePanel) m_panels[Controller::phone] = new PhonePanel(c, programPhonePanel);
    m_panels[Controller::video] = new VideoPanel(c, VideoPanel::programSources);
    // Both lambdas run when a property is read, not here, so the updater and the version are
    // looked up at that moment.
    m_panels[Controller::updates] = new UpdatesPanel(
        c, [] { return Update::getUpdater(); },
        []() -> std::string {
            // Joins the parts with dots: major 4, minor 2 and build 1234 give "4.2.1234".
            try {
                const Utils::Version& v = Application::application().version();
                return std::to_string(v.majorNumber()) + "." + std::to_string(v.minorNumber()) + "." +
                       std::to_string(v.buildNumber());
            } catch (const std::exception&) {
                return {};  // no application object: no version to show
            }
        });
}

Settings::~Settings() = default;

std::shared_ptr<const PhonePanelSource> Settings::programPhonePanel;

sciter::value Settings::getState() {
    CVN_DCHECK_MAIN_THREAD();
    const auto& state = controller()->getState();
    sciter::value m = sciter::value::make_map();
    m.set_item("disabled", sciter::value(state.disabled));
    const char* name = Controller::panelName(state.panel);
    // The name is tested because a std::string must not be built from a null pointer; without a
    // name the key is set to undefined.
    m.set_item("panel", name ? sciter::value(std::string(name)) : sciter::value());
    m.set_item("pinVisible", sciter::value(state.pinVisible));
    m.set_item("subscriptionUpdating", sciter::value(state.subscriptionUpdating));
    m.set_item("logoutDisabled", sciter::value(state.logoutDisabled));
    sciter::value security = sciter::value::make_map();
    if (state.security.resource_password)
        security.set_item("resource_password", sciter::value(*state.security.resource_password));
    // An empty scope list still gives an array, so it differs from an absent one.
    if (state.security.resource_password_scope) {
        sciter::value scope = sciter::value::make_array();
        for (const auto& entry : *state.security.resource_password_scope) scope.append(sciter::value(entry));
        security.set_item("resource_password_scope", scope);
    }
    security.set_item("passwordUpdating", sciter::value(state.security.passwordUpdating));
    m.set_item("security", security);
    m.set_item("hasUpdate", sciter::value(state.hasUpdate));
    return m;
}

void Settings::show(sciter::value name) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->show(panelIdOf(name));
}

sciter::value Settings::panel(sciter::value name) {
    CVN_DCHECK_MAIN_THREAD();
    auto it = m_panels.find(panelIdOf(name));
    if (it == m_panels.end()) return sciter::value();
    return sciter::value::wrap_asset(it->second.ptr());
}

som_passport_t* Settings::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    // The empty last list means no properties: script reads the state only by calling getState.
    static sciter::om::passport_def def("Settings",
                                        {
                                            method<&Settings::getState>("getState"),
                                            method<&Settings::show>("show"),
                                            method<&Settings::panel>("panel"),
                                        },
                                        {});
    return def.get();
}

}  // namespace OM
