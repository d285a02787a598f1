/*
 * Keeps calls, voice mails and recordings in three lists, newest first, and reports changes to
 * hooks such as onItemAdded along with the entry's index. Requests are posted to NetClient, which
 * runs them on the io thread; the lists belong to the main thread and change when records come
 * back through the add, del and mark methods. A load first notes the ids already listed as
 * unconfirmed, each record that arrives strikes its id out, and the list end method deletes what
 * is left. So a list end has to come after the records of its load.
 */
#include "cvn_radivo/SPC/History.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_radivo/SPC/NetClient.h"

namespace SPC {

// Links entry in front of before, or at the end when before is null. The caller keeps the order
// and must not pass an id that is already listed: emplace leaves an existing map slot alone, so
// find would go on returning the older entry.
template <class Entry>
void EntryList<Entry>::insertBefore(Entry* entry, Entry* before) {
    m_byId.emplace(entry->record.id, entry);
    ++m_size;
    if (!before) {
        entry->prev = last;
        entry->next = nullptr;
        if (last)
            last->next = entry;
        else
            first = entry;
        last = entry;
        return;
    }
    entry->next = before;
    entry->prev = before->prev;
    if (before->prev)
        before->prev->next = entry;
    else
        first = entry;
    before->prev = entry;
}

template <class Entry>
void EntryList<Entry>::unlink(Entry* entry) {
    // The slot is erased only if it points at this very entry, so unlinking one can't drop the
    // lookup of another with the same id. The entry itself is not deleted; that is left to the
    // caller.
    if (auto it = m_byId.find(entry->record.id); it != m_byId.end() && it->second == entry) m_byId.erase(it);
    --m_size;
    if (entry->prev)
        entry->prev->next = entry->next;
    else
        first = static_cast<Entry*>(entry->next);
    if (entry->next)
        entry->next->prev = entry->prev;
    else
        last = static_cast<Entry*>(entry->prev);
    entry->prev = entry->next = nullptr;
}

template <class Entry>
Entry* EntryList<Entry>::find(const Id& id) const {
    auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

// Walks toward both ends at once: the entries that change most sit near one end or the other.
template <class Entry>
unsigned EntryList<Entry>::indexOf(const Entry* entry) const {
    const Entry* back = entry;
    const Entry* ahead = entry;
    // Both walks take one step per round, and the first to reach its end gives the index. In a
    // list of five, the entry at index 3 has ahead on the tail after one step, and 5 - 1 - 1 = 3.
    // The entry must belong to this list.
    for (unsigned steps = 0;; ++steps) {
        if (!back->prev) return steps;
        if (!ahead->next) return static_cast<unsigned>(m_size - 1 - steps);
        back = static_cast<const Entry*>(back->prev);
        ahead = static_cast<const Entry*>(ahead->next);
    }
}

// The member templates are defined in this source file, so a further entry type needs its own
// instantiation here before other files can link against it.
template struct EntryList<AHistoryItem>;
template struct EntryList<AVoiceMail>;
template struct EntryList<ARecording>;

namespace {

template <class Entry>
Entry* nextOf(Entry* e) {
    return static_cast<Entry*>(e->next);
}

template <class Entry>
Entry* prevOf(Entry* e) {
    return static_cast<Entry*>(e->prev);
}

// The entry with the id and its index, or null.
template <class Entry, class Id>
Entry* findById(const EntryList<Entry>& list, const Id& id, unsigned& index) {
    Entry* e = list.find(id);
    index = e ? list.indexOf(e) : 0;
    return e;
}

// Where a record of that order key goes: before the first entry with a smaller key, so after those with an equal
// one. The list is in that order already, so the walk runs from both ends and stops at whichever reaches the place
// first: a page sent newest first appends, one sent oldest first prepends.
template <class Entry, class Key>
Entry* insertionPoint(const EntryList<Entry>& list, Key key, Key (*keyOf)(const Entry&), unsigned& index) {
    const auto n = static_cast<unsigned>(list.size());
    Entry* back = list.last;
    unsigned steps = 0;
    // With keys 90, 70, 50 and a new key 60, round 0 rules out 90 and 50; in round 1 back stands
    // on 70, which isn't smaller, so the place is right after it, at index 3 - 1 = 2. A new key of
    // 70 lands at index 2 as well, behind its equal.
    for (Entry* front = list.first; front; front = nextOf(front), back = prevOf(back), ++steps) {
        if (keyOf(*front) < key) {
            index = steps;
            return front;
        }
        if (!(keyOf(*back) < key)) {
            index = n - steps;
            return nextOf(back);
        }
    }
    // Only an empty list gets here: otherwise one of the two tests holds before front runs off the
    // end.
    index = n;
    return nullptr;
}

uint64_t mtimeOf(const AHistoryItem& e) { return e.record.mtime; }
uint32_t callTimeOf(const AVoiceMail& e) { return e.record.callTime; }
uint32_t startTimeOf(const ARecording& e) { return e.record.startTime; }

unsigned long long historyUll(uint64_t v) { return static_cast<unsigned long long>(v); }

}  // namespace

AHistory::AHistory(NetClient* client) : m_client(client, true) {}

AHistory::~AHistory() { clear(); }

// Frees the entries without calling the removal hooks. Each one is unlinked before it is deleted,
// because unlink reads its id and its links.
void AHistory::clear() {
    while (AHistoryItem* e = m_calls.first) {
        m_calls.unlink(e);
        delete e;
    }
    while (AVoiceMail* e = m_voiceMails.first) {
        m_voiceMails.unlink(e);
        delete e;
    }
    while (ARecording* e = m_recordings.first) {
        m_recordings.unlink(e);
        delete e;
    }
}

void AHistory::onClientReady(bool autoLoad) {
    CVN_DCHECK_MAIN_THREAD();
    if (autoLoad) {
        if (autoLoadCalls) loadCalls(50);
        if (autoLoadVoiceMails) loadVoiceMails(50);
        if (autoLoadRecordings) loadRecordings(50);
    }
    // While m_ready is false, loadCalls only stores its limit, so the request goes out below, once
    // the flag is set. That covers a load asked for before the client was ready as well.
    m_ready = true;
    if (m_pendingCallsLimit != 0) {
        const uint64_t from = m_lastMTime;
        const uint32_t limit = m_pendingCallsLimit;
        m_client->post([from, limit](NetClient& nc) { nc.io_loadHistory(from, limit); });
    }
}

// Once ready, a second load is refused while the first still waits for historyListEnd. Before
// that, repeated calls merge and the larger limit wins: 100 asked for early and 50 from
// onClientReady leave 100.
void AHistory::loadCalls(unsigned limit) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_pendingCallsLimit != 0 && m_ready) {
        LOGF(Log::PNC, "SPC:: try call History::loadCalls with pending request");
        return;
    }
    m_unconfirmedCalls.clear();
    for (AHistoryItem* e = m_calls.first; e; e = nextOf(e)) m_unconfirmedCalls.insert(e->record.id);
    m_lastMTime = 0;
    m_pendingCallsLimit = std::max<uint32_t>(m_pendingCallsLimit, limit);
    if (m_ready) m_client->post([limit](NetClient& nc) { nc.io_loadHistory(0, limit); });
}

