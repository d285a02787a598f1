#pragma once

#include "Settings/SettingsController.h"

#include "OM/Values/ControllerAdaptor.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Phone {
class IPhoneController;
}
namespace web {
struct SoftphoneCountries;
}

namespace OM {

class SettingsPanel;

// What the phone tab reaches; the root fills each member, an empty member answers nothing. The phone's own
// controller is private to its module, so its ringing preference, country lists and upgrade go through here.
struct PhonePanelSource {
    std::function<::Phone::IPhoneController*()> phone;
    std::function<void(const std::string& text)> copyToClipboard;
    std::function<bool()> ringingEnabled;
    std::function<void(bool enabled)> enableRinging;
    std::function<void()> upgradePhone;
    std::function<void()> loadCountryList;
    // Null until the lists have been loaded.
    std::function<std::shared_ptr<const web::SoftphoneCountries>()> countryList;
    // The account's phone settings page on the web site.
    std::function<std::string()> settingURL;
    std::function<std::string()> termsOfServiceURL;
};

// The settings window's controller as its page sees it: ScriptOM's `settings`. A panel it does not hold reads
// as undefined. Main thread only.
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

    // The program's phone, set by the composition root; without it the settings object has no phone tab.
    static std::shared_ptr<const PhonePanelSource> programPhonePanel;

private:
    // One object per panel of this build, by id; the phone panel only when the program has a phone.
    std::map<int, sciter::om::hasset<SettingsPanel>> m_panels;
};

// The panel id of a script value: its text form, one of the ten names, else 0.
::Settings::SettingsController::PanelId panelIdOf(const sciter::value& value);

}  // namespace OM
