/*
 * Carries one or more request statuses to the UI side and gives them in order to the trackers map.
 * It needs no objects, so it waits only for the tasks ahead of it. The statuses are built in place
 * in the task's own storage, and m_count says how many of them exist.
 */
#include "cvn_libucc_ui/UCC/UI/RequestTrackerTask.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCP/BlockPool.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"

#include <cstddef>
#include <new>

namespace UCC::UI {

// A long burst of sent messages in flight is answered in a few hundred of them.
using TrackerTaskBlocks = UCP::BlockPool<sizeof(RequestTrackerTask), 512>;
void* RequestTrackerTask::operator new(size_t size) { return TrackerTaskBlocks::take(size); }
void RequestTrackerTask::operator delete(void* p, size_t size) { TrackerTaskBlocks::give(p, size); }

RequestTrackerTask::RequestTrackerTask(uint32_t cookie, const UCC::ProgressStatus& status) {
    new (entry(0)) Entry{cookie, status};
    m_count = 1;
    LOGF(Log::MA2, "UCC::UI::RequestTrackerTask[%p]::RequestTrackerTask(%u)", static_cast<void*>(this), cookie);
}

RequestTrackerTask::~RequestTrackerTask() {
    LOGF(Log::MA2, "UCC::UI::RequestTrackerTask[%p]::~RequestTrackerTask(%u)", static_cast<void*>(this),
         entry(0)->cookie);
    // The entries were made with placement new, so their destructors are called by hand, for the
    // first m_count only.
    for (size_t i = 0; i < m_count; ++i) entry(i)->~Entry();
}

// A false return means the task is full and unchanged, so the status still has to be sent some
// other way. The count goes up only after the entry is built.
bool RequestTrackerTask::takeNext(uint32_t cookie, const UCC::ProgressStatus& status) {
    if (m_count == kMaxStatuses) return false;
    new (entry(m_count)) Entry{cookie, status};
    ++m_count;
    return true;
}

bool RequestTrackerTask::isReady(Resolver*) { return true; }

void RequestTrackerTask::ui_exec(NetClient* netClient, uint64_t) {
    for (size_t i = 0; i < m_count; ++i) {
        // A tracker may have closed the client: what follows is dropped, as its own task would have been.
        if (i != 0 && !netClient->hasUIClient()) return;
        if (RequestTrackersMap* rtm = netClient->ui_rtm()) rtm->onStatus(entry(i)->cookie, entry(i)->status);
    }
}

std::string RequestTrackerTask::io_info() {
    // Three statuses with a first cookie of 7 give "RequestTracker for 7 and 2 more".
    std::string info = "RequestTracker for " + std::to_string(entry(0)->cookie);
    if (m_count > 1) info += " and " + std::to_string(m_count - 1) + " more";
    return info;
}

}  // namespace UCC::UI
