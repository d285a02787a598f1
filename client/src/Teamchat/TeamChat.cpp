/*
 * Connects a chat of the underlying model to the team client. Model events arrive in the "on"
 * methods, which bring derived state up to date (the name, the read lists, the call states, the
 * searches' copies) and pass the event to a listener that may be null. Paging calls go either to
 * the chat's own history or to the one opened around a found message, as searchShown decides. A
 * busy call is tried again through a one-shot timer, and onCallBusy, onTimer and onCallStarted
 * share the flag that marks the wait. The state has no lock; it relies on the main thread, which
 * most methods check.
 */
#include "Teamchat/TeamChat.h"

#include "Teamchat/Search/TeamChatSearch.h"

#include "Teamchat/Chats/ChatList.h"
#include "Teamchat/Chats/ChatUtils.h"
#include "Teamchat/Client/TeamClient.h"
#include "Utils/Text/Util.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/AMember.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/AUser.h"
#include "cvn_libucc_ui/UCC/UI/AUserInfo.h"
#include "cvn_libucc_ui/UCC/UI/AUsersList.h"
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/TCCCallInfo.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>
#include <ctime>

namespace Team {

namespace {

// The one kind of meta that recentEditableMessage accepts on a message.
constexpr uint32_t kQuoteMeta = 3;

// A read status is ahead of another by its first word, and at an equal first word by the smaller second one.
bool isAhead(const UCC::MRSInfo& a, const UCC::MRSInfo& b) {
    // Written as (value, ts), (5, 8) is ahead of (5, 10), and both are ahead of (4, 1). Equal
    // statuses are not ahead of each other, so a repeated one is not announced as new.
    return a.value > b.value || (a.value == b.value && a.ts < b.ts);
}

// Gives null for a null list and for one that is not a BaseChatsList, so callers have to test the
// result.
UCC::UI::BaseChatsList* baseListOf(ChatList* list) { return dynamic_cast<UCC::UI::BaseChatsList*>(list); }

}  // namespace

// The chat pointer is not owned, so the chat has to detach the timer before it goes.
TeamChat::Timer::Timer(UCC::UI::NetClient* netClient, TeamChat* chat) : UITimer(netClient, 0), m_chat(chat) {
    m_oneShot = true;
}

bool TeamChat::Timer::onTick() {
    if (m_chat) m_chat->onTimer(this);
    // Each run ends after one tick; onCallBusy starts the timer again for the next busy call.
    return false;
}

// m_netClient belongs to the base class and is therefore set before these initialisers use it.
// Without a net client the own id is 0. The info must not be null, since its id is read here. The
// timer and the searches receive a chat still under construction and must not call into it yet.
TeamChat::TeamChat(TeamClientListener* listener, UCC::UI::AChatInfo* info, UCC::UI::APersona* persona,
                   TeamClient* client)
    : AChat(info, persona),
      m_listener(listener),
      m_client(client),
      m_myUID(m_netClient ? m_netClient->myUID() : 0),
      m_busyTimer(new Timer(m_netClient.get(), this)),
      m_searches(std::make_unique<TeamChatSearches>(this, listener, m_netClient.get(), info->id().cid)) {
    CVN_DCHECK_MAIN_THREAD();
}

// The searches are released here and not left to member destruction, because the calls they make
// to the listener carry this chat, whose other members must still exist.
TeamChat::~TeamChat() {
    // The searches of content types 0 to 3 close first, each telling the listener.
    m_searches.reset();
    // A retry still pending must not reach a chat that is gone.
    m_busyTimer->detach();
    m_busyTimer->stop();
}

bool TeamChat::isSMS() const { return ChatList::isSMSChat(this); }

bool TeamChat::searchShown(TeamChatSearchResult** result) {
    *result = nullptr;
    // While no search history is open the active type is -1, and no request is found for it.
    TeamChatSearchRequest* request = m_searches->getSearchRequest(m_searches->activeSearchType);
    // There are three outcomes: false means the chat's own history is shown, true with a result
    // means the history around a found message, and true with null means a search is open but has
    // nothing to show yet. Callers treat the last one differently, so they have to look at both
    // values.
    if (!request) return false;
    if (request->currentFound)
        *result = static_cast<TeamChatSearchResult*>(request->getResultFor(request->currentFound->ts));
    return true;
}

// An open search without a result falls back to the chat's own history here, whereas the paging
// methods below treat that state as having nothing to load.
UCC::UI::MessagesHistory& TeamChat::shownHistory() {
    TeamChatSearchResult* result = nullptr;
    if (searchShown(&result) && result) return result->history();
    return m_messages.history();
}

// Stays with the chat's own history even while a search is open, unlike lastMessage. The cast is
// there because history() is not const; nothing is changed through it.
UCC::UI::AMessage* TeamChat::recentMessage() const {
    CVN_DCHECK_MAIN_THREAD();
    return const_cast<TeamChat*>(this)->m_messages.history().last;
}
UCC::UI::AMessage* TeamChat::firstMessage() {
    CVN_DCHECK_MAIN_THREAD();
    return shownHistory().first;
}
UCC::UI::AMessage* TeamChat::lastMessage() {
    CVN_DCHECK_MAIN_THREAD();
    return shownHistory().last;
}

UCC::UI::AMessage* TeamChat::recentEditableMessage() {
    CVN_DCHECK_MAIN_THREAD();
    // Walks from the newest message to older ones, so the first that passes all the tests is the
    // answer.
    for (UCC::UI::AMessage* m = shownHistory().last; m; m = m->prev) {
        auto* message = dynamic_cast<TeamChatMessage*>(m);
        if (!message) continue;
        if (!(message->flags & UCC::UI::AMessage::Mine) || message->type != UCC::UI::AMessage::Text) continue;
        if (message->deleted) continue;
        // Meta bars editing unless it is a quote: a plain text passes, a text with a quote passes,
        // a text with another meta does not.
        if (!message->meta.empty() && message->metaType != kQuoteMeta) continue;
        // With neither text nor meta there is nothing left to edit.
        if (message->text.empty() && message->meta.empty()) continue;
        return message;
    }
    return nullptr;
}

UCC::UI::AMessage* TeamChat::findMessageEx(uint64_t id) {
    CVN_DCHECK_MAIN_THREAD();
    // The chat's own copy wins when a search holds the same message. A message found further down
    // belongs to a search and goes away when that search closes.
    if (UCC::UI::AMessage* m = m_messages.history().findMessage(id)) return m;
    for (int type = 0; type <= 3; ++type) {
        const TeamChatSearchRequest* request = m_searches->getSearchRequest(type);
        if (UCC::UI::AMessage* m = request ? request->found().findMessage(id) : nullptr) return m;
    }
    return nullptr;
}

void TeamChat::loadRecordsBefore(uint32_t count) {
    CVN_DCHECK_MAIN_THREAD();
    TeamChatSearchResult* result = nullptr;
    // If a search is open without a result, the request is dropped: loading the chat's own history
    // then would extend a list that is not being paged.
    if (!searchShown(&result)) {
        m_messages.loadHistory(count);
    } else if (result) {
        result->loadMorePrev(count);
    }
}
void TeamChat::loadRecordsAfter(uint32_t count) {
    CVN_DCHECK_MAIN_THREAD();
    TeamChatSearchResult* result = nullptr;
    // Later messages can be loaded only inside a search result; the chat's own history has no such
    // load.
    if (searchShown(&result) && result) result->loadMoreNext(count);
}
bool TeamChat::mayHaveRecordsBefore() {
    CVN_DCHECK_MAIN_THREAD();
    TeamChatSearchResult* result = nullptr;
    if (!searchShown(&result)) return !m_messages.historyComplete();
    // Without a result the answer is false, so a view does not keep asking while the search has
    // nothing to page.
    return result && result->earlierState().more;
}
bool TeamChat::mayHaveRecordsAfter() {
    CVN_DCHECK_MAIN_THREAD();
    TeamChatSearchResult* result = nullptr;
    // False for the chat's own history, which is taken to reach its newest message.
    return searchShown(&result) && result && result->laterState().more;
}
bool TeamChat::hasPendingBeforeRequest() {
    CVN_DCHECK_MAIN_THREAD();
    TeamChatSearchResult* result = nullptr;
    // For the chat's own history, a nonzero number of requested messages means a load is under
    // way; the results keep the same kind of number for each side.
    if (!searchShown(&result)) return m_messages.historyRequested() != 0;
    return result && result->earlierState().requested != 0;
}
bool TeamChat::hasPendingAfterRequest() {
    CVN_DCHECK_MAIN_THREAD();
    TeamChatSearchResult* result = nullptr;
    return searchShown(&result) && result && result->laterState().requested != 0;
}

// From here to previousFoundMessage the chat adds nothing but the thread check. The state of the
// searches is kept in m_searches.
void TeamChat::search(const std::string& text, uint32_t count, int contentType, const std::string& ext, bool force) {
    CVN_DCHECK_MAIN_THREAD();
    m_searches->search(text, count, contentType, ext, force);
}
void TeamChat::closeSearchRequest(int contentType, bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    m_searches->closeSearchRequest(contentType, notify);
}
TeamChatSearchRequest* TeamChat::acquireSearchRequest(int contentType) {
    CVN_DCHECK_MAIN_THREAD();
    return m_searches->acquireSearchRequest(contentType);
}
TeamChatSearchRequest* TeamChat::getSearchRequest(int contentType) const {
    CVN_DCHECK_MAIN_THREAD();
    return m_searches->getSearchRequest(contentType);
}
void TeamChat::searchClose(int contentType) {
    CVN_DCHECK_MAIN_THREAD();
    m_searches->searchClose(contentType);
}
void TeamChat::openSearchHistory(int contentType, uint64_t messageId) {
    CVN_DCHECK_MAIN_THREAD();
    m_searches->openSearchHistory(contentType, messageId);
}
uint32_t TeamChat::foundMessagesCount(int contentType) const {
    CVN_DCHECK_MAIN_THREAD();
    return m_searches->foundMessagesCount(contentType);
}
UCC::UI::AMessage* TeamChat::currentFoundMessage(int contentType) const {
    CVN_DCHECK_MAIN_THREAD();
    return m_searches->currentFoundMessage(contentType);
}
uint32_t TeamChat::currentFoundMessageIndex(int contentType) const {
    CVN_DCHECK_MAIN_THREAD();
    return m_searches->currentFoundMessageIndex(contentType);
}
UCC::UI::AMessage* TeamChat::nextFoundMessage(int contentType) {
    CVN_DCHECK_MAIN_THREAD();
    return m_searches->nextFoundMessage(contentType);
}
UCC::UI::AMessage* TeamChat::previousFoundMessage(int contentType) {
    CVN_DCHECK_MAIN_THREAD();
    return m_searches->previousFoundMessage(contentType);
}

bool TeamChat::deleteMessage(uint64_t id) {
    CVN_DCHECK_MAIN_THREAD();
    // Looks in the chat's own history alone, so a message that findMessageEx finds in a search
    // gives false. True means the deletion was handed to the base class, not that the service has
    // carried it out.
    UCC::UI::AMessage* message = m_messages.history().findMessage(id);
    if (!message) return false;
    AChat::deleteMessage(message);
    return true;
}

bool TeamChat::editMessage(uint64_t id, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    // Same lookup and same meaning of the result as in deleteMessage.
    UCC::UI::AMessage* message = m_messages.history().findMessage(id);
    if (!message) return false;
    AChat::editMessage(message, text);
    return true;
}

std::map<uint32_t, std::set<uint64_t>> TeamChat::reactionsForMessage(const UCC::UI::AMessage* message) const {
    CVN_DCHECK_MAIN_THREAD();
    std::map<uint32_t, std::set<uint64_t>> out;
    if (!message) return out;
    for (const UCC::MsgEmoji& e : message->emojis) {
        // Groups the users by emoji code, and the set drops repeats. Entries (5, 1001), (5, 2002)
        // and (0, 1001) give one group: 5 with users 1001 and 2002. Code 0 is left out.
        if (e.code != 0) out[e.code].insert(e.uid);
    }
    return out;
}

bool TeamChat::reactionsApplied(const UCC::UI::AMessage* message) const {
    CVN_DCHECK_MAIN_THREAD();
    return message && !message->emojis.empty();
}

void TeamChat::setChatVisible(bool visible) {
    CVN_DCHECK_MAIN_THREAD();
    // Without a UI client the base class is not told of the change either.
    if (!m_netClient || !m_netClient->hasUIClient()) return;
    AChat::setChatVisible(visible);
    ChatList* list = m_client ? m_client->chatListOf(this) : nullptr;
    if (!list) return;
    // Comes after the base call, so the unread state is worked out with the new visibility.
    list->updateUnreadChats(this, true);
    if (UCC::UI::BaseChatsList* base = baseListOf(list)) base->fixChatPosition(this);
}

void TeamChat::markAsReaded() {
    CVN_DCHECK_MAIN_THREAD();
    m_messages.updateMRS(0);
    ChatList* list = m_client ? m_client->chatListOf(this) : nullptr;
    if (!list) return;
    list->updateUnreadChats(this, true);
    if (UCC::UI::BaseChatsList* base = baseListOf(list)) base->fixChatPosition(this);
}

void TeamChat::drop() {
    CVN_DCHECK_MAIN_THREAD();
    // Unread messages are marked read and the list is updated before the base class drops the
    // chat, while the chat can still be looked up in its list.
    if (m_messages.isHaveUnreadMessages()) {
        m_messages.updateMRS(0);
        if (ChatList* list = m_client ? m_client->chatListOf(this) : nullptr) list->updateUnreadChats(this, true);
    }
    AChat::drop();
}

void TeamChat::notifyDraftChanged() {
    if (m_listener) m_listener->onTeamChatDraftChanged(this);
}

void TeamChat::updateDraft(const DraftInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_draft) m_draft = std::make_unique<DraftInfo>();
    // Returns before the time is renewed, so an unchanged draft keeps the time of its last real
    // change.
    if (info == *m_draft) return;
    *m_draft = info;
    // Replaces whatever time the caller passed in; without a client it is 0.
    m_draft->timestamp = m_client ? m_client->getTimestamp(0) : 0;
    notifyDraftChanged();
}

