/*
 * Keeps one owner's chats in two maps, by chat id and, until the service has started them, by
 * UUID, and orders the placed ones in a list threaded through the chats' own links. The maps hold
 * one reference per entry; the list holds none. syncChatInfo and requestChat create chats and file
 * them, doPlaceChat gives them a place, and fixChatPosition moves one whose activity has changed.
 * On-demand chats are filed in a map but stay out of the list. Requests for recent chats wait
 * until the owner is ready, and onOwnerReady then sends them and tells the chats.
 */
#include "cvn_libucc_ui/UCC/UI/BaseChatsList.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_libucc/UCC/Client.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/APersona.h"
#include "cvn_libucc_ui/UCC/UI/DefaultResolver.h"
#include "cvn_libucc_ui/UCC/UI/NetClient.h"
#include "cvn_libucc_ui/UCC/UI/RequestTracker.h"
#include "cvn_libucc_ui/UCC/UI/RequestTrackersMap.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>
#include <vector>

namespace UCC::UI {

namespace chats_list_detail {

using ListULL = unsigned long long;

// The favourite mark is bit 0 of the app flags, while the on-demand mark below is bit 0 of the
// global flags.
bool isFavorite(const AChat* chat) { return chat->info()->info.appFlags & 1; }
bool isOnDemand(const AChat* chat) { return chat->info()->info.globalFlags & 1; }
uint64_t activityOf(const AChat* chat) { return chat->info()->info.lastActivity; }
// Cuts the log text at its last '@', which drops the user part; a text without '@' comes back
// whole, since substr then gets npos as its length.
std::string shortId(const UCP::ChatID& cid) {
    std::string text = AChatInfo::logId(UCC::UserChatID{cid, 0});
    return text.substr(0, text.rfind('@'));
}

// Head and tail change only when they name this chat, so a chat that was never placed, with both
// links null, leaves the list as it was. The links are cleared because dropChat reads them to tell
// whether a chat is placed.
void unlinkChat(AChat*& head, AChat*& tail, AChat* chat) {
    if (chat->prev)
        chat->prev->next = chat->next;
    else if (head == chat)
        head = chat->next;
    if (chat->next)
        chat->next->prev = chat->prev;
    else if (tail == chat)
        tail = chat->prev;
    chat->prev = chat->next = nullptr;
}

}  // namespace chats_list_detail

using namespace chats_list_detail;

BaseChatsList::BaseChatsList(NetClient* netClient) : m_netClient(netClient, true) {}

BaseChatsList::~BaseChatsList() {
    // The net client is let go first. Chats that others still reference outlive the list, so their
    // links are cleared before the map references go; the next pointer is read before it is wiped.
    m_netClient.reset();
    for (AChat* c = m_head; c;) {
        AChat* next = c->next;
        c->prev = c->next = nullptr;
        c = next;
    }
    m_head = m_tail = nullptr;
    for (auto& [id, chat] : m_chatsById) chat->releaseRef();
    for (auto& [uuid, chat] : m_chatsByUUID) chat->releaseRef();
}

// Favourites come first, then the more recent activity. The order is strict: for two equal chats
// both this and default_lt give false, which is what lets doPlaceChat recognise a tie.
bool BaseChatsList::default_gt(const AChat* a, const AChat* b) {
    if (isFavorite(a) != isFavorite(b)) return isFavorite(a);
    return activityOf(a) > activityOf(b);
}

bool BaseChatsList::default_lt(const AChat* a, const AChat* b) {
    if (isFavorite(a) != isFavorite(b)) return isFavorite(b);
    return activityOf(a) < activityOf(b);
}

// Null picks the default for that direction. The two must describe the same order, because placing
// uses both. The list isn't sorted again here; doSortChats does that.
void BaseChatsList::setSortComparators(Comparator less, Comparator greater) {
    CVN_DCHECK_MAIN_THREAD();
    m_sortLess = less ? less : &default_lt;
    m_sortGreater = greater ? greater : &default_gt;
}

// The chat must be unlinked on entry, because the first and last places set just one of its links.
// Both ends are tried before the walk from the tail. With activities 90, 70, 50 and a new 70, the
// walk passes 50 and the old 70, stops below 90, and the chat gets position 1.
void BaseChatsList::doPlaceChat(AChat* chat, bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    const int previous = chat->position;
    if (!m_head) {
        m_head = m_tail = chat;
    } else if (m_sortGreater(chat, m_head)) {
        chat->next = m_head;
        m_head->prev = chat;
        m_head = chat;
    } else if (m_sortLess(chat, m_tail)) {
        chat->prev = m_tail;
        m_tail->next = chat;
        m_tail = chat;
    } else {
        // Ahead of every chat that compares equal to it.
        AChat* candidate = m_tail;
        while (candidate->prev && !m_sortLess(chat, candidate->prev)) candidate = candidate->prev;
        chat->next = candidate;
        chat->prev = candidate->prev;
        if (candidate->prev)
            candidate->prev->next = chat;
        else
            m_head = chat;
        candidate->prev = chat;
    }
    // Positions are renumbered from 0 over the whole list before the hook runs, so onChatPlaced
    // sees final positions and gets the old one as its second argument.
    int32_t position = 0;
    for (AChat* c = m_head; c; c = c->next) c->position = position++;
    onChatPlaced(chat, previous);
    if (notify) onListOrderChanged();
}

// Moves a chat that outranks its predecessor to its place and then looks at the new successor of
// the same chat, going on only when that pair is in order. Moves are made without notification, so
// the order change is reported once at the end; with notify set it is reported even if nothing
// moved.
void BaseChatsList::doSortChats(bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    bool changed = false;
    for (AChat* current = m_head; current && current->next;) {
        AChat* next = current->next;
        if (m_sortGreater(next, current)) {
            unlinkChat(m_head, m_tail, next);
            doPlaceChat(next, false);
            changed = true;
        } else {
            current = next;
        }
    }
    if (notify || changed) onListOrderChanged();
}

// Comparing with the two neighbours is enough as long as the rest of the list is in order.
// On-demand chats return at once, since placing one here would bring it into the list.
void BaseChatsList::fixChatPosition(AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    if (isOnDemand(chat)) return;
    if ((chat->prev && m_sortGreater(chat, chat->prev)) || (chat->next && m_sortLess(chat, chat->next))) {
        unlinkChat(m_head, m_tail, chat);
        doPlaceChat(chat, true);
    }
}

void BaseChatsList::touchChat(AChat* chat, uint64_t time) {
    CVN_DCHECK_MAIN_THREAD();
    if (chat->touch(time)) fixChatPosition(chat);
}

// Finds the chat by id, then by UUID, and creates it if neither knows it. The pointer returned
// carries no reference for the caller.
AChat* BaseChatsList::syncChatInfo(AChatInfo* info) {
    CVN_DCHECK_MAIN_THREAD();
    const UCC::UserChatID& id = info->id();
    if (auto it = m_chatsById.find(id.cid); it != m_chatsById.end()) {
        AChat* chat = it->second;
        if (chat->touch(info->info.lastActivity)) fixChatPosition(chat);
        chat->syncInfo(info);
        return chat;
    }
    // A room made here has no service id until its first info arrives, and the UUID ties the two
    // together. An empty UUID matches nothing.
    if (auto it = m_chatsByUUID.find(info->info.uuid); !info->info.uuid.empty() && it != m_chatsByUUID.end()) {
        AChat* chat = it->second;
        LOGF(Log::DBG, "UCC::UI::AChatsList found not started chat by UUID [%s]", info->info.uuid.c_str());
        // The id has to be written before onChatStarted, which files the chat under it. The
        // actions that waited run after that, when the chat can already be found by its id.
        chat->info()->info.userChatId.cid = id.cid;
        chat->syncInfo(info);
        onChatStarted(chat);
        chat->doRunActions();
        chat->onStarted();
        return chat;
    }
    AChat* chat = createChat(info);
    chat->doCreate();
    // The map keeps the reference the chat was created with, so none is added. A chat without a
    // service id can be filed only by its UUID.
    if (chat->info()->id().cid.isUnknown())
        m_chatsByUUID[chat->info()->info.uuid] = chat;
    else
        m_chatsById[chat->info()->id().cid] = chat;
    tryPlaceNewChat(chat);
    return chat;
}

// Files a chat under its service id with exactly one reference for the id map. A chat missing from
// the UUID map gets a new reference, which is given back if the slot already holds this chat; a
// different chat in the slot loses the map's reference.
void BaseChatsList::onChatStarted(AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    // The UUID map's reference moves to the id map.
    auto it = m_chatsByUUID.find(chat->info()->info.uuid);
    if (it != m_chatsByUUID.end() && it->second == chat)
        m_chatsByUUID.erase(it);
    else
        chat->addRef();
    AChat*& slot = m_chatsById[chat->info()->id().cid];
    if (slot == chat) {
        chat->releaseRef();
        return;
    }
    if (slot) slot->releaseRef();
    slot = chat;
}

// Copying the favourite to a private chat's peer comes with the user favourites.
void BaseChatsList::tryPlaceNewChat(AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    if (isOnDemand(chat)) {
        LOGF(Log::EVT, "UCC::UI: don't place ondemand chat %p %s", static_cast<void*>(chat),
             AChatInfo::logId(chat->info()->id()).c_str());
        return;
    }
    doPlaceChat(chat, true);
}

// Works only on a chat already marked Dropped. It leaves the list and both maps, and the chats
// behind it move up.
void BaseChatsList::dropChat(AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    const UCC::UserChatID id = chat->info()->id();
    if (!(chat->flags() & AChat::Dropped)) {
        LOGF(Log::PNC, "UCC::UI can't drop chat %s remove flag is not set", shortId(id.cid).c_str());
        return;
    }
    LOGF(Log::INF, "UCC::UI drop chat %s ...", shortId(id.cid).c_str());
    // A chat alone in the list has no neighbours, so the comparison with the head is needed to
    // recognise it as placed.
    const bool placed = chat->prev || chat->next || m_head == chat;
    if (placed) unlinkChat(m_head, m_tail, chat);
    // The references taken out of the maps are counted and released after onChatRemoved, so the
    // chat is still alive during that call.
    int held = 0;
    if (auto it = m_chatsById.find(id.cid); it != m_chatsById.end() && it->second == chat) {
        m_chatsById.erase(it);
        ++held;
    }
    if (auto it = m_chatsByUUID.find(chat->info()->info.uuid); it != m_chatsByUUID.end() && it->second == chat) {
        m_chatsByUUID.erase(it);
        ++held;
    }
    chat->onChatRemoved();
    while (held-- > 0) chat->releaseRef();
    // Hooks run after the renumbering is complete. Dropping position 1 of 0 to 3 reports the old 2
    // and 3 as moved and then one order change; dropping the last chat reports neither.
    std::vector<std::pair<AChat*, int>> moved;
    int32_t position = 0;
    for (AChat* c = m_head; c; c = c->next, ++position) {
        if (c->position != position) moved.emplace_back(c, c->position);
        c->position = position;
    }
    for (auto [c, previous] : moved) onChatPlaced(c, previous);
    if (!moved.empty()) onListOrderChanged();
}

// Returns a borrowed pointer or null. Rooms still waiting under their UUID are not found here.
AChat* BaseChatsList::findByChatID(const UCP::ChatID& chatId) const {
    CVN_DCHECK_MAIN_THREAD();
    auto it = m_chatsById.find(chatId);
    return it == m_chatsById.end() ? nullptr : it->second;
}

// On-demand chats count, as they are in the id map; rooms not yet started don't.
uint32_t BaseChatsList::calcSize() const { return uint32_t(m_chatsById.size()); }

// Newest activity in the list, relying on the default order: the head is the newest favourite and
// the first chat that is no favourite is the newest of the others. Favourites at 50 and 30
// followed by 80 and 10 give 80. An empty list gives 0.
uint64_t BaseChatsList::laTime() const {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_head) return 0;
    uint64_t time = activityOf(m_head);
    if (!isFavorite(m_head)) return time;
    for (AChat* c = m_head; c; c = c->next) {
        if (!isFavorite(c)) return std::max(time, activityOf(c));
    }
    return time;
}

