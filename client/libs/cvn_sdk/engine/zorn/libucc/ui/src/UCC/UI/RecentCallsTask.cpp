/*
 * Carries a recent calls reply, or one record arriving in real time, from the io side to the
 * persona's call history on the UI side. A load method decodes the packet first; requestObjects
 * then asks the resolver for the users named by the items, and isReady holds the task back while
 * one of them is unresolved. ui_exec finds the persona by the uid stored at load time and hands
 * the items over through apply.
 */
#include "cvn_libucc_ui/UCC/UI/RecentCallsTask.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCP/PKT/Commands.h"
#include "cvn_libucc_ui/UCC/UI/ACallHistory.h"
#include "cvn_libucc_ui/UCC/UI/AClient.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/Resolver.h"

namespace UCC::UI {

namespace recentcalls {

constexpr uint16_t kGroupReplyKind = 4;
constexpr uint16_t kEverySinceFlag = 0x1;
constexpr uint16_t kGroupKeyType = 2;
constexpr uint32_t kRecordEntry = 118;

// Telephone users carry 1 in their top byte; they have no user record to wait for.
bool needsUser(uint64_t uid) { return uid != 0 && (uid >> 56) != 1; }

}  // namespace recentcalls

using namespace recentcalls;

RecentCallsTask::RecentCallsTask() = default;

void RecentCallsTask::load(UCP::PKT::CallMessage* message, NetClient* netClient) {
    // The channel is turned into a uid now, because ui_exec runs later without the message.
    m_personaUid = netClient->io_channel2uid(message->channel());
    m_count = message->u16At(22);
    m_lastTS = message->u64At(32);
    if (message->messageType() == kGroupReplyKind) {
        m_flags |= GroupReply;
        m_groupKey = CHRecentKey{message->u64At(24), message->u16At(20) == kGroupKeyType};
    }
    // One of the two reply kinds is set, by bit 0 alone: a value of 3 gives SyncReply and 2 gives
    // PageReply.
    m_flags |= (message->u16At(18) & kEverySinceFlag) ? SyncReply : PageReply;
    UCP::PKT::KVPacket::Iterator it(message);
    while (it.isValid()) {
        if (it.key() == kRecordEntry && it.type() == UCP::PKT::KV_MARK) {
            CHItemInfo info;
            // The loop relies on this call to move the iterator past the record, hence the
            // continue without nextReq; stepping again would lose the entry that follows.
            info.load(it, true);
            m_items.push_back(std::move(info));
            continue;
        }
        LOGF(Log::PNC, "UCC::UI skip entry 0x%08X in recents response", it.tag());
        it.nextReq();
    }
}

// No reply flag is set here, so apply passes the single item to onCallInfo and reports neither a
// page nor a sync.
void RecentCallsTask::loadRealTimeItem(UCP::PKT::CallMessage* message, NetClient* netClient) {
    m_personaUid = netClient->io_channel2uid(message->channel());
    UCP::PKT::KVPacket::Iterator it(message);
    CHItemInfo info;
    info.load(it, false);
    m_items.push_back(std::move(info));
}

void RecentCallsTask::requestObjects(Resolver* resolver) {
    for (const CHItemInfo& item : m_items)
        if (needsUser(item.key.id)) resolver->requestUser(item.key.id);
}

bool RecentCallsTask::isReady(Resolver* resolver) {
    for (const CHItemInfo& item : m_items) {
        if (!needsUser(item.key.id)) continue;
        const ANetUserInfo* user = resolver->findUser(item.key.id);
        // Only a known but unresolved user holds the task back. One that the resolver does not
        // have is not waited for.
        if (user && !user->isResolved()) return false;
    }
    return true;
}

void RecentCallsTask::io_exec(NetClient* netClient, Resolver* resolver) { ResolvTask::io_exec(netClient, resolver); }

std::string RecentCallsTask::io_info() { return "RecentCallsTask"; }

void RecentCallsTask::ui_exec(NetClient* netClient, uint64_t) {
    AClient* client = netClient->uiClient();
    APersona* persona = client ? client->findPersona(m_personaUid) : nullptr;
    if (!persona) {
        LOGF(Log::PNC, "UCC::UI persona %llu not found for call hisotry",
             static_cast<unsigned long long>(m_personaUid));
        return;
    }
    if (!persona->callHistory()) {
        LOGF(Log::DBG, "UCC::UI RecentCallsTask ignore ui_exec, call history is NULL");
        return;
    }
    apply(persona->callHistory());
}

void RecentCallsTask::apply(ACallHistory* history) {
    // A group reply needs its group to be in the history already; without it the items and the
    // closing notices are dropped together.
    if (m_flags & GroupReply) {
        ACallHistoryGroup* group = history->findGroup(m_groupKey);
        if (!group) {
            LOGF(Log::PNC, "UCC::UI recent call group %llu : %i not found",
                 static_cast<unsigned long long>(m_groupKey.id), int(m_groupKey.isGroup));
            return;
        }
        // Items go in before the closing notice, so the history holds them when
        // onRecentGroupLoaded or onRecentSyncDone runs.
        for (const CHItemInfo& item : m_items) history->onCallInfoForGroup(group, item);
        if (m_flags & PageReply) history->onRecentGroupLoaded(group, m_count, m_lastTS);
        if (m_flags & SyncReply) history->onRecentSyncDone();
        return;
    }
    for (const CHItemInfo& item : m_items) history->onCallInfo(item, m_flags & SyncReply);
    if (m_flags & PageReply) history->onRecentLoaded(m_count, m_lastTS);
    if (m_flags & SyncReply) history->onRecentSyncDone();
}

}  // namespace UCC::UI