void TeamChat::clearDraft() {
    CVN_DCHECK_MAIN_THREAD();
    // Clearing a chat that has no draft tells nobody.
    if (!m_draft) return;
    m_draft.reset();
    notifyDraftChanged();
}

void TeamChat::setTitle(const std::string& title) {
    CVN_DCHECK_MAIN_THREAD();
    AChat::setTitle(title);
    // Called here directly, so the name is rebuilt and the listener told as part of this call.
    onTitleChanged();
}

void TeamChat::findUsers(const std::string& text, std::vector<UCC::UI::AUser*>& out, bool caseSensitive,
                         bool matchEmail, bool nonMembers) {
    CVN_DCHECK_MAIN_THREAD();
    // A chat without members gives no users at all, not even when non-members are asked for.
    if (!m_firstMember) return;
    // The text is lowered once here, and each name or address as it is compared.
    const std::string needle = caseSensitive ? text : Util::toLowerCase(text);
    auto contains = [&](const std::string& hay) {
        return (caseSensitive ? hay : Util::toLowerCase(hay)).find(needle) != std::string::npos;
    };
    auto offer = [&](UCC::UI::AUser* user) {
        const UCC::UI::AUserInfo* info = user->info();
        // An empty text matches every user offered, even one without info; otherwise a user
        // without info cannot match.
        const bool found = text.empty() || (info && contains(info->info.displayName)) ||
                           (matchEmail && info && contains(info->info.email));
        if (found) out.push_back(user);
    };
    if (!nonMembers) {
        for (UCC::UI::AMember* m = m_firstMember; m; m = m->next)
            if (m->user) offer(m->user.get());
        return;
    }
    // Outside the chat: the client's users, the roster first, in list order, less the chat's members.
    UCC::UI::AUsersList* users = m_persona ? m_persona->usersList() : nullptr;
    if (!users) return;
    // Collected once as ids, so each user of the client needs one lookup instead of a walk through
    // the members.
    std::set<uint64_t> members;
    for (UCC::UI::AMember* m = m_firstMember; m; m = m->next)
        if (m->user) members.insert(m->user->uid());
    for (UCC::UI::AUser* head : {users->firstRosterUser(), users->firstTmpUser()}) {
        for (UCC::UI::AUser* user = head; user; user = UCC::UI::AUsersList::nextUser(user))
            if (!members.count(user->uid())) offer(user);
    }
}