// A non-zero m_recentRequested is both the quantity and the mark of a load in progress, which is
// why zero is refused and a second request is ignored.
void BaseChatsList::loadRecent(uint32_t count) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_recentRequested) {
        LOGF(Log::PNC, "UCC::UI::BaseChatsList[%p] ignore recent request, loading already in progress",
             static_cast<void*>(this));
        return;
    }
    if (count == 0) {
        LOGF(Log::PNC, "Ignore zero quantity");
        return;
    }
    m_recentRequested = count;
    const ListULL owner = m_owner ? static_cast<ListULL>(m_owner->uid()) : 0;
    if (m_owner && m_owner->isReady()) {
        LOGF(Log::EVT, "UCC::UI::BaseChatsList[%p] owner %llu try load %u recent chats type %u",
             static_cast<void*>(this), owner, count, m_recentType);
        sendRecentRequest();
    } else {
        LOGF(Log::EVT,
             "UCC::UI::BaseChatsList[%p] owner %llu load %u recent chats type %u requested, wait for owner ready",
             static_cast<void*>(this), owner, count, m_recentType);
    }
}

// Without a client or owner nothing is sent, but the quantity stays recorded and onOwnerReady
// tries again. m_recentLastTS tells the service where the previous page ended.
void BaseChatsList::sendRecentRequest() {
    UCC::Client* client = m_netClient ? m_netClient->client() : nullptr;
    if (!client || !m_owner) return;
    const uint32_t cookie =
        client->loadRecentChats(m_owner->channelId(), m_recentLastTS, m_recentRequested, m_recentType);
    m_netClient->ui_rtm()->putRequestTracker(new F1RequestTracker(cookie, [this](const UCC::ProgressStatus& status) {
        UCC::ProgressStatus copy = status;
        onRecentDone(copy);
    }));
}