void AHistory::loadVoiceMails(unsigned limit) {
    CVN_DCHECK_MAIN_THREAD();
    m_unconfirmedVoiceMails.clear();
    for (AVoiceMail* e = m_voiceMails.first; e; e = nextOf(e)) m_unconfirmedVoiceMails.insert(e->record.id);
    m_client->post([limit](NetClient& nc) { nc.io_loadVoiceMails(limit); });
}

void AHistory::loadRecordings(unsigned limit) {
    CVN_DCHECK_MAIN_THREAD();
    m_unconfirmedRecordings.clear();
    for (ARecording* e = m_recordings.first; e; e = nextOf(e)) m_unconfirmedRecordings.insert(e->record.id);
    m_client->post([limit](NetClient& nc) { nc.io_loadRecordings(limit); });
}

// Ids are unique in each list: a record whose id is listed already updates that entry, wherever it stands.
void AHistory::addItem(const SPP::HistoryItem& record) {
    CVN_DCHECK_MAIN_THREAD();
    m_unconfirmedCalls.erase(record.id);
    unsigned index = 0;
    if (AHistoryItem* e = findById(m_calls, record.id, index)) {
        LOGF(Log::DBG, "SPC:: history item %llu already present", historyUll(record.id));
        // isNew is the one field taken over; the entry keeps its mtime and with it its place in
        // the order.
        if (e->record.isNew != record.isNew) {
            e->record.isNew = record.isNew;
            onItemChanged(e, index);
        }
        return;
    }
    AHistoryItem* before = insertionPoint<AHistoryItem, uint64_t>(m_calls, record.mtime, &mtimeOf, index);
    AHistoryItem* entry = createNewItem(record);
    m_calls.insertBefore(entry, before);
    // m_callsLoaded turns true at the first historyListEnd, so the hook can tell the initial fill
    // from later arrivals.
    onItemAdded(entry, index, m_callsLoaded);
}