std::vector<uint64_t>& TeamChat::getUsersReadMessage(uint64_t id) {
    CVN_DCHECK_MAIN_THREAD();
    // Returns the list itself, not a copy, and asking for an unknown id adds an empty list for it.
    return m_usersReadMessage[id];
}

void TeamChat::updateMemberMRS(UCC::UI::AMember* member) {
    CVN_DCHECK_MAIN_THREAD();
    if (!member || !member->user) return;
    const uint64_t uid = member->user->uid();
    // The user's own reading is not listed.
    if (uid == m_myUID) return;
    // Lists the member under the last message read and takes them off the earlier ones. With
    // messages at 10, 20 and 30 and a read stamp of 25, the member is dropped from 10 and added to
    // 20, while 30 stays without them.
    const uint64_t read = member->mrs.ts;
    auto counts = [uid](const UCC::UI::AMessage* m) {
        // A private message counts if the member sent or receives it. Others are passed over, so
        // the member is not listed under a message meant for somebody else.
        return !(m->flags & UCC::UI::AMessage::Private) || m->receiverUid == uid || m->senderUid == uid;
    };
    auto add = [this, uid](uint64_t id) {
        std::vector<uint64_t>& users = m_usersReadMessage[id];
        // This method runs again for the same member after each load and status change, so the id
        // is looked for first and not added twice.
        if (std::find(users.begin(), users.end(), uid) == users.end()) users.push_back(uid);
    };
    auto drop = [this, uid](uint64_t id) {
        std::vector<uint64_t>& users = m_usersReadMessage[id];
        users.erase(std::remove(users.begin(), users.end(), uid), users.end());
    };
    const UCC::UI::AMessage* previous = nullptr;
    // Walks the history on show, so an open search result gets its marks as well.
    for (const UCC::UI::AMessage* m = shownHistory().first; m; m = m->next) {
        if (!counts(m)) continue;
        if (previous) {
            if (previous->ts <= read && read < m->ts) {
                add(previous->ts);
            } else {
                drop(previous->ts);
            }
        }
        previous = m;
    }
    // The loop judges a message once the next one is known, which leaves the newest to be handled
    // here.
    if (previous && read >= previous->ts) add(previous->ts);
}

