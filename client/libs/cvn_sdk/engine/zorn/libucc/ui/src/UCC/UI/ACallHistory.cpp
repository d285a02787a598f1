/*
 * Keeps the call history as groups, found by key in m_groups and ordered by time in
 * m_groupsByTime, and fills them with UCCCallRecentRequest. There are two kinds of load: a sync
 * that starts from m_syncTime after a connection is ready, and page loads for the whole history or
 * one group. A disconnect sets SyncPending, which holds page loads back until the sync answers are
 * counted down to zero; fixUpReady then sends what is still owed. The methods that check their
 * thread expect the main thread.
 */
#include "cvn_libucc_ui/UCC/UI/ACallHistory.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/CntUserPriorityManager.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/UCCCallRecentRequest.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace UCC::UI {

namespace callhistory {

using HistoryULL = unsigned long long;
constexpr uint32_t kCallKindWithPeer = 2;

// A request needs the chat client; without one the connection is gone and the next readiness asks again.
bool haveClient(NetClient* netClient) { return netClient->client() != nullptr; }

}  // namespace callhistory

using namespace callhistory;

ACallHistory::ACallHistory(NetClient* netClient) : m_netClient(netClient, true) {}

ACallHistory::~ACallHistory() = default;

void ACallHistory::onClientConnected() {
    CVN_DCHECK_MAIN_THREAD();
    // The login time serves as a starting point the first time only. On a reconnect the older
    // value stays, so that the sync reaches back over the time offline.
    if (m_syncTime != 0) return;
    if (UCC::Client* client = m_netClient->client()) m_syncTime = client->loginServerTime();
}

void ACallHistory::onClientReady(uint32_t connection) {
    CVN_DCHECK_MAIN_THREAD();
    m_connection = connection;
    m_flags |= Ready;
    if (m_syncTime != 0 && haveClient(m_netClient.get())) {
        // Set to 1, not added to: answers still owed to an earlier connection no longer count.
        m_pendingSyncs = 1;
        (new UCCCallRecentRequest(m_netClient.get(), m_connection, m_syncTime, 0))->postExec();
    }
    // On a first connection SyncPending is not set, so page loads go out at once beside the sync.
    // After a disconnect this call returns early and onRecentSyncDone makes it again.
    fixUpReady();
}

void ACallHistory::fixUpReady() {
    CVN_DCHECK_MAIN_THREAD();
    if (!(m_flags & Ready) || (m_flags & SyncPending)) {
        LOGF(Log::DBG, "UCC::UI call history flags is %02X", m_flags);
        return;
    }
    if (!haveClient(m_netClient.get())) return;
    // A page size or a group's requested count stays non-zero until its answer arrives, so a
    // request lost with the connection is sent again here with the same start and size.
    if (m_pageSize != 0)
        (new UCCCallRecentRequest(m_netClient.get(), m_connection, m_lastLoadedTS, m_pageSize))->postExec();
    for (const auto& [key, group] : m_groups)
        if (group->requested != 0) group->startLoadRequest(m_netClient.get(), m_connection);
}

void ACallHistory::onClientDisconnected() {
    CVN_DCHECK_MAIN_THREAD();
    m_connection = kNoConnection;
    m_flags &= ~uint32_t(Ready);
    // With no sync time there is nothing to catch up from, and page loads need not wait.
    if (m_syncTime != 0) m_flags |= SyncPending;
}

void ACallHistory::onFlushTime(uint64_t time) {
    CVN_DCHECK_MAIN_THREAD();
    // While a sync is owed the time must not move: if it is 100 at the disconnect and a flush
    // reports 200, the sync still has to ask from 100 or calls in between would be missed.
    if (!(m_flags & SyncPending)) m_syncTime = time;
}

ACallHistoryGroup* ACallHistory::findGroup(const CHRecentKey& key) const {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = m_groups.find(key);
    return it == m_groups.end() ? nullptr : it->second.get();
}

