/*
 * Tracks one call group's newest record and its page loading: requested is non-zero while a page
 * is owed, and pageTS is where the next one starts.
 */
#include "cvn_libucc_ui/UCC/UI/ACallHistoryGroup.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/UCCCallRecentRequest.h"

namespace UCC::UI {

namespace chgroup {

constexpr uint32_t kGroupPage = 20;

}  // namespace chgroup

using namespace chgroup;

void ACallHistoryGroup::init(NetClient* netClient, uint32_t channel, bool ready) {
    requested = kGroupPage;
    if (ready) startLoadRequest(netClient, channel);
}

void ACallHistoryGroup::startLoadRequest(NetClient* netClient, uint32_t channel) {
    (new UCCCallRecentRequest(netClient, channel, record.key, pageTS, requested))->postExec();
}

// Takes over a newer record but keeps the old ts, because the caller passes the group to updateTS
// right afterwards.
bool ACallHistoryGroup::syncInfo(const CHItemInfo& info) {
    if (info.ts <= record.ts) return false;
    const uint64_t ts = record.ts;
    record = info;
    record.ts = ts;
    return true;
}

void ACallHistoryGroup::onLoaded(uint32_t count, uint64_t lastTS) {
    LOGF(Log::EVT, "UCC::UI::ACallHistoryGroup[%p] load completed (loaded %u of %u, last ts: %llu)",
         static_cast<void*>(this), count, requested, static_cast<unsigned long long>(lastTS));
    // Compared before requested is cleared: 12 of 20 is complete, 20 of 20 is not.
    complete = count < requested;
    requested = 0;
    if (count != 0) pageTS = lastTS;
}

}  // namespace UCC::UI