bool TeamChat::restartCall() {
    CVN_DCHECK_MAIN_THREAD();
    // No call, or a call of another type, gives null and so a result of false.
    auto* call = dynamic_cast<UCC::UI::TCCCallInfo*>(callInfo());
    const bool ok =
        call && !call->info().onlineId.empty() && !call->info().accessCode.empty() && !call->info().pin.empty();
    // True says that the call had all three values and the listener was told to restart, not that
    // a call is running.
    if (ok) onCallRestart(call);
    LOGF(Log::MA1, "TeamChat::restartCall result = %d", ok ? 1 : 0);
    return ok;
}

void TeamChat::onCallRestart(UCC::UI::ACallInfo* call) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::MA1, "TeamChat::onCallRestart");
    if (m_listener) m_listener->onTeamChatCallRestarted(this, call);
}

void TeamChat::onCallBusy(UCC::UI::ACallInfo* call) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::MA1, "TeamChat::onCallBusy");
    if (m_listener) m_listener->onTeamChatCallBusy(this, call);
    // An attempt is made at once, and the timer is needed only when the call lacks its data.
    if (restartCall()) return;
    // Lets onCallStarted recognise a call that starts during the wait as a restart.
    m_callBusy = true;
    m_busyTimer->start(kBusyRetryMs);
}

