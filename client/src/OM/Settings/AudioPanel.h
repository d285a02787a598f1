/*
 * A settings panel that adds no state of its own and inherits the base constructors.
 */
#pragma once

#include "OM/Settings/SettingsPanel.h"

namespace OM {

class AudioPanel final : public SettingsPanel {
public:
    using SettingsPanel::SettingsPanel;

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;

    som_passport_t* asset_get_passport() const override;
};

}  // namespace OM