void AHistory::historyListEnd(unsigned count, uint64_t lastMTime) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::DBG, "SPC:: History::historyListEnd(%u, %llu)", count, historyUll(lastMTime));
    // A copy, since delItem calls a hook, and a hook that reaches addItem or loadCalls would
    // change the set under the loop.
    const std::set<uint64_t> lost = m_unconfirmedCalls;
    for (uint64_t id : lost) {
        LOGF(Log::WRN, "Remove History Item %llu as lost", historyUll(id));
        delItem(id);
    }
    m_unconfirmedCalls.clear();
    m_callsLoaded = true;
    m_lastMTime = lastMTime;
    // Cleared before the hook, so that onItemsLoaded can call loadCalls again without being
    // refused.
    m_pendingCallsLimit = 0;
    onItemsLoaded(count);
}

// The index is taken while the entry is still linked, the hook runs when the list no longer holds
// it but its record can still be read, and the delete comes last. The hook must not keep the
// pointer.
void AHistory::delItem(uint64_t id) {
    CVN_DCHECK_MAIN_THREAD();
    unsigned index = 0;
    AHistoryItem* e = findById(m_calls, id, index);
    if (!e) {
        LOGF(Log::DBG, "SPC:: History item for call %llu not found", historyUll(id));
        return;
    }
    m_calls.unlink(e);
    onItemRemoved(e, index);
    delete e;
}

void AHistory::markOldItem(uint64_t id) {
    CVN_DCHECK_MAIN_THREAD();
    unsigned index = 0;
    AHistoryItem* e = findById(m_calls, id, index);
    if (!e) {
        LOGF(Log::DBG, "SPC:: History item for call %llu not found", historyUll(id));
        return;
    }
    if (!e->record.isNew) {
        LOGF(Log::DBG, "SPC:: History item for call %llu is not new", historyUll(id));
        return;
    }
    e->record.isNew = false;
    onItemChanged(e, index);
}

// Removes calls up to and including mtime. index counts the entries kept so far, so each removal
// is reported at the position held at that moment: with 90, 70, 50 and a bound of 70, both 70 and
// 50 go at index 1.
void AHistory::clearItems(uint64_t mtime) {
    CVN_DCHECK_MAIN_THREAD();
    unsigned index = 0;
    for (AHistoryItem* e = m_calls.first; e;) {
        // Read first, because unlink clears the link and e is then deleted. It is held across
        // onItemRemoved, so the hook must not remove the entry that follows.
        AHistoryItem* next = nextOf(e);
        if (e->record.mtime <= mtime) {
            m_calls.unlink(e);
            onItemRemoved(e, index);
            delete e;
        } else {
            ++index;
        }
        e = next;
    }
}

void AHistory::addVoiceMail(const SPP::VoiceMail& record) {
    CVN_DCHECK_MAIN_THREAD();
    m_unconfirmedVoiceMails.erase(record.id);
    unsigned index = 0;
    if (AVoiceMail* e = findById(m_voiceMails, record.id, index)) {
        LOGF(Log::DBG, "SPC:: voice mail [%s] already present", record.id.c_str());
        // Changes to several fields add up to one hook call. callTime isn't taken over, so the
        // entry keeps its place.
        bool changed = false;
        if (e->record.isNew != record.isNew) {
            e->record.isNew = record.isNew;
            changed = true;
        }
        if (e->record.transcriptStatus != record.transcriptStatus) {
            e->record.transcriptStatus = record.transcriptStatus;
            changed = true;
        }
        if (e->record.transcriptURL != record.transcriptURL) {
            e->record.transcriptURL = record.transcriptURL;
            changed = true;
        }
        if (changed) onVoiceMailChanged(e, index);
        return;
    }
    AVoiceMail* before = insertionPoint<AVoiceMail, uint32_t>(m_voiceMails, record.callTime, &callTimeOf, index);
    AVoiceMail* entry = createVoiceMail(record);
    m_voiceMails.insertBefore(entry, before);
    onVoiceMailAdded(entry, index, m_voiceMailsLoaded);
}

void AHistory::voiceMailListEnd(unsigned, unsigned) {
    CVN_DCHECK_MAIN_THREAD();
    const std::set<std::string> lost = m_unconfirmedVoiceMails;
    for (const std::string& id : lost) {
        LOGF(Log::WRN, "Remove Voice Mail [%s] as lost", id.c_str());
        delVoiceMail(id);
    }
    m_unconfirmedVoiceMails.clear();
    m_voiceMailsLoaded = true;
}

void AHistory::delVoiceMail(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    unsigned index = 0;
    AVoiceMail* e = findById(m_voiceMails, id, index);
    if (!e) return;
    m_voiceMails.unlink(e);
    onVoiceMailRemoved(e, index);
    delete e;
}

