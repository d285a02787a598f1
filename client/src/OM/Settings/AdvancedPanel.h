#pragma once

#include "OM/Settings/SettingsPanel.h"

#include <optional>
#include <string>

namespace OM {

class AdvancedPanel final : public SettingsPanel {
public:
    explicit AdvancedPanel(std::shared_ptr<::Settings::SettingsController> controller);

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;
    void clearErrors() override;
    void setProxyType(int type);
    void setCaptureMethod(std::string method);

    int get_ProxyType();
    std::string get_ProxyHost();
    int get_ProxyPort();
    std::string get_CaptureMethod();
    sciter::value get_Errors();

    som_passport_t* asset_get_passport() const override;

private:
    bool m_hostError = false;
    bool m_portError = false;
    int m_proxyType = 0;
    std::string m_captureMethod;
};

// The port text of the advanced panel's values: "" is 0; otherwise leading blanks, a sign and the digits up to the
// first other character. Empty when there are no digits or the number does not fit an int.
std::optional<int> proxyPortOf(const std::string& text);

}  // namespace OM
