/*
 * Routes the update manager's signals into the settings controller's handlers, giving the client's
 * and the add-on's installer signals the same handler for each event. It returns the nine plain
 * connections, which do not disconnect when destroyed, so the caller must own them.
 */
#include "Settings/Updater/UpdaterSignals.h"

#include "Settings/SettingsController.h"
#include "Update/UpdateManager.h"

namespace Settings {

std::vector<boost::signals2::connection> connectUpdaterSignals(Update::UpdateManager& updater,
                                                               std::weak_ptr<SettingsController> weak) {
    std::vector<boost::signals2::connection> out;
    auto& s = updater.signals;
    // Each slot holds the controller weakly, so a connection never keeps it alive; the lock keeps
    // it alive while its handler runs, and an expired controller is skipped.
    out.push_back(s.configLoadStart.connect([weak] {
        if (auto c = weak.lock()) c->onConfigLoadStart();
    }));
    out.push_back(s.configLoad.connect([weak](bool ok) {
        if (auto c = weak.lock()) c->onConfigLoad(ok);
    }));
    out.push_back(s.changelogLoad.connect([weak](bool ok) {
        if (auto c = weak.lock()) c->onChangelogLoad(ok);
    }));
    for (auto* launch : {&s.installerLaunch, &s.addonInstallerLaunch}) {
        out.push_back(launch->connect([weak] {
            if (auto c = weak.lock()) c->onInstallerLaunchSignal();
        }));
    }
    for (auto* load : {&s.installerLoad, &s.addonInstallerLoad}) {
        out.push_back(load->connect([weak](bool ok) {
            if (auto c = weak.lock()) c->onInstallerLoad(ok);
        }));
    }
    for (auto* progress : {&s.installerLoadProgress, &s.addonInstallerLoadProgress}) {
        out.push_back(progress->connect([weak](unsigned long long done, unsigned long long total) {
            if (auto c = weak.lock()) c->onInstallerLoading(done, total);
        }));
    }
    return out;
}

}  // namespace Settings
