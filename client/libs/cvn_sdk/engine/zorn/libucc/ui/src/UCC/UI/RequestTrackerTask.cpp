#include "cvn_libucc_ui/UCC/UI/RequestTrackerTask.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCP/BlockPool.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"

#include <cstddef>

namespace UCC::UI {

// As many as a long burst of sent messages has answered at once.
using TrackerTaskBlocks = UCP::BlockPool<sizeof(RequestTrackerTask), 4096>;
void* RequestTrackerTask::operator new(size_t size) { return TrackerTaskBlocks::take(size); }
void RequestTrackerTask::operator delete(void* p, size_t size) { TrackerTaskBlocks::give(p, size); }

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