void AHistory::markOldVoiceMail(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    unsigned index = 0;
    // The walk goes on from e after the hook, so onVoiceMailChanged must not remove that entry. An
    // unknown id passes without a log line.
    for (AVoiceMail* e = m_voiceMails.first; e; e = nextOf(e), ++index) {
        if (e->record.id != id) continue;
        if (e->record.isNew) {
            e->record.isNew = false;
            onVoiceMailChanged(e, index);
        } else {
            LOGF(Log::EVT, "SPC voice mail [%s] is not new", id.c_str());
        }
    }
}

void AHistory::addRecording(const SPP::Recording& record) {
    CVN_DCHECK_MAIN_THREAD();
    m_unconfirmedRecordings.erase(record.id);
    unsigned index = 0;
    // A listed recording counts as confirmed, but nothing in it is updated and no hook runs.
    if (findById(m_recordings, record.id, index)) {
        LOGF(Log::DBG, "SPC:: recording [%s] already present", record.id.c_str());
        return;
    }
    ARecording* before = insertionPoint<ARecording, uint32_t>(m_recordings, record.startTime, &startTimeOf, index);
    ARecording* entry = createRecording(record);
    m_recordings.insertBefore(entry, before);
    onRecordingAdded(entry, index, m_recordingsLoaded);
}

void AHistory::recListEnd(unsigned, unsigned) {
    CVN_DCHECK_MAIN_THREAD();
    const std::set<std::string> lost = m_unconfirmedRecordings;
    for (const std::string& id : lost) {
        LOGF(Log::WRN, "Remove Recording [%s] as lost", id.c_str());
        delRecording(id);
    }
    m_unconfirmedRecordings.clear();
    m_recordingsLoaded = true;
}

void AHistory::delRecording(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    unsigned index = 0;
    ARecording* e = findById(m_recordings, id, index);
    if (!e) return;
    m_recordings.unlink(e);
    onRecordingRemoved(e, index);
    delete e;
}

// The ids are gathered here because the list belongs to the main thread; the lambda carries its
// own copy over. The flags in the list stay set for now: markOldItem or addItem clears them later.
void AHistory::markOldAllCalls() {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<uint64_t> ids;
    for (AHistoryItem* e = m_calls.first; e; e = nextOf(e))
        if (e->record.isNew) ids.push_back(e->record.id);
    if (ids.empty()) {
        LOGF(Log::EVT, "SPC::AHistory::markOldAllCalls() new calls not found, ignore call");
        return;
    }
    m_client->post([ids](NetClient& nc) { nc.io_markOldCalls(ids); });
}

void AHistory::deleteCall(uint64_t id) {
    CVN_DCHECK_MAIN_THREAD();
    m_client->post([id](NetClient& nc) { nc.io_deleteCall(id); });
}

void AHistory::deleteAllCalls() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_calls.first) {
        LOGF(Log::FLT, "SPC::AHistory::deleteAllCalls - call history is empty");
        return;
    }
    // The list is newest first, so this is the highest mtime in it and covers every listed call
    // under an inclusive bound like that of clearItems. A call with a later mtime falls outside.
    const uint64_t mtime = m_calls.first->record.mtime;
    m_client->post([mtime](NetClient& nc) { nc.io_deleteAllCalls(mtime); });
}

void AHistory::markVMAll() {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<std::string> ids;
    for (AVoiceMail* e = m_voiceMails.first; e; e = nextOf(e))
        if (e->record.isNew) ids.push_back(e->record.id);
    if (ids.empty()) {
        LOGF(Log::EVT, "SPC::AHistory::markVMAll() new VM not found, ignore call");
        return;
    }
    m_client->post([ids](NetClient& nc) { nc.io_markOldVMs(ids); });
}

void AHistory::deleteVoiceMail(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    m_client->post([id](NetClient& nc) { nc.io_deleteVoiceMail(id); });
}

// Carries no bound, unlike deleteAllCalls, and is sent even when the local list is empty.
void AHistory::deleteAllVoiceMails() {
    CVN_DCHECK_MAIN_THREAD();
    m_client->post([](NetClient& nc) { nc.io_deleteAllVoiceMails(); });
}

void AHistory::deleteRecording(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    m_client->post([id](NetClient& nc) { nc.io_deleteRecording(id); });
}

void AHistory::deleteAllRecordings() {
    CVN_DCHECK_MAIN_THREAD();
    m_client->post([](NetClient& nc) { nc.io_deleteAllRecordings(); });
}

}  // namespace SPC
