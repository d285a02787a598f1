#pragma once

#include "OM/Settings/SettingsPanel.h"

#include <string>

namespace OM {

class ProfilePanel final : public SettingsPanel {
public:
    using SettingsPanel::SettingsPanel;

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;
    void showPin();
    void hidePin();
    void togglePin();
    // An "sso_brand" item of any kind but undefined signs in through that provider; else "login" and "password".
    void login(sciter::value values);
    void logout();
    void showSupportBadge(bool show);
    void forgotPassword();
    void updateAudioAttribute(std::string key, std::string value);

    // Undefined without a subscription.
    sciter::value get_Meeting();
    bool get_PinVisible();
    bool get_SupportBadgeVisible();
    bool get_HasPWYC();
    std::string get_WallURL();
    std::string get_PwycURL();
    std::string get_InternationalNumbersURL();
    std::string get_Invite();
    std::string get_InviteShowInternationalNumbers();

    som_passport_t* asset_get_passport() const override;
};

}  // namespace OM
