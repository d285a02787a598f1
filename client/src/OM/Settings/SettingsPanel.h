#pragma once

#include "Settings/SettingsController.h"

#include "cvn_platform_uikit/Om.h"

#include <memory>

namespace OM {

// What every settings panel shares: the controller it writes through (kept alive by the panel), and the check and
// save of its page's values. A panel reads the keys it knows from the values map; others are ignored. Main thread
// only.
class SettingsPanel : public sciter::om::asset<SettingsPanel> {
public:
    explicit SettingsPanel(std::shared_ptr<::Settings::SettingsController> controller);
    ~SettingsPanel() override;

    virtual bool isValid(sciter::value values);
    virtual void save(sciter::value values);
    virtual void clearErrors();

protected:
    const std::shared_ptr<::Settings::SettingsController>& controller() const { return m_controller; }

private:
    std::shared_ptr<::Settings::SettingsController> m_controller;
};

}  // namespace OM
