/*
 * Keeps the list of calls in step with what the client reports, folding alike neighbours into one
 * entry. A report becomes a fresh item, which is either merged into the entry at the end it
 * arrives at or added there as a line of its own. User requests to delete go the other way, to the
 * client, and the list changes only when the removals are reported back.
 */
#include "Phone/History/CallHistory.h"

#include "Utils/Text/Util.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace Phone {

void CallHistoryItem::setupItem(const SPP::HistoryItem& record) {
    startTime = record.startTime;
    phoneNumber = record.remote;
    remoteName = record.remoteName;
    callId = record.id;
    resourceId = std::to_string(record.id);
    phoneNumberFormatted = Util::formatPhoneNumber(record.remote, false);
    m_direction = static_cast<int>(record.dir);
    m_status = record.status;
    // Both times are needed and in order: answered at 10000 and stopped at 72500 gives 62 seconds,
    // the rest cut off. The check also keeps the subtraction from going below zero.
    const bool answered = record.answerMS > 0 && record.stopMS > record.answerMS;
    m_durationSeconds = answered ? static_cast<unsigned>((record.stopMS - record.answerMS) / 1000) : 0;
    setupNames();
}

bool CallHistoryItem::canBeMergedWith(const CallHistoryItem& other) const {
    return phoneNumber == other.phoneNumber && m_status == other.m_status && m_direction == other.m_direction &&
           isNew == other.isNew;
}

void CallHistoryItem::mergeWith(const CallHistoryItem& other) {
    ++totalCount;
    // Must come before startTime is raised below: afterwards the other call could never be the
    // later one, and the duration would stay that of the older call.
    if (other.startTime > startTime) m_durationSeconds = other.m_durationSeconds;
    startTime = std::max(startTime, other.startTime);
    // The first merge also records the entry's own id, so from then on the list holds as many ids
    // as totalCount says.
    if (mergedCallIds.empty()) mergedCallIds.push_back(callId);
    mergedCallIds.push_back(other.callId);
}

void CallHistoryItem::deleteItem() {
    CVN_DCHECK_MAIN_THREAD();
    auto phone = env().client();
    if (!phone) return;
    if (mergedCallIds.empty()) {
        phone->deleteCall(callId);
        return;
    }
    // A copy: the removals may come back while we ask.
    const std::vector<uint64_t> ids = mergedCallIds;
    for (uint64_t id : ids) phone->deleteCall(id);
}

CallHistory::CallHistory(std::shared_ptr<const ResourceEnvironment> env) : ResourceStore(std::move(env)) {}

CallHistory::~CallHistory() { detach(); }

std::shared_ptr<CallHistoryItem> CallHistory::tryMerge(const std::shared_ptr<CallHistoryItem>& newItem,
                                                       const std::shared_ptr<CallHistoryItem>& neighbour) {
    if (!neighbour->canBeMergedWith(*newItem)) return nullptr;
    neighbour->mergeWith(*newItem);
    return neighbour;
}

void CallHistory::onHistoryItemAdded(const SPP::HistoryItem* record, unsigned index, bool isNew) {
    CVN_DCHECK_MAIN_THREAD();
    if (!record) return;
    auto item = std::make_shared<CallHistoryItem>(m_env);
    item->setupItem(*record);
    // Set before any merge is tried, because canBeMergedWith compares it: a new call does not join
    // an old entry.
    item->isNew = isNewCall(isNew, record->startTime);
    std::shared_ptr<CallHistoryItem> merged;
    if (index != 0) {
        if (!m_items.empty()) merged = tryMerge(item, m_items.back());
        if (!merged) m_items.push_back(item);
    } else {
        if (!m_items.empty()) merged = tryMerge(item, m_items.front());
        if (!merged) m_items.push_front(item);
    }
    // A merged call is announced as added too, with the existing entry whose count went up.
    ResourceItemPtr raised = merged ? merged : item;
    signals.itemAdded(raised);
}

void CallHistory::onHistoryItemRemoved(const SPP::HistoryItem* record, unsigned) {
    CVN_DCHECK_MAIN_THREAD();
    if (!record) return;
    const uint64_t id = record->id;
    auto it = std::find_if(m_items.begin(), m_items.end(), [id](const std::shared_ptr<CallHistoryItem>& entry) {
        return entry->callId == id ||
               std::find(entry->mergedCallIds.begin(), entry->mergedCallIds.end(), id) != entry->mergedCallIds.end();
    });
    if (it == m_items.end()) return;
    std::shared_ptr<CallHistoryItem> entry = *it;
    if (entry->mergedCallIds.empty()) {
        m_items.erase(it);
        ResourceItemPtr removed = entry;
        signals.itemRemoved(removed);
        return;
    }
    auto& ids = entry->mergedCallIds;
    // An id of the entry that the merged list does not hold (its own, after a faulty report) changes nothing.
    auto pos = std::find(ids.begin(), ids.end(), id);
    if (pos == ids.end()) return;
    --entry->totalCount;
    ids.erase(pos);
    // With one id left the entry becomes a single call again: {7, 8} without 7 gives callId 8 and
    // an empty list. {7, 8, 9} without 7 stays merged and takes 8 as its callId.
    if (ids.size() == 1) {
        entry->callId = ids.front();
        ids.clear();
    } else if (entry->callId == id) {
        entry->callId = ids.front();
    }
    ResourceItemPtr changed = entry;
    signals.itemChanged(changed);
}

unsigned CallHistory::totalItems() const { return static_cast<unsigned>(m_items.size()); }

ResourceItemPtr CallHistory::itemAt(unsigned index) const {
    if (index >= m_items.size()) return nullptr;
    return m_items[index];
}

void CallHistory::deleteAll() {
    CVN_DCHECK_MAIN_THREAD();
    // The entries stay in place here; they go as the client reports each removal.
    if (client) client->deleteAllCalls();
}

void CallHistory::clearItems() { m_items.clear(); }

void CallHistory::markAllItemsOld() {
    CVN_DCHECK_MAIN_THREAD();
    if (client) client->markAllCallsOld();
}

}  // namespace Phone