void BaseChatsList::onOwnerReady() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_recentRequested) {
        LOGF(Log::EVT, "UCC::UI::BaseChatsList[%p] owner %llu try load %u recent chats type %u",
             static_cast<void*>(this), m_owner ? static_cast<ListULL>(m_owner->uid()) : 0ull, m_recentRequested,
             m_recentType);
        sendRecentRequest();
    }
    // A chat may start, and so move between the maps, while it is told.
    std::vector<RefObj::Ptr<AChat>> chats;
    for (auto& [id, chat] : m_chatsById) chats.emplace_back(chat, true);
    // Rooms made here that the service has not started yet.
    for (auto& [uuid, chat] : m_chatsByUUID) chats.emplace_back(chat, true);
    for (auto& chat : chats) chat->onClientReady();
}

void BaseChatsList::onRecentDone(UCC::ProgressStatus& status) {
    CVN_DCHECK_MAIN_THREAD();
    if (status.status == UCC::ProgressStatus::Done) {
        const auto count = uint32_t(status.value);
        // A zero time leaves the paging point where it was. Fewer chats than asked for means the
        // end: 13 of 20 completes the list, 20 of 20 does not.
        if (status.time) m_recentLastTS = status.time;
        m_recentCompleted = count < m_recentRequested;
        // Cleared after the comparison that needs it and before the hook, so that the hook can ask
        // for the next page.
        m_recentRequested = 0;
        onRecentLoaded(count);
        return;
    }
    // A failed load is not kept for a retry; a new loadRecent call has to ask again.
    m_recentRequested = 0;
    onRecentLoadFail(status.code, status.text);
}

