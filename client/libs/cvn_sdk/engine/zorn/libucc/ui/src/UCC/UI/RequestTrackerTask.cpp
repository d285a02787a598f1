#include "cvn_libucc_ui/UCC/UI/RequestTrackerTask.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"

namespace UCC::UI {

RequestTrackerTask::RequestTrackerTask(uint32_t cookie, const UCC::ProgressStatus& status)
    : m_cookie(cookie), m_status(status) {
    LOGF(Log::MA2, "UCC::UI::RequestTrackerTask[%p]::RequestTrackerTask(%u)", static_cast<void*>(this), cookie);
}

RequestTrackerTask::~RequestTrackerTask() {
    LOGF(Log::MA2, "UCC::UI::RequestTrackerTask[%p]::~RequestTrackerTask(%u)", static_cast<void*>(this), m_cookie);
}

bool RequestTrackerTask::isReady(Resolver*) { return true; }

void RequestTrackerTask::ui_exec(NetClient* netClient, uint64_t) {
    if (RequestTrackersMap* rtm = netClient->ui_rtm()) rtm->onStatus(m_cookie, m_status);
}

std::string RequestTrackerTask::io_info() { return "RequestTracker for " + std::to_string(m_cookie); }

}  // namespace UCC::UI
