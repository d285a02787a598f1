/*
 * Runs as a small state machine: step 0 gets a web config from the updater and starts its load,
 * step 1 waits until `loaded` is set. The load's signal sets that flag and runs the task again,
 * and that pass turns the config's action into `mustUpdate` or `alert`. At most one of the two
 * ends up true.
 */
#include "Meeting/Start/TaskCheckUpdates.h"

#include "Update/Config/WebConfig.h"
#include "Update/UpdateManager.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting {

// The connected lambda holds a raw `this`, and the shared `webConfig` may outlive the task.
TaskCheckUpdates::~TaskCheckUpdates() { m_loaded.disconnect(); }

int TaskCheckUpdates::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case 0: {
            const auto updater = Update::getUpdater();
            LOGF(Log::EVT, "[meeting] Load web config");
            if (!updater) {
                // Nothing would ever signal: treat it as a failed load.
                loaded = true;
            } else {
                webConfig = updater->makeWebConfig();
                // Connected before `load` is called, so that a completion cannot slip by unheard.
                m_loaded = webConfig->loadSignal.connect([this](bool ok) { onLoadComplete(ok); });
                webConfig->load("join_meeting", updater->updateDisabled(), "");
            }
            [[fallthrough]];
        }
        case 1:
            if (!loaded) return 1;
            if (webConfig) {
                alert = webConfig->config.action == "alert";
                mustUpdate = webConfig->config.action == "update";
            }
            LOGF(Log::EVT, "[meeting] Config loaded. Must update=%d alert=%d", mustUpdate ? 1 : 0, alert ? 1 : 0);
            m_loaded.disconnect();
            return -1;
        default:
            return -1;
    }
}

void TaskCheckUpdates::onLoadComplete(bool) {
    CVN_DCHECK_MAIN_THREAD();
    // Must be set before the step below, which would otherwise go on waiting.
    loaded = true;
    (*this)();
}

}  // namespace Meeting