void ACallHistory::onCallInfo(const CHItemInfo& info, bool needSync) {
    CVN_DCHECK_MAIN_THREAD();
    RefObj::Ptr<ACallHistoryObject> item(createItem(info));
    if (!item) return;
    bool accepted = false;
    const auto found = m_groups.find(info.key);
    if (found == m_groups.end()) {
        RefObj::Ptr<ACallHistoryGroup> group(createGroup(info));
        if (!group) return;
        // The time order is tried first; a group it refuses does not get into the map either, so
        // the two stay in step.
        if (m_groupsByTime.tryAddItem(group.get())) {
            m_groups.emplace(info.key, group);
            // The group always notes its first page as wanted; the request itself goes out now
            // only if the connection is ready, otherwise from fixUpReady.
            group->init(m_netClient.get(), m_connection, (m_flags & Ready) && haveClient(m_netClient.get()));
            accepted = group->calls.tryAddItem(item.get());
            onGroupAdded(group.get(), item.get());
        } else {
            LOGF(Log::PNC, "UCC::UI:: fail add call history group %llu : %i with ts %llu", HistoryULL(info.key.id),
                 int(info.key.isGroup), HistoryULL(info.ts));
        }
    } else {
        ACallHistoryGroup* group = found->second.get();
        accepted = addToGroup(group, item.get());
        if (needSync) {
            LOGF(Log::DBG, "UCC::UI::ACallHistory[%p] need sync group %llu:%i", static_cast<void*>(this),
                 HistoryULL(info.key.id), int(info.key.isGroup));
            if (haveClient(m_netClient.get())) {
                // Counted before it is posted, so the sync is not declared complete until this
                // group's answer is in as well.
                ++m_pendingSyncs;
                (new UCCCallRecentRequest(m_netClient.get(), m_connection, info.key, m_syncTime, 0))->postExec();
            }
        }
    }
    if (accepted) tellPriorityManager(info);
}

void ACallHistory::onCallInfoForGroup(ACallHistoryGroup* group, const CHItemInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    RefObj::Ptr<ACallHistoryObject> item(createItem(info));
    if (item && addToGroup(group, item.get())) tellPriorityManager(info);
}

// A refused item changes nothing and calls no hook. For an accepted one the order matters:
// syncInfo tells whether the item is newer than the group's record, updateTS then moves the group
// in the time order, and the hook comes last, when both are up to date.
bool ACallHistory::addToGroup(ACallHistoryGroup* group, ACallHistoryObject* item) {
    if (!group->calls.tryAddItem(item)) return false;
    const bool changed = group->syncInfo(item->record);
    if (changed) m_groupsByTime.updateTS(group, item);
    onItemAdded(group, item, changed);
    return true;
}

void ACallHistory::tellPriorityManager(const CHItemInfo& info) {
    if (m_priorityManager && info.key122 == kCallKindWithPeer)
        m_priorityManager->any_onCall(info.key.id, static_cast<uint32_t>(info.key123));
}

void ACallHistory::onRecentLoaded(uint32_t count, uint64_t lastTS) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "UCC::UI::ACallHistory[%p] load completed (loaded %u of %u, last ts: %llu)",
         static_cast<void*>(this), count, m_pageSize, HistoryULL(lastTS));
    // Fewer than asked for means the end: 13 of 20 sets AllLoaded, 20 of 20 does not. The
    // comparison has to come before the page size is cleared.
    if (count < m_pageSize) m_flags |= AllLoaded;
    m_pageSize = 0;
    // An empty page carries no new position, so the old one is kept.
    if (count != 0) m_lastLoadedTS = lastTS;
    onHistoryLoaded(count, lastTS);
}

void ACallHistory::onRecentGroupLoaded(ACallHistoryGroup* group, uint32_t count, uint64_t lastTS) {
    CVN_DCHECK_MAIN_THREAD();
    // The group's state is updated before the hook, which therefore sees the new complete flag and
    // page position.
    group->onLoaded(count, lastTS);
    onGroupHistoryLoaded(group, count, lastTS);
}

void ACallHistory::onRecentSyncDone() {
    CVN_DCHECK_MAIN_THREAD();
    // A late answer of an earlier connection finds no count to take from.
    if (m_pendingSyncs != 0) --m_pendingSyncs;
    // With three answers outstanding the first two just log; the third clears SyncPending and
    // releases the page loads held back meanwhile.
    if (m_pendingSyncs == 0) {
        m_flags &= ~uint32_t(SyncPending);
        LOGF(Log::DBG, "UCC::UI::ACallHistory[%p] sync completed", static_cast<void*>(this));
        fixUpReady();
    } else {
        LOGF(Log::DBG, "UCC::UI::ACallHistory[%p] sync wait for %i responses", static_cast<void*>(this),
             int(m_pendingSyncs));
    }
}

}  // namespace UCC::UI
