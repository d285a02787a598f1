#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libws2sip/SPP/Records.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace SPC {

class NetClient;

// One entry of a list of the history, with a copy of the service's record.
template <class Record>
class AHistoryEntry {
public:
    explicit AHistoryEntry(const Record& r) : record(r) {}
    virtual ~AHistoryEntry() = default;

    AHistoryEntry* prev = nullptr;
    AHistoryEntry* next = nullptr;
    Record record;
};

using AHistoryItem = AHistoryEntry<SPP::HistoryItem>;
using AVoiceMail = AHistoryEntry<SPP::VoiceMail>;
class ARecording : public AHistoryEntry<SPP::Recording> {
public:
    using AHistoryEntry::AHistoryEntry;
    std::string mp3() const { return record.url + ".mp3"; }
};

// An owning intrusive list, newest first, with its entries also found by id. Ids are unique in a list: the caller
// looks an id up before it inserts a record.
template <class Entry>
struct EntryList {
    using Id = std::remove_cvref_t<decltype(std::declval<const Entry&>().record.id)>;

    Entry* first = nullptr;
    Entry* last = nullptr;

    void insertBefore(Entry* entry, Entry* before);
    void unlink(Entry* entry);
    size_t size() const { return m_size; }
    Entry* find(const Id& id) const;
    // The entry's position from the front.
    unsigned indexOf(const Entry* entry) const;

private:
    size_t m_size = 0;
    std::unordered_map<Id, Entry*> m_byId;
};

// The local copy of the call history, voice mails and recordings. Every change comes from the service; the
// user's requests only go to it. Interface thread.
class AHistory {
public:
    explicit AHistory(NetClient* client);
    AHistory(const AHistory&) = delete;
    AHistory& operator=(const AHistory&) = delete;

    virtual AHistoryItem* createNewItem(const SPP::HistoryItem& record) { return new AHistoryItem(record); }
    virtual AVoiceMail* createVoiceMail(const SPP::VoiceMail& record) { return new AVoiceMail(record); }
    virtual ARecording* createRecording(const SPP::Recording& record) { return new ARecording(record); }
    virtual void onItemAdded(AHistoryItem* /*item*/, unsigned /*index*/, bool /*listLoaded*/) {}
    virtual void onItemChanged(AHistoryItem* /*item*/, unsigned /*index*/) {}
    virtual void onItemRemoved(AHistoryItem* /*item*/, unsigned /*index*/) {}
    virtual void onItemsLoaded(unsigned /*count*/) {}
    virtual void onVoiceMailAdded(AVoiceMail* /*item*/, unsigned /*index*/, bool /*listLoaded*/) {}
    virtual void onVoiceMailChanged(AVoiceMail* /*item*/, unsigned /*index*/) {}
    virtual void onVoiceMailRemoved(AVoiceMail* /*item*/, unsigned /*index*/) {}
    virtual void onRecordingAdded(ARecording* /*item*/, unsigned /*index*/, bool /*listLoaded*/) {}
    virtual void onRecordingRemoved(ARecording* /*item*/, unsigned /*index*/) {}
    virtual void destroyHistory() { delete this; }
    virtual ~AHistory();

    // From the client; autoLoad is the client's history auto-load switch.
    void onClientReady(bool autoLoad);
    void onClientDisconnected() { m_ready = false; }
    void loadCalls(unsigned limit);
    void loadVoiceMails(unsigned limit);
    void loadRecordings(unsigned limit);

    // The service's notifications.
    void addItem(const SPP::HistoryItem& record);
    void historyListEnd(unsigned count, uint64_t lastMTime);
    void delItem(uint64_t id);
    void markOldItem(uint64_t id);
    void clearItems(uint64_t mtime);
    void addVoiceMail(const SPP::VoiceMail& record);
    void voiceMailListEnd(unsigned, unsigned);
    void delVoiceMail(const std::string& id);
    void markOldVoiceMail(const std::string& id);
    void addRecording(const SPP::Recording& record);
    void recListEnd(unsigned, unsigned);
    void delRecording(const std::string& id);

    // The user's requests.
    void markOldAllCalls();
    void deleteCall(uint64_t id);
    void deleteAllCalls();
    void markVMAll();
    void deleteVoiceMail(const std::string& id);
    void deleteAllVoiceMails();
    void deleteRecording(const std::string& id);
    void deleteAllRecordings();

    void clear();

    const EntryList<AHistoryItem>& calls() const { return m_calls; }
    const EntryList<AVoiceMail>& voiceMails() const { return m_voiceMails; }
    const EntryList<ARecording>& recordings() const { return m_recordings; }
    bool ready() const { return m_ready; }
    bool callsLoaded() const { return m_callsLoaded; }
    bool voiceMailsLoaded() const { return m_voiceMailsLoaded; }
    bool recordingsLoaded() const { return m_recordingsLoaded; }

    bool autoLoadCalls = true;
    bool autoLoadVoiceMails = true;
    bool autoLoadRecordings = true;

private:
    RefObj::Ptr<NetClient> m_client;
    bool m_ready = false;
    uint64_t m_lastMTime = 0;
    EntryList<AHistoryItem> m_calls;
    bool m_callsLoaded = false;
    uint32_t m_pendingCallsLimit = 0;
    EntryList<AVoiceMail> m_voiceMails;
    bool m_voiceMailsLoaded = false;
    EntryList<ARecording> m_recordings;
    bool m_recordingsLoaded = false;
    std::set<uint64_t> m_unconfirmedCalls;
    std::set<std::string> m_unconfirmedVoiceMails;
    std::set<std::string> m_unconfirmedRecordings;
};

}  // namespace SPC
