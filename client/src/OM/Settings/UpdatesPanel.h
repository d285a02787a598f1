#pragma once

#include "OM/Settings/SettingsPanel.h"

#include <functional>
#include <memory>
#include <string>

namespace Update {
class UpdateManager;
}

namespace OM {

// The updates tab: the running and offered versions, the changelog and the update's progress, each read from the
// updater at the moment it is read (none: nothing offered, nothing loading).
class UpdatesPanel final : public SettingsPanel {
public:
    using Updater = std::function<std::shared_ptr<Update::UpdateManager>()>;

    UpdatesPanel(std::shared_ptr<::Settings::SettingsController> controller, Updater updater,
                 std::function<std::string()> appVersion);

    bool isValid(sciter::value values) override;
    void save(sciter::value values) override;
    void checkUpdates();
    void update();

    std::string get_ChangelogContent();
    std::string get_PreviousChangelogContent();
    std::string get_AppFullName();
    std::string get_AppVersion();
    std::string get_NewAppVersion();
    std::string get_NewAppChangelogContent();
    bool get_CheckingUpdates();
    bool get_HasUpdate();
    // Why the last check for updates came back without an answer (its request failed, or no updater is there); empty
    // after a check that succeeded, which with no update offered means the program is up to date.
    std::string get_UpdateCheckFailure();
    bool get_InstallerLoading();
    bool get_InstallerLaunching();
    int get_InstallerLoadingProgress();
    bool get_AddonInstallerLoading();
    bool get_AddonInstallerLaunching();
    int get_AddonInstallerLoadingProgress();

    som_passport_t* asset_get_passport() const override;

private:
    const Updater m_updater;
    const std::function<std::string()> m_appVersion;
};

// A download's progress in whole percent, truncated; outside 0..1 (or not a number) it is held to the bounds.
int progressPercent(double fraction);

}  // namespace OM
