#include "OM/Settings/UpdatesPanel.h"

#include "Update/Changelog/Changelog.h"
#include "Update/Install/Installer.h"
#include "Update/UpdateManager.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace OM {

namespace {

using sciter::value;

}  // namespace

#ifndef CVN_APP_NAME_LONG
#define CVN_APP_NAME_LONG "Corvana"
#endif

int progressPercent(double fraction) {
    if (!(fraction > 0)) return 0;
    if (fraction >= 1) return 100;
    return static_cast<int>(fraction * 100);
}

UpdatesPanel::UpdatesPanel(std::shared_ptr<::Settings::SettingsController> controller, Updater updater,
                           std::function<std::string()> appVersion)
    : SettingsPanel(std::move(controller)), m_updater(std::move(updater)), m_appVersion(std::move(appVersion)) {}

bool UpdatesPanel::isValid(value) { return true; }

void UpdatesPanel::save(value) {}

void UpdatesPanel::checkUpdates() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto u = m_updater ? m_updater() : nullptr) u->checkUpdates("check_update");
}

void UpdatesPanel::update() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto u = m_updater ? m_updater() : nullptr) u->update({}, boost::none);
}

std::string UpdatesPanel::get_ChangelogContent() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u ? u->changelog->content : std::string();
}

std::string UpdatesPanel::get_PreviousChangelogContent() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u ? u->changelog->contentFromVersion(u->webConfig->config.package.version, false) : std::string();
}

std::string UpdatesPanel::get_AppFullName() { return CVN_APP_NAME_LONG; }

std::string UpdatesPanel::get_AppVersion() {
    CVN_DCHECK_MAIN_THREAD();
    return m_appVersion ? m_appVersion() : std::string();
}

std::string UpdatesPanel::get_NewAppVersion() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u ? u->webConfig->config.package.version : std::string();
}

std::string UpdatesPanel::get_NewAppChangelogContent() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u ? u->changelog->contentForVersion(u->webConfig->config.package.version, false) : std::string();
}

bool UpdatesPanel::get_CheckingUpdates() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u && u->webConfig->loading;
}

bool UpdatesPanel::get_HasUpdate() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    if (!u) return false;
    const std::string& action = u->webConfig->config.action;
    return action == "update_available" || action == "update";
}

std::string UpdatesPanel::get_UpdateCheckFailure() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u ? u->webConfig->loadFailure : std::string("Updates are not available");
}

bool UpdatesPanel::get_InstallerLoading() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u && u->installer->loading;
}

bool UpdatesPanel::get_InstallerLaunching() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u && (u->launching || u->installer->launching || u->installer->launched);
}

int UpdatesPanel::get_InstallerLoadingProgress() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u ? progressPercent(u->installer->progress) : 0;
}

bool UpdatesPanel::get_AddonInstallerLoading() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u && u->addonInstaller->loading;
}

bool UpdatesPanel::get_AddonInstallerLaunching() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u && u->addonInstaller->launching;
}

int UpdatesPanel::get_AddonInstallerLoadingProgress() {
    CVN_DCHECK_MAIN_THREAD();
    const auto u = m_updater ? m_updater() : nullptr;
    return u ? progressPercent(u->addonInstaller->progress) : 0;
}

som_passport_t* UpdatesPanel::asset_get_passport() const {
    using P = UpdatesPanel;
    using sciter::om::method;
    using sciter::om::ro_property;
    static sciter::om::passport_def def(
        "UpdatesPanel",
        {method<&P::save>("save"), method<&P::isValid>("isValid"), method<&P::checkUpdates>("checkUpdates"),
         method<&P::update>("update"), method<&P::clearErrors>("clearErrors")},
        {ro_property<&P::get_ChangelogContent>("changelogContent"),
         ro_property<&P::get_PreviousChangelogContent>("previousChangelogContent"),
         ro_property<&P::get_AppFullName>("appFullName"), ro_property<&P::get_AppVersion>("appVersion"),
         ro_property<&P::get_NewAppVersion>("newAppVersion"),
         ro_property<&P::get_NewAppChangelogContent>("newAppChangelogContent"),
         ro_property<&P::get_CheckingUpdates>("checkingUpdates"), ro_property<&P::get_HasUpdate>("hasUpdate"),
         ro_property<&P::get_UpdateCheckFailure>("updateCheckFailure"),
         ro_property<&P::get_InstallerLoading>("installerLoading"),
         ro_property<&P::get_InstallerLaunching>("installerLaunching"),
         ro_property<&P::get_InstallerLoadingProgress>("installerLoadingProgress"),
         ro_property<&P::get_AddonInstallerLoading>("addonInstallerLoading"),
         ro_property<&P::get_AddonInstallerLaunching>("addonInstallerLaunching"),
         ro_property<&P::get_AddonInstallerLoadingProgress>("addonInstallerLoadingProgress")});
    return def.get();
}

}  // namespace OM