void TeamChat::onCallFailed(UCC::UI::ACallInfo* call, uint32_t code, const std::string& message) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::MA1, "TeamChat::onCallFailed code = %u message = %s", code, message.c_str());
    // Old states must not count towards the declines of the next call.
    m_userCallStates.clear();
    if (m_listener) m_listener->onTeamChatStartCallFail(this, call, code, message);
}

void TeamChat::onTimer(Timer* timer) {
    CVN_DCHECK_MAIN_THREAD();
    if (timer != m_busyTimer.get()) return;
    LOGF(Log::MA1, "TeamChat::onTimer BUSY");
    // The second and last attempt. It reports through onCallFailed and not onStartCallFail, which
    // would turn the busy code into onCallBusy and start the timer again without end.
    if (!restartCall()) onCallFailed(callInfo(), kBusyCode, "");
    m_callBusy = false;
}

void TeamChat::recomputeName() { m_name = ChatUtils::chatName(this); }

// The chat model's events.

void TeamChat::doCreate() {
    CVN_DCHECK_MAIN_THREAD();
    AChat::doCreate();
    // Takes the furthest read status among the other members as the starting point and tells
    // nobody. onMRSChanged then announces only what goes beyond it.
    for (UCC::UI::AMember* m = m_firstMember; m; m = m->next) {
        if (m->user && m->user->uid() != m_myUID && isAhead(m->mrs, m_recentMRS)) m_recentMRS = m->mrs;
    }
    recomputeName();
}

