/*
 * Runs a chat's message searches and loads the history around what they find. TeamChatSearches
 * keeps one request per content type; a request holds its found messages in a list from oldest to
 * newest, with the user's current one among them. Opening a found message goes to a result object,
 * which loads messages on both sides and reports back through a shared listener that it holds
 * weakly. The request passes events on to the chat's listener until it is detached. That listener
 * may call back in, so state is updated before it is told.
 */
#include "Teamchat/Search/TeamChatSearch.h"

#include "Teamchat/TeamChat.h"

#include "cvn_libucc_ui/UCC/UI/AMessage.h"
#include "cvn_libucc_ui/UCC/UI/MessagesHistory.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace Team {

namespace {

// Walks never run past this many links, whatever a broken list would do.
constexpr uint32_t kWalkBound = 1u << 24;
// The most messages asked for in one call, for histories and for further found messages alike.
constexpr uint32_t kMaxFetch = 1000;

// Counts from 0 at the oldest message: with ids 5, 7, 9 the id 7 gives 1. As 0 is a real place, a
// miss can be told only by found.
uint32_t positionFromOldest(const UCC::UI::MessagesHistory& history, uint64_t id, bool* found) {
    uint32_t index = 0;
    for (UCC::UI::AMessage* m = history.first; m && index < kWalkBound; m = m->next, ++index) {
        if (m->ts == id) {
            *found = true;
            return index;
        }
    }
    *found = false;
    return 0;
}

// The place the user is shown ("2 of 3"): the newest found message is 1, older ones count up, as the steps do.
uint32_t positionFromNewest(const UCC::UI::MessagesHistory& history, uint64_t id, bool* found) {
    // With ids 5, 7, 9 the id 9 gives 1 and the id 5 gives 3. Starting at 1 is why the bound is
    // tested with <= here: the walk covers as many links as the one from the oldest.
    uint32_t index = 1;
    for (UCC::UI::AMessage* m = history.last; m && index <= kWalkBound; m = m->prev, ++index) {
        if (m->ts == id) {
            *found = true;
            return index;
        }
    }
    *found = false;
    return 0;
}

}  // namespace

void TeamChatSearchRequest::TeamChatMessageSharedListener::onTeamChatLoadHistoryFailed(TeamChat* chat,
                                                                                       unsigned int code,
                                                                                       const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    // The target is null once the request is destroyed. A result that has locked its weak pointer
    // can keep this object alive beyond that, so the pointer alone is not enough.
    if (target) target->onTeamChatLoadHistoryFailed(chat, code, text);
}

void TeamChatSearchRequest::TeamChatMessageSharedListener::onTeamChatHistoryLoaded(TeamChat* chat, unsigned int count,
                                                                                   bool older, bool first) {
    CVN_DCHECK_MAIN_THREAD();
    if (target) target->onTeamChatHistoryLoaded(chat, count, older, first);
}

TeamChatSearchRequest::TeamChatSearchRequest(TeamClientListener* listener, TeamChat* chat,
                                             UCC::UI::NetClient* netClient, const UCP::ChatID& chatId,
                                             uint32_t loadBeforeCount, uint32_t loadAfterCount)
    : ASearchRequest(netClient, chatId, 0),
      listener(listener),
      sharedListener(std::make_shared<TeamChatMessageSharedListener>()),
      chat(chat),
      loadBeforeCount(loadBeforeCount),
      loadAfterCount(loadAfterCount) {
    sharedListener->target = this;
}

TeamChatSearchRequest::~TeamChatSearchRequest() { sharedListener->target = nullptr; }

UCC::UI::AMessage* TeamChatSearchRequest::createMessage(const UCC::UI::MessageInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    return new TeamChatMessage(info);
}

// Results from getResultFor are cast to TeamChatSearchResult without a check, so this must go on
// making that type.
UCC::UI::ASearchResult* TeamChatSearchRequest::createResult(UCC::UI::AMessage* found) {
    CVN_DCHECK_MAIN_THREAD();
    return new TeamChatSearchResult(m_netClient.get(), m_chatId, found, sharedListener, chat);
}

void TeamChatSearchRequest::onNewMessage(UCC::UI::AMessage* message) {
    CVN_DCHECK_MAIN_THREAD();
    if (listener && chat) listener->onTeamChatSearchNewMessage(chat, message, type());
}