void BaseChatsList::onClientDisconnected() {
    CVN_DCHECK_MAIN_THREAD();
    for (auto& [id, chat] : m_chatsById) chat->onClientDisconnected();
}

AChatInfo* BaseChatsList::createNewChatInfo(const UCP::ChatID& chatId, uint32_t type) {
    const UCC::UserChatID id{chatId, m_owner ? m_owner->uid() : 0};
    return type ? new UCPChatInfo(id, type) : new UCPChatInfo(id);
}

// Asking the service to create the room comes with the chat's start.
AChat* BaseChatsList::createNewChatRoom(const CreateChatInfo& create) {
    CVN_DCHECK_MAIN_THREAD();
    RefObj::Ptr<AChatInfo> info(createNewChatInfo(UCP::UNKNOWN_CID, create.chatType));
    info->info.subType = create.subType;
    info->info.creationFlags = 16;
    if (m_netClient) m_netClient->ui_getUUID(info->info.uuid);
    info->info.profile.sync(create.profile);
    // A title given on its own wins over the one in the profile, and rebuildMeta has to follow it
    // to take it in.
    if (!create.title.empty()) info->info.profile.title = create.title;
    info->info.profile.rebuildMeta();
    for (uint64_t uid : create.members) info->info.members[uid] = UCC::MRSInfo{};
    if (m_owner) info->info.members[m_owner->uid()] = UCC::MRSInfo{};
    // The time passed lies 4660 above the newest activity in the list, putting the new room past
    // the chats already there.
    info->touch(laTime() + 0x1234, false, nullptr);
    AChat* chat = syncChatInfo(info.get());
    if (create.chat) chat->originPeer = create.chat->privatePeerUID();
    chat->info()->info.globalFlags = create.globalFlags;
    // Otherwise the owner's readiness starts it.
    if (m_owner && m_owner->isReady()) chat->doStart();
    return chat;
}