UCC::UI::AMessage* TeamChat::createMessage(const UCC::UI::MessageInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    auto* message = new TeamChatMessage(info);
    // No time and no source message mark a message written here, so it gets its own stamp. Without
    // a client, the clock's seconds go into the upper 32 bits.
    if (info.time == 0 && !info.message)
        message->writtenAt = m_client ? m_client->getTimestamp(0) : uint64_t(std::time(nullptr)) << 32;
    return message;
}

void TeamChat::onMemberAdded(UCC::UI::AMember* member) {
    CVN_DCHECK_MAIN_THREAD();
    // Rebuilt before the listeners are called, so they already read the new name.
    recomputeName();
    if (m_participantListener) m_participantListener->onTeamChatMemberAdded(this, member);
    if (m_listener) m_listener->onTeamChatMemberAdded(this, member);
}

void TeamChat::onMemberRemoved(UCC::UI::AMember* member) {
    CVN_DCHECK_MAIN_THREAD();
    recomputeName();
    // When the user leaves the chat, the draft goes too, and the listener hears of that before it
    // hears of the removal.
    if (member && member->user && member->user->uid() == m_myUID) {
        if (m_draft) {
            m_draft.reset();
            notifyDraftChanged();
        }
        editingMessage = RefObj::Ptr<UCC::UI::AMessage>(m_messages.history().findMessage(0), true);
    }
    if (m_participantListener) m_participantListener->onTeamChatMemberRemoved(this, member);
    if (m_listener) m_listener->onTeamChatMemberRemoved(this, member);
}

void TeamChat::onTypingChanged(UCC::UI::AMember* member) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_listener) m_listener->onTeamChatTypingChanged(this, member);
}

void TeamChat::onMRSChanged(UCC::UI::AMember* member) {
    CVN_DCHECK_MAIN_THREAD();
    // The read lists are updated first, so a listener that reads them in either call below sees
    // the new state.
    updateMemberMRS(member);
    if (m_listener) m_listener->onTeamChatMRSChanged(this, member);
    // The second notification is limited to other members whose status passes the furthest one so
    // far; a member catching up to it does not cause one.
    if (member && member->user && member->user->uid() != m_myUID && isAhead(member->mrs, m_recentMRS)) {
        m_recentMRS = member->mrs;
        if (m_listener) m_listener->onTeamChatRecentMRSChanged(this, member);
    }
}

void TeamChat::onMyMRSUpdated() {
    CVN_DCHECK_MAIN_THREAD();
    if (ChatList* list = m_client ? m_client->chatListOf(this) : nullptr) list->updateUnreadChats(this, true);
    if (m_listener) m_listener->onTeamChatMyMRSUpdated(this);
}

void TeamChat::onChatConfigChanged() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_listener) m_listener->onTeamChatConfigChanged(this);
}

void TeamChat::onGuestAdded(UCC::UI::AGuest* guest) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_participantListener) m_participantListener->onTeamChatGuestAdded(this, guest);
    if (m_listener) m_listener->onTeamChatGuestAdded(this, guest);
}

void TeamChat::onGuestUpdated(UCC::UI::AGuest* guest) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_participantListener) m_participantListener->onTeamChatGuestUpdated(this, guest);
    if (m_listener) m_listener->onTeamChatGuestUpdated(this, guest);
}

void TeamChat::onGuestRemoved(UCC::UI::AGuest* guest) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_participantListener) m_participantListener->onTeamChatGuestRemoved(this, guest);
    if (m_listener) m_listener->onTeamChatGuestRemoved(this, guest);
}

void TeamChat::onStarted() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_listener) m_listener->onTeamChatStarted(this);
}

void TeamChat::onLoadHistoryFailed(uint32_t code, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_listener) m_listener->onTeamChatLoadHistoryFailed(this, code, text);
}

void TeamChat::onHistoryLoaded(uint32_t count) {
    CVN_DCHECK_MAIN_THREAD();
    // The newly loaded messages have no readers listed yet, so each member is placed again.
    for (UCC::UI::AMember* m = m_firstMember; m; m = m->next) updateMemberMRS(m);
    // The last argument is true on the first load alone, which is why the flag is set after this
    // call.
    if (m_listener) m_listener->onTeamChatHistoryLoaded(this, count, true, !m_historyLoaded);
    m_historyLoaded = true;
}

void TeamChat::onTitleChanged() {
    CVN_DCHECK_MAIN_THREAD();
    recomputeName();
    if (m_listener) m_listener->onTeamChatTitleChanged(this);
}