void TeamChatSearchRequest::onSearchFinished(uint32_t count) {
    CVN_DCHECK_MAIN_THREAD();
    // count is for this page only; pages add up. If 20 were found and a further page brings 15,
    // foundCount becomes 35 while the current message and its index stay.
    foundCount += count;
    if (currentIndex == 0 && count > 0) currentIndex = 1;
    // A current message means that this is a further page, fetched while the user steps back. The
    // listener is told only about the first one.
    if (currentFound) return;
    currentFound = m_found.last;
    if (listener && chat) listener->onTeamChatSearchFinished(chat, foundCount, type());
    // An open was asked for before there was anything to open. The flag is cleared after the call
    // because openCurrentSearchHistory sets it again when nothing was found, and it must not stay
    // set.
    if (openPending) {
        openCurrentSearchHistory();
        openPending = false;
    }
}

void TeamChatSearchRequest::onSearchFailed(uint32_t code, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    ASearchRequest::onSearchFailed(code, text);
    // An open that waited for this search is dropped with it, before the listener hears of the
    // failure.
    openPending = false;
    if (listener && chat) listener->onTeamChatSearchFailed(chat, code, text, type());
}

// A history that fails to load is reported in the same way as a failed search. The request's own
// chat is used and not the one passed in, since only its own is cleared on detaching.
void TeamChatSearchRequest::onTeamChatLoadHistoryFailed(TeamChat*, unsigned int code, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    if (listener && chat) listener->onTeamChatSearchFailed(chat, code, text, type());
}

void TeamChatSearchRequest::onTeamChatHistoryLoaded(TeamChat*, unsigned int, bool, bool) {
    CVN_DCHECK_MAIN_THREAD();
    // A load may end after the user has moved to another found message, so the result is looked up
    // for the current one and not taken from the caller.
    if (!currentFound) return;
    auto* result = static_cast<TeamChatSearchResult*>(getResultFor(currentFound->ts));
    if (result && result->loaded) reportHistoryReady(result);
}

void TeamChatSearchRequest::reportHistoryReady(UCC::UI::ASearchResult* base) {
    auto* result = static_cast<TeamChatSearchResult*>(base);
    if (listener && chat) {
        listener->onTeamChatSearchHistoryReady(chat, result->foundIndex, result->foundMessageId, result->historySize(),
                                               type());
    }
}

void TeamChatSearchRequest::openCurrentSearchHistory() {
    CVN_DCHECK_MAIN_THREAD();
    // Nothing found yet: the wish is remembered and onSearchFinished carries it out.
    if (!currentFound) {
        openPending = true;
        return;
    }
    auto* result = static_cast<TeamChatSearchResult*>(getResultFor(currentFound->ts));
    if (!result) return;
    if (result->loaded) {
        reportHistoryReady(result);
        return;
    }
    // A side is asked only when it has more, has no request open and its count is not 0. Opening
    // the same message again while it loads thus sends nothing twice.
    if (result->earlierState().more && result->earlierState().requested == 0 && loadBeforeCount != 0)
        result->loadMorePrev(std::min(loadBeforeCount, kMaxFetch));
    if (result->laterState().more && result->laterState().requested == 0 && loadAfterCount != 0)
        result->loadMoreNext(std::min(loadAfterCount, kMaxFetch));
}

// Callers change currentIndex first, because the listener is told here and may read the place at
// once. It gets the unchanged foundCount; no new search has run.
void TeamChatSearchRequest::stepTo(UCC::UI::AMessage* message) {
    currentFound = message;
    openPending = true;
    if (listener && chat) listener->onTeamChatSearchFinished(chat, foundCount, type());
    // The listener may have opened a history itself and cleared the flag.
    if (openPending) openCurrentSearchHistory();
    openPending = false;
}

UCC::UI::AMessage* TeamChatSearchRequest::nextFoundMessage() {
    CVN_DCHECK_MAIN_THREAD();
    if (!currentFound || !currentFound->next) return nullptr;
    // Newer means closer to 1, so the index goes down here and up in previousFoundMessage.
    --currentIndex;
    stepTo(currentFound->next);
    return currentFound;
}