// Returns the known chat as it is, whatever onDemand says; otherwise it creates one at once and
// asks the service to resolve it.
AChat* BaseChatsList::requestChat(const UCP::ChatID& requested, bool onDemand) {
    CVN_DCHECK_MAIN_THREAD();
    if (AChat* known = findByChatID(requested)) return known;
    UCP::ChatID cid = requested;
    // The type is the top four bits of the first word plus one, so a word starting with hex 2
    // gives 3.
    uint32_t type = uint32_t(requested.w[0] >> 60) + 1;
    const uint64_t ownerUid = m_owner ? m_owner->uid() : 0;
    // A zero id stands for the owner's chat with themselves: the owner's uid goes into both words,
    // with the top four bits of the first cleared. That chat may exist already, hence the second
    // lookup.
    if (cid.w[0] == 0 && cid.w[1] == 0) {
        LOGF(Log::PNC, "UCC::UI requested zero chat, return self chat instead");
        cid = UCP::ChatID(ownerUid & 0x0FFFFFFFFFFFFFFFull, ownerUid);
        type = 0;
        if (AChat* self = findByChatID(cid)) return self;
    }
    RefObj::Ptr<AChatInfo> info(new AChatInfo(UCC::UserChatID{cid, ownerUid}, type));
    // Has to be set before tryPlaceNewChat, which reads it to keep the chat out of the list.
    if (onDemand) info->info.globalFlags |= 1;
    AChat* chat = createChat(info.get());
    chat->doCreate();
    m_chatsById[cid] = chat;
    tryPlaceNewChat(chat);
    // Otherwise the owner's readiness asks for it.
    if (m_owner && m_owner->isReady() && m_netClient)
        m_netClient->ui_requestChatResolve(UCC::UserChatID{cid, ownerUid}, onDemand);
    return chat;
}

// Default hooks do nothing; placing and sorting call them after the list is consistent again.
void BaseChatsList::onChatPlaced(AChat*, int) {}
void BaseChatsList::onListOrderChanged() {}

void BaseChatsList::onRecentLoaded(uint32_t count) {
    LOGF(Log::EVT, "UCC::UI::BaseChatsList[%p] load %u recent chats, last TS: %u.%u, is completed: %s",
         static_cast<void*>(this), count, uint32_t(m_recentLastTS >> 32), uint32_t(m_recentLastTS),
         m_recentCompleted ? "YES" : "NO");
}

void BaseChatsList::onRecentLoadFail(uint32_t error, const std::string& text) {
    LOGF(Log::PNC, "UCC::UI::BaseChatsList[%p] load recent fail %u: %s", static_cast<void*>(this), error, text.c_str());
}

}  // namespace UCC::UI
