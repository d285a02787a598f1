/*
 * Keeps text conversations in step with the server. AChatList routes a record by normalized number
 * to an AChat, which matches it against its messages and then adds, updates or removes one.
 * Messages are placed by start time, and matching walks from the newest end. A message queued here
 * has no id until a server record claims it, and it is sent when the client becomes ready. A
 * disconnect marks messages stale, and those not reported again by the end of a history load are
 * removed.
 */
#include "cvn_radivo/SPC/Chats.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_radivo/SPC/Client.h"
#include "cvn_radivo/SPC/NetClient.h"
#include "cvn_radivo/SPC/Numbers.h"

namespace SPC {

namespace {

// The creation sequence of messages; interface thread only.
uint32_t l_lastMsgIdx = 0;

// The largest uint32_t value, so a queued message never counts as earlier than a dated record, and
// dated records are placed in front of it.
constexpr uint32_t kQueuedStartTime = 0xFFFFFFFFu;
constexpr uint32_t kChatHistoryPage = 50;

// Both values remove the message, but only 6 also lets AChatList::processSMSMessage remove a chat
// that is left empty.
bool isRemoval(const SPP::SMSMessage& record) { return record.status == 5 || record.status == 6; }

}  // namespace

AChat::Message::Message(const SPP::SMSMessage& r) : record(r) {
    // The sequence gives messages with the same start time distinct timestamps, in order of
    // creation.
    timestamp.seq = ++l_lastMsgIdx;
    timestamp.time = r.startTime;
    LOGF(Log::MA1, "SPC::AChat::Message[%p]::Message()", static_cast<void*>(this));
}

AChat::Message::~Message() { LOGF(Log::MA1, "SPC::AChat::Message[%p]::~Message()", static_cast<void*>(this)); }

// Stops being true once a server record fills in the id and the real start time, so the message is
// not sent again on the next ready.
bool AChat::Message::queued() const {
    return record.id.empty() && record.dir == SPP::DirOut && record.status == 1 && record.startTime == kQueuedStartTime;
}

// Only status, stop time, the new mark and media can change after creation. Zero or empty means
// not given, and isNew goes from true to false but not back.
bool AChat::Message::syncInfo(const SPP::SMSMessage& r) {
    bool changed = false;
    if (r.status != 0 && r.status != record.status) {
        record.status = r.status;
        changed = true;
    }
    if (r.stopTime != 0 && r.stopTime != record.stopTime) {
        record.stopTime = r.stopTime;
        changed = true;
    }
    if (!r.isNew && record.isNew) {
        record.isNew = false;
        changed = true;
    }
    if (!r.media.empty() && r.media != record.media) {
        record.media = r.media;
        changed = true;
    }
    return changed;
}

// Tries for a displayable number in three steps: the text as given, local formatting, then a
// server lookup. The "chat:" prefix of the request id routes the answer back through
// AClient::onNumberLookupResponse.
AChat::AChat(NetClient* client, const std::string& number, uint32_t time)
    : m_client(client, true), m_number(normalizePhoneNumber(number)), m_formattedNumber(number), m_lastTime(time) {
    if (isNumberFormatted(number)) return;
    if (tryFormatPhoneNumber(m_number, m_formattedNumber)) return;
    LookupRequest request;
    request.number = m_number;
    const std::string id = "chat:" + m_number;
    m_client->post([id, request](NetClient& nc) { nc.io_requestNumberLookup(id, request); });
}

// The chat owns its messages; here they are deleted without onMessageRemoved.
AChat::~AChat() {
    while (Message* m = m_first) {
        unlink(m);
        delete m;
    }
}

AChatList* AChat::list() const {
    AClient* owner = m_client->client();
    return owner ? owner->chatList() : nullptr;
}

void AChat::onNewMessage(Message* message) {
    if (AChatList* l = list()) l->onNewChatMessage(this, message);
}

void AChat::onMessageSent(Message* message, const Timestamp&) { onMessageUpdated(message); }

void AChat::onMessageUpdated(Message* message) {
    if (AChatList* l = list()) l->onChatMessageUpdated(this, message);
}

void AChat::onMessageRemoved(Message* message) {
    if (AChatList* l = list()) l->onChatMessageRemoved(this, message);
}

// The time only moves forward, so older records arriving with history do not report the chat as
// updated.
bool AChat::syncTS(uint32_t time) {
    if (m_lastTime >= time) return false;
    m_lastTime = time;
    return true;
}

// The messages carry the display text too and are rewritten with it. m_number is untouched, as it
// is the key the chat is stored under.
bool AChat::updateFormattedNumber(const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    if (text == m_formattedNumber) return false;
    m_formattedNumber = text;
    for (Message* m = m_first; m; m = m->next) m->record.remote = text;
    return true;
}

size_t AChat::messageCount() const {
    size_t n = 0;
    for (Message* m = m_first; m; m = m->next) ++n;
    return n;
}

// A null after puts the message at the front, which also covers the empty list.
void AChat::insertAfter(Message* message, Message* after) {
    message->prev = after;
    message->next = after ? after->next : m_first;
    if (message->next)
        message->next->prev = message;
    else
        m_last = message;
    if (after)
        after->next = message;
    else
        m_first = message;
}

// The message must belong to this chat: with a null prev or next the chat's end pointers are
// overwritten without a check. Deleting is left to the caller.
void AChat::unlink(Message* message) {
    if (message->prev)
        message->prev->next = message->next;
    else
        m_first = message->next;
    if (message->next)
        message->next->prev = message->prev;
    else
        m_last = message->prev;
    message->prev = message->next = nullptr;
}

// For a record that is not a removal, each message is tried first by id, then as a queued message
// this record answers, and last as a place to insert.
void AChat::processSMSMessage(const SPP::SMSMessage& record) {
    CVN_DCHECK_MAIN_THREAD();
    if (isRemoval(record)) {
        for (Message* m = m_last; m; m = m->prev) {
            if (m->record.id != record.id) continue;
            // Unlinked before the notice so the list no longer contains it, deleted after so the
            // notice can still read it.
            unlink(m);
            onMessageRemoved(m);
            delete m;
            break;
        }
        return;
    }
    // Text or a local number marks a complete record. Anything less may update a known message but
    // cannot create one.
    const bool full = !record.text.empty() || !record.local.empty();
    Message* sameTime = nullptr;
    Message* earlier = nullptr;
    for (Message* m = m_last; m; m = m->prev) {
        if (!record.id.empty() && m->record.id == record.id) {
            // The server still has this message, so onChatHistoryEnd must not remove it.
            m->stale = false;
            if (m->syncInfo(record)) {
                LOGF(Log::DBG, "SPP:: SMS [%s] changed", record.id.c_str());
                onMessageUpdated(m);
            } else {
                LOGF(Log::DBG, "SPP:: SMS [%s] is unchanged", record.id.c_str());
            }
            return;
        }
        if (record.dir == SPP::DirOut && m->queued()) {
            // The queued message has no id to compare, so recipient and text decide. Both numbers
            // are normalized because the stored one is in display form.
            if (normalizePhoneNumber(m->record.remote) == normalizePhoneNumber(record.remote) &&
                m->record.text == record.text) {
                // Copied before the time is replaced, so onMessageSent gets the timestamp the
                // message had while queued.
                const Timestamp before = m->timestamp;
                m->record.id = record.id;
                m->record.status = record.status;
                m->record.startTime = record.startTime;
                m->record.stopTime = record.stopTime;
                m->record.reason = record.reason;
                m->timestamp.time = record.startTime;
                LOGF(Log::DBG, "SPC:: SMS message to [%s] posted with id [%s]", record.remote.c_str(),
                     record.id.c_str());
                onMessageSent(m, before);
                if (syncTS(record.startTime))
                    if (AChatList* l = list()) l->onChatUpdated(this);
                return;
            }
            continue;
        }
        if (!record.id.empty()) {
            // With times 10, 20, 20, 30 and a new record at 20, the walk keeps the later 20 as
            // sameTime, stops at 10 and inserts after that later 20. It goes on past equal times
            // because one of them may still match by id. A record at 5 finds no neighbour and goes
            // to the front.
            if (m->record.startTime == record.startTime) {
                if (!sameTime) sameTime = m;
            } else if (m->record.startTime < record.startTime) {
                earlier = m;
                break;
            }
        }
    }
    // A record without an id can only claim a queued message; there is nothing to store it under
    // otherwise.
    if (record.id.empty()) {
        LOGF(Log::PNC, "SPC:: message with empty ID not found in history");
        return;
    }
    if (!full) {
        LOGF(Log::DBG, "SPC:: Ignore update not full message [%s]", record.id.c_str());
        return;
    }
    SPP::SMSMessage copy = record;
    std::string local = normalizePhoneNumber(copy.local);
    if (tryFormatPhoneNumber(local, local)) copy.local = local;
    // The chat's own display text replaces the received one, so the message looks like its
    // neighbours and follows updateFormattedNumber.
    copy.remote = m_formattedNumber;
    Message* message = createMessage(copy);
    insertAfter(message, sameTime ? sameTime : earlier);
    onNewMessage(message);
}

// What is still stale now was not reported again since the disconnect and is removed. The next
// pointer is read first because the message may be deleted.
void AChat::onChatHistoryEnd(unsigned count, uint32_t) {
    CVN_DCHECK_MAIN_THREAD();
    historyWanted = false;
    m_historySynced = true;
    for (Message* m = m_first; m;) {
        Message* next = m->next;
        if (m->stale) {
            LOGF(Log::DBG, "SPP::AChat[%p] remove SMS %s by history sync", static_cast<void*>(this),
                 m->record.id.c_str());
            unlink(m);
            onMessageRemoved(m);
            delete m;
        }
        m = next;
    }
    onHistoryLoaded(count);
}

void AChat::onClientDisconnected() {
    CVN_DCHECK_MAIN_THREAD();
    m_historySynced = false;
    // Messages are marked, not deleted, so the chat keeps its content while offline.
    for (Message* m = m_first; m; m = m->next) m->stale = true;
}

void AChat::onClientReady() {
    CVN_DCHECK_MAIN_THREAD();
    // The flag is cleared only when the history ends, so a load cut off by a disconnect is
    // requested again here.
    if (historyWanted) {
        const std::string number = m_number;
        m_client->post([number](NetClient& nc) { nc.io_loadChatHistory(number, kChatHistoryPage); });
    }
    for (Message* m = m_first; m; m = m->next) {
        if (!m->queued()) continue;
        LOGF(Log::EVT, "SPC:: retransmit (or delay send) SMS to [%s] ..", m->record.remote.c_str());
        // The server has never listed a queued message, so without this the end of the history
        // load would remove it.
        m->stale = false;
        const std::string to = m->record.remote;
        const std::string text = m->record.text;
        // The command takes one URL, so the first media entry is sent.
        const std::string url = m->record.media.empty() ? std::string() : m->record.media.front();
        m_client->post([to, text, url](NetClient& nc) { nc.io_sendSMS(to, text, url); });
    }
}

// Sends nothing itself: it appends a message with the marks queued() looks for. The chat owns the
// returned message.
AChat::Message* AChat::queueOutgoing(const std::string& text, const std::vector<std::string>& media) {
    CVN_DCHECK_MAIN_THREAD();
    SPP::SMSMessage record;
    record.remote = m_formattedNumber;
    record.text = text;
    record.media = media;
    record.dir = SPP::DirOut;
    record.status = 1;
    record.startTime = kQueuedStartTime;
    Message* message = createMessage(record);
    insertAfter(message, m_last);
    return message;
}

AChatList::AChatList(NetClient* client) : m_client(client, true) {}

// Map and links are emptied before the chats are destroyed, so a lookup made during the
// destruction finds nothing.
AChatList::~AChatList() {
    std::map<std::string, AChat*> chats;
    chats.swap(m_chats);
    m_first = m_last = nullptr;
    for (auto& [number, chat] : chats) chat->destroyChat();
}

AChat* AChatList::createChat(const std::string& number, uint32_t time) {
    return new AChat(m_client.get(), number, time);
}

// Call only after findChat returned null, since an existing map entry would be overwritten. The
// key is the chat's normalized number, the same form findChat searches for.
AChat* AChatList::doCreateChat(const std::string& number, uint32_t time) {
    AChat* chat = createChat(number, time);
    m_chats[chat->number()] = chat;
    chat->prev = m_last;
    chat->next = nullptr;
    if (m_last)
        m_last->next = chat;
    else
        m_first = chat;
    m_last = chat;
    onNewChatAdded(chat);
    return chat;
}

AChat* AChatList::findChat(const std::string& number) const {
    CVN_DCHECK_MAIN_THREAD();
    auto it = m_chats.find(normalizePhoneNumber(number));
    return it == m_chats.end() ? nullptr : it->second;
}

void AChatList::loadRecent(unsigned limit) {
    CVN_DCHECK_MAIN_THREAD();
    // One request at a time, and none after the list has been loaded; a disconnect clears both
    // flags and allows a new load.
    if (m_flags & (RecentRequested | AllChatsLoaded)) {
        LOGF(Log::WRN, "SPC::AChatList::loadRecent ignore, request already sent or all chats loaded");
        return;
    }
    m_flags |= RecentRequested;
    m_client->post([limit](NetClient& nc) { nc.io_loadRecentChats(limit); });
}

void AChatList::tryAddNewChat(const std::string& number, uint32_t time) {
    CVN_DCHECK_MAIN_THREAD();
    AChat* chat = findChat(number);
    if (!chat) {
        doCreateChat(number, time);
        return;
    }
    if (chat->syncTS(time)) onChatUpdated(chat);
}

void AChatList::onChatListEnd(unsigned count, uint32_t) {
    CVN_DCHECK_MAIN_THREAD();
    m_flags &= ~uint32_t(RecentRequested);
    m_flags |= AllChatsLoaded | RecentLoaded;
    onRecentLoaded(count);
}

void AChatList::processSMSMessage(const SPP::SMSMessage& record) {
    CVN_DCHECK_MAIN_THREAD();
    AChat* chat = findChat(record.remote);
    if (!chat) {
        // Otherwise a chat would be created just to find nothing to remove.
        if (isRemoval(record)) return;
        chat = doCreateChat(record.remote, record.startTime);
    }
    chat->processSMSMessage(record);
    // With status 5 an emptied chat stays in the list. Here it leaves the map and the links before
    // onChatRemoved and is destroyed after it, so the callback can still use the object.
    if (record.status == 6 && !chat->firstMessage()) {
        m_chats.erase(chat->number());
        if (chat->prev)
            chat->prev->next = chat->next;
        else
            m_first = chat->next;
        if (chat->next)
            chat->next->prev = chat->prev;
        else
            m_last = chat->prev;
        chat->prev = chat->next = nullptr;
        onChatRemoved(chat);
        chat->destroyChat();
    }
}

void AChatList::onChatHistoryEnd(const std::string& number, unsigned count, uint32_t time) {
    CVN_DCHECK_MAIN_THREAD();
    AChat* chat = findChat(number);
    if (!chat) {
        LOGF(Log::PNC, "SPC::onChatHistoryEnd chat [%s] not found", number.c_str());
        return;
    }
    chat->onChatHistoryEnd(count, time);
}

void AChatList::onClientDisconnected() {
    CVN_DCHECK_MAIN_THREAD();
    // RecentRequested goes too: the answer to a request may be lost with the connection, and the
    // flag would then block loadRecent. RecentLoaded is kept.
    m_flags &= ~uint32_t(RecentRequested | AllChatsLoaded);
    for (AChat* chat = m_first; chat; chat = chat->next) chat->onClientDisconnected();
}

void AChatList::onClientReady() {
    CVN_DCHECK_MAIN_THREAD();
    for (AChat* chat = m_first; chat; chat = chat->next) chat->onClientReady();
}

}  // namespace SPC