UCC::UI::AMessage* TeamChatSearchRequest::previousFoundMessage() {
    CVN_DCHECK_MAIN_THREAD();
    if (!currentFound || !currentFound->prev) return nullptr;
    ++currentIndex;
    stepTo(currentFound->prev);
    UCC::UI::AMessage* const current = currentFound;
    // Fetches more before the user reaches the end of the list. With 20 found, the step to place
    // 11 passes 20 / 2 and asks for 20 more, so the list can about double each time until the end
    // is reached.
    if (currentIndex > foundCount / 2 && !isEndReached()) loadMore(std::min(foundCount, kMaxFetch));
    return current;
}

void TeamChatSearchRequest::openFoundMessage(uint64_t messageId) {
    CVN_DCHECK_MAIN_THREAD();
    bool found = false;
    const uint32_t index = positionFromNewest(m_found, messageId, &found);
    // An id that is not among the found messages leaves the current one and its index as they
    // were.
    if (!found) return;
    currentIndex = index;
    openPending = true;
    currentFound = m_found.findMessage(messageId);
    openCurrentSearchHistory();
    openPending = false;
}

// Each call to the chat's listener in this class checks these pointers, so clearing them silences
// a request that someone still holds.
void TeamChatSearchRequest::detachChat() {
    CVN_DCHECK_MAIN_THREAD();
    chat = nullptr;
    listener = nullptr;
}

// found is read here, so it must not be null. Its id is kept because the place in the history is
// looked up by id after each load.
TeamChatSearchResult::TeamChatSearchResult(
    UCC::UI::NetClient* netClient, const UCP::ChatID& chatId, UCC::UI::AMessage* found,
    std::weak_ptr<TeamChatSearchRequest::TeamChatMessageSharedListener> forwarder, TeamChat* chat)
    : ASearchResult(netClient, chatId, found), forwarder(std::move(forwarder)), chat(chat), foundMessageId(found->ts) {}

UCC::UI::AMessage* TeamChatSearchResult::createMessage(const UCC::UI::MessageInfo& info) {
    CVN_DCHECK_MAIN_THREAD();
    return new TeamChatMessage(info);
}

void TeamChatSearchResult::onNewMessage(UCC::UI::AMessage* message) {
    CVN_DCHECK_MAIN_THREAD();
    if (auto request = forwarder.lock()) request->onTeamChatNewMessage(chat, message, true);
}

void TeamChatSearchResult::onLoadFinished(bool older, uint32_t count) {
    CVN_DCHECK_MAIN_THREAD();
    bool found = false;
    // Looked up again after each load, since older messages go in front: 100 of them move the
    // found message from index 0 to 100. This comes before the call below, as the request passes
    // foundIndex on.
    const uint32_t index = positionFromOldest(m_messages, foundMessageId, &found);
    if (found) foundIndex = index;
    // The last argument says whether this is the result's first finished load, so loaded may be
    // set only after the call.
    if (auto request = forwarder.lock()) request->onTeamChatHistoryLoaded(chat, count, older, !loaded);
    loaded = true;
}

void TeamChatSearchResult::onLoadFailed(bool older, uint32_t code, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    ASearchResult::onLoadFailed(older, code, text);
    if (auto request = forwarder.lock()) request->onTeamChatLoadHistoryFailed(chat, code, text);
}

// Walks the whole list at each call, up to the bound.
uint32_t TeamChatSearchResult::historySize() const {
    uint32_t n = 0;
    for (UCC::UI::AMessage* m = m_messages.first; m && n < kWalkBound; m = m->next) ++n;
    return n;
}

TeamChatSearches::TeamChatSearches(TeamChat* chat, TeamClientListener* listener, UCC::UI::NetClient* netClient,
                                   const UCP::ChatID& chatId)
    : m_chat(chat), m_listener(listener), m_netClient(netClient, true), m_chatId(chatId) {}

TeamChatSearches::~TeamChatSearches() { searchClose(-1); }

void TeamChatSearches::search(const std::string& text, uint32_t count, int contentType, const std::string& ext,
                              bool force) {
    CVN_DCHECK_MAIN_THREAD();
    // The old request always goes, so a new search starts with zero counts and no current message.
    // The listener hears of the closing only for an empty text.
    closeSearchRequest(contentType, text.empty());
    if (text.empty() && !force) {
        if (m_listener) m_listener->onTeamChatSearchFinished(m_chat, 0, contentType);
        return;
    }
    acquireSearchRequest(contentType)->search(text, static_cast<uint32_t>(contentType), count, ext);
}

