#pragma once

#include "OM/Settings/SettingsPanel.h"

#include "OM/Settings/Settings.h"

#include <cstdint>
#include <memory>
#include <string>

namespace OM {

// The phone tab: the virtual number, the ringing preference, the plan and its countries. It holds nothing of its
// own; every property asks the phone when it is read. Main thread only.
class PhonePanel final : public SettingsPanel {
public:
    PhonePanel(std::shared_ptr<::Settings::SettingsController> controller,
               std::shared_ptr<const PhonePanelSource> source);

    bool isValid(sciter::value values) override;
    // Stores the preferences document, which holds the ringing preference.
    void save(sciter::value values) override;
    void copyNumberToClipboard();
    void enableRinging(bool enabled);
    void upgradePhone();
    void loadCountryList();

    std::string get_PhoneNumber();
    uint32_t get_Level();
    std::string get_Rate();
    bool get_RingingEnabled();
    std::string get_SettingURL();
    std::string get_UserPolicyURL();
    std::string get_TermsOfServiceURL();
    // A new map {"domestic": [...], "international": [...]} on each read; undefined before the lists are loaded.
    sciter::value get_CountryList();

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<const PhonePanelSource> m_source;
};

}  // namespace OM
