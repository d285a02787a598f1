/*
 * Fetches the phone server address in two steps. The first makes a loader, subscribes to its load
 * signal and starts the load; the second waits until that signal has set loaded, copies the
 * address into url and lets the loader go. The signal's handler steps the task itself once the
 * load reports.
 */
#include "Phone/Tasks/TaskGetPhoneURL.h"

#include "Update/Config/WebConfig.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/signal.hpp>

#include <utility>

namespace Phone {

TaskGetPhoneURL::TaskGetPhoneURL(std::function<std::shared_ptr<Update::WebConfig>()> makeConfig)
    : m_makeConfig(std::move(makeConfig)) {}

TaskGetPhoneURL::~TaskGetPhoneURL() = default;

int TaskGetPhoneURL::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case 0: {
            m_config = m_makeConfig ? m_makeConfig() : nullptr;
            if (!m_config) return -1;
            // The handler holds only a weak pointer, so a task released before the load reports is
            // destroyed as usual and the report is ignored.
            std::weak_ptr<TaskGetPhoneURL> weak = weak_from_this();
            m_connection = m_config->loadSignal.connect([weak](bool ok) {
                if (auto self = weak.lock()) self->onLoadComplete(ok);
            });
            LOGS(Log::EVT, "[phone] Load phone config");
            m_config->load("virtualphone", false, "");
            return 1;
        }
        case 1:
            if (!loaded) return 1;
            url = m_config->config.url;
            LOGF(Log::EVT, "[meeting] Config loaded. URL=%s", url.c_str());
            m_connection.disconnect();
            m_config.reset();
            return -1;
        default:
            return -1;
    }
}

void TaskGetPhoneURL::onLoadComplete(bool) {
    CVN_DCHECK_MAIN_THREAD();
    loaded = true;
    (*this)();
}

}  // namespace Phone