void TeamChatSearches::closeSearchRequest(int contentType, bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = searchRequests.find(contentType);
    if (it != searchRequests.end()) {
        // Keeps the request alive after its map entry is gone. The entry is erased before the
        // listener is told, so a call back from there finds no request of this type.
        RefObj::Ptr<TeamChatSearchRequest> request = it->second;
        searchRequests.erase(it);
        if (notify && m_netClient && m_netClient->hasUIClient() && request->listener)
            request->listener->onTeamChatSearchHistoryReady(m_chat, 0, 0, 0, contentType);
        // Detaching comes last because it clears the listener that the notification above uses.
        request->close();
        request->detachChat();
    }
    if (activeSearchType == contentType) activeSearchType = -1;
}

// The pointer is borrowed: it is good until the request of this type is closed. A new request
// loads up to 100 messages on each side of a found one.
TeamChatSearchRequest* TeamChatSearches::acquireSearchRequest(int contentType) {
    CVN_DCHECK_MAIN_THREAD();
    RefObj::Ptr<TeamChatSearchRequest>& slot = searchRequests[contentType];
    if (!slot) {
        slot = RefObj::Ptr<TeamChatSearchRequest>(new TeamChatSearchRequest(
            m_listener, m_chat, m_netClient.get(), m_chatId, kResultLoadCount, kResultLoadCount));
    }
    return slot.get();
}

TeamChatSearchRequest* TeamChatSearches::getSearchRequest(int contentType) const {
    CVN_DCHECK_MAIN_THREAD();
    const auto it = searchRequests.find(contentType);
    return it == searchRequests.end() ? nullptr : it->second.get();
}

void TeamChatSearches::searchClose(int contentType) {
    CVN_DCHECK_MAIN_THREAD();
    if (contentType != -1) {
        closeSearchRequest(contentType, true);
        return;
    }
    // Goes by number and not through the map, because each closing erases an entry. A content type
    // above 3 would need a higher bound here to be closed with the rest.
    for (int type = 0; type <= 3; ++type) closeSearchRequest(type, true);
}

void TeamChatSearches::openSearchHistory(int contentType, uint64_t messageId) {
    CVN_DCHECK_MAIN_THREAD();
    TeamChatSearchRequest* request = getSearchRequest(contentType);
    if (!request) return;
    // Set before opening, since a loaded history is reported to the listener within the call.
    // Without a request the active type stays as it was; with an unknown message id it changes but
    // nothing opens.
    activeSearchType = contentType;
    if (messageId == 0) {
        request->openCurrentSearchHistory();
        return;
    }
    request->openFoundMessage(messageId);
}

uint32_t TeamChatSearches::foundMessagesCount(int contentType) const {
    CVN_DCHECK_MAIN_THREAD();
    const TeamChatSearchRequest* request = getSearchRequest(contentType);
    return request ? request->foundCount : 0;
}

UCC::UI::AMessage* TeamChatSearches::currentFoundMessage(int contentType) const {
    CVN_DCHECK_MAIN_THREAD();
    const TeamChatSearchRequest* request = getSearchRequest(contentType);
    return request ? request->currentFound : nullptr;
}

// 0 means no place, as there is no search or nothing was found; real places start at 1.
uint32_t TeamChatSearches::currentFoundMessageIndex(int contentType) const {
    CVN_DCHECK_MAIN_THREAD();
    const TeamChatSearchRequest* request = getSearchRequest(contentType);
    return request ? request->currentIndex : 0;
}

// Null stands both for no search of this type and for no newer message, so callers cannot tell the
// two apart by it.
UCC::UI::AMessage* TeamChatSearches::nextFoundMessage(int contentType) {
    CVN_DCHECK_MAIN_THREAD();
    TeamChatSearchRequest* request = getSearchRequest(contentType);
    return request ? request->nextFoundMessage() : nullptr;
}

UCC::UI::AMessage* TeamChatSearches::previousFoundMessage(int contentType) {
    CVN_DCHECK_MAIN_THREAD();
    TeamChatSearchRequest* request = getSearchRequest(contentType);
    return request ? request->previousFoundMessage() : nullptr;
}

}  // namespace Team
