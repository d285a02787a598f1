#pragma once

#include "Settings/SettingsController.h"

#include "OM/ControllerAdaptor.h"

#include <map>
#include <memory>

namespace OM {

class SettingsPanel;

// The settings window's controller as its page sees it: ScriptOM's `settings`. Panels not part of this build
// read as undefined. Main thread only.
class Settings : public ControllerAdaptor<Settings, ::Settings::SettingsController> {
public:
    explicit Settings(std::shared_ptr<::Settings::SettingsController> controller);
    ~Settings() override;

    // A fresh map of the controller's state; absent security fields are left out.
    sciter::value getState();
    // A name that is none of the panels' selects the default panel.
    void show(sciter::value name);
    // The panel object of that name, the same one on every call; undefined for other names.
    sciter::value panel(sciter::value name);

    som_passport_t* asset_get_passport() const override;

private:
    // One object per panel of this build, by id; the phone panel is not part of it.
    std::map<int, sciter::om::hasset<SettingsPanel>> m_panels;
};

// The panel id of a script value: its text form, one of the ten names, else 0.
::Settings::SettingsController::PanelId panelIdOf(const sciter::value& value);

}  // namespace OM
