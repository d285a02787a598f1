/*
 * Declares the security panel, which keeps only the editor's state and leaves the password and
 * scopes to the controller.
 */
#pragma once

#include "OM/Settings/SettingsPanel.h"

#include <string>

namespace OM {

class SecurityPanel final : public SettingsPanel {
public:
    using SettingsPanel::SettingsPanel;

    bool isValid(sciter::value values) override;
    // Sends the pending protected scopes, changed or not.
    void save(sciter::value values) override;
    // Closes the editor when the code is accepted, else raises the password error.
    void updateResourcePassword(std::string code);
    void setCodeEditingMode(bool editing);
    bool protectResource(std::string scope);
    bool unprotectResource(std::string scope);

    std::string get_WallURL();
    bool get_CodeEditing();
    std::string get_ResourcePassword();
    sciter::value get_ResourcePasswordScope();
    sciter::value get_Errors();

    som_passport_t* asset_get_passport() const override;

private:
    bool m_codeEditing = false;
    // Reset by save and by setCodeEditingMode.
    bool m_passwordError = false;
};

}  // namespace OM