void TeamChat::onFavoritesChanged() {
    CVN_DCHECK_MAIN_THREAD();
    // The list handles the change before the listener hears of it.
    if (TeamChatList* list = m_client ? m_client->teamChatList() : nullptr) list->onFavoritesChanged(this);
    if (m_listener) m_listener->onTeamChatFavoritesChanged(this);
}

void TeamChat::onActiveChanged() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_listener) m_listener->onTeamChatActiveChanged(this);
}

void TeamChat::onNewMessage(UCC::UI::AMessage* message, bool fromHistory) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_listener) m_listener->onTeamChatNewMessage(this, message, fromHistory);
    // Loaded history does not move the chat within its list; only a live message does.
    if (fromHistory) return;
    if (ChatList* list = m_client ? m_client->chatListOf(this) : nullptr) {
        if (UCC::UI::BaseChatsList* base = baseListOf(list)) base->fixChatPosition(this);
    }
}

void TeamChat::onMessageSent(UCC::UI::AMessage* message, uint64_t timestamp) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_listener) m_listener->onTeamChatMessageSent(this, message, timestamp);
}

void TeamChat::onMessageChanged(UCC::UI::AMessage* message, uint32_t) {
    CVN_DCHECK_MAIN_THREAD();
    // The searches' copies follow the message; a message that lost its text and meta is deleted there.
    for (int type = 0; type <= 3; ++type) {
        const TeamChatSearchRequest* request = m_searches->getSearchRequest(type);
        // The searches hold message objects of their own, so the match goes by stamp and not by
        // pointer.
        auto* copy = request ? dynamic_cast<TeamChatMessage*>(request->found().findMessage(message->ts)) : nullptr;
        if (!copy) continue;
        copy->sync(message);
        if (message->text.empty() && message->meta.empty()) copy->deleted = true;
    }
    if (m_listener) m_listener->onTeamChatMessageChanged(this, message);
}

void TeamChat::onStartCallFail(UCC::UI::ACallInfo* call, uint32_t code, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    // Busy is the one code that leads to another attempt; any other is reported as a failure
    // straight away.
    if (code == kBusyCode) {
        onCallBusy(call);
    } else {
        onCallFailed(call, code, text);
    }
}

void TeamChat::onCallStarted(UCC::UI::ACallInfo* call, UCC::UI::AChat* callChat) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_listener) return;
    // The call came through while a retry was pending. The timer is stopped so it does not restart
    // or fail a running call, and the listener hears of a restart instead of a new call.
    if (m_callBusy) {
        m_callBusy = false;
        m_busyTimer->stop();
        onCallRestart(call);
        return;
    }
    m_listener->onTeamChatCallStarted(this, call, callChat);
}

void TeamChat::onCallUpdated(UCC::UI::ACallInfo* call) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_listener) m_listener->onTeamChatCallUpdated(this, call);
}

void TeamChat::onCallFinished(UCC::UI::ACallInfo* call) {
    CVN_DCHECK_MAIN_THREAD();
    m_userCallStates.clear();
    if (m_listener) m_listener->onTeamChatCallFinished(this, call);
}

void TeamChat::onUserCallState(uint64_t uid, int state) {
    CVN_DCHECK_MAIN_THREAD();
    const auto callState = static_cast<UCC::UserCallState>(state);
    // One state per user, so a second decline from the same user does not count twice.
    m_userCallStates[uid] = callState;
    if (m_listener) m_listener->onTeamChatUserCallState(this, uid, callState);
    if (state != UCC::DECLINED) return;
    size_t declined = 0;
    for (const auto& [user, s] : m_userCallStates) declined += s == UCC::DECLINED;
    size_t members = 0;
    for (UCC::UI::AMember* m = m_firstMember; m; m = m->next) ++members;
    // Reported when all members but one have declined: with three members, at the second decline.
    // The test for zero members guards the subtraction, which would wrap round in an unsigned
    // type.
    if (members > 0 && declined == members - 1 && m_listener) m_listener->onTeamChatCallDeclined(this, callInfo());
}

void TeamChat::onChatRemoved() {
    CVN_DCHECK_MAIN_THREAD();
    AChat::onChatRemoved();
    if (TeamChatList* list = m_client ? m_client->teamChatList() : nullptr) list->onChatRemoved(this);
    // The listener is told last, after the base class and the list have dealt with the removal.
    if (m_listener) m_listener->onTeamChatRemoved(this);
}

}  // namespace Team
