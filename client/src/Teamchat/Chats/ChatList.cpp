#include "Teamchat/Chats/ChatList.h"

#include "Teamchat/Client/TeamClient.h"
#include "Teamchat/TeamChat.h"
#include "Utils/Text/Util.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_libucc_ui/UCC/UI/AChat.h"
#include "cvn_libucc_ui/UCC/UI/AChatInfo.h"
#include "cvn_libucc_ui/UCC/UI/ChatMessagesManager.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>

namespace Team {

namespace {

constexpr uint32_t kPrivateChat = 1;
constexpr uint32_t kFirstLoad = 100;

bool isFavorite(const UCC::UI::AChat* chat) { return chat->info()->info.appFlags & 1; }

std::string lowerName(const UCC::UI::AChat* chat) {
    const auto* team = dynamic_cast<const TeamChat*>(chat);
    return team ? Util::toLowerCase(team->name().main) : std::string();
}

uint32_t unreadOf(const UCC::UI::AChat* chat) {
    return const_cast<UCC::UI::AChat*>(chat)->messages().calcUnreadMessages();
}

// Byte by byte as unsigned characters, a proper prefix first.
bool nameBefore(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

bool timeAfter(const UCC::UI::AChat* a, const UCC::UI::AChat* b) {
    return TeamChatList::timeKey(a) < TeamChatList::timeKey(b);
}
bool timeBefore(const UCC::UI::AChat* a, const UCC::UI::AChat* b) {
    return TeamChatList::timeKey(b) < TeamChatList::timeKey(a);
}
bool nameAfter(const UCC::UI::AChat* a, const UCC::UI::AChat* b) { return nameBefore(lowerName(b), lowerName(a)); }
bool nameBeforeCmp(const UCC::UI::AChat* a, const UCC::UI::AChat* b) { return nameBefore(lowerName(a), lowerName(b)); }
bool unreadAfter(const UCC::UI::AChat* a, const UCC::UI::AChat* b) { return unreadOf(a) < unreadOf(b); }
bool unreadBefore(const UCC::UI::AChat* a, const UCC::UI::AChat* b) { return unreadOf(b) < unreadOf(a); }

void markListRead(UCC::UI::BaseChatsList& list) {
    for (UCC::UI::AChat* c = list.head(); c; c = c->next) c->messages().updateMRS(0);
}

}  // namespace

ChatList::ChatList(TeamClientListener* listener, TeamClient* client) : m_listener(listener), m_client(client) {}

bool ChatList::isSMSChat(const UCC::UI::AChat* chat) {
    return chat && chat->info()->info.type == kPrivateChat && !chat->peerPstnNumber().empty();
}

void ChatList::updateUnreadChats(UCC::UI::AChat* chat, bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    if (!chat || (isSMSChat(chat) && !isSMSEnabled())) return;
    const size_t before = m_unreadChats.size();
    const uint32_t unread = chat->isMuted() ? 0 : chat->messages().calcUnreadMessages();
    if (unread > 0) {
        m_unreadChats.insert(chat->info()->id().cid);
    } else {
        m_unreadChats.erase(chat->info()->id().cid);
    }
    if (notify && m_unreadChats.size() != before && m_listener) {
        m_listener->onTeamClientUnreadChatsChanged(unreadChatsCount());
    }
}

void ChatList::markAllChatsRead() {
    CVN_DCHECK_MAIN_THREAD();
    m_unreadChats.clear();
    if (m_listener) m_listener->onTeamClientUnreadChatsChanged(0);
}

void ChatList::enableSMS() {
    CVN_DCHECK_MAIN_THREAD();
    m_smsEnabled = true;
}

void ChatList::disableSMS() {
    CVN_DCHECK_MAIN_THREAD();
    m_smsEnabled = false;
}

bool ChatList::isSMSEnabled() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_smsEnabled;
}

// The team chat list.

TeamChatList::TeamChatList(TeamClientListener* listener, TeamClient* client)
    : AChatsList(client->netClient()), ChatList(listener, client) {
    CVN_DCHECK_MAIN_THREAD();
}

uint64_t TeamChatList::timeKey(const UCC::UI::AChat* chat) {
    const auto* team = dynamic_cast<const TeamChat*>(chat);
    const uint64_t draft = team && team->draft() ? team->draft()->timestamp : 0;
    return std::max(draft, chat->info()->info.lastActivity);
}

UCC::UI::AChat* TeamChatList::createChat(UCC::UI::AChatInfo* info) {
    CVN_DCHECK_MAIN_THREAD();
    return new TeamChat(m_listener, info, owner(), m_client);
}

void TeamChatList::onChatPlaced(UCC::UI::AChat* chat, int previousPosition) {
    CVN_DCHECK_MAIN_THREAD();
    if (previousPosition == -1) chat->messages().loadHistory(kFirstLoad);
    if (isSMSChat(chat) && !m_smsEnabled) return;
    if (m_listener) m_listener->onTeamClientChatPlaced(dynamic_cast<TeamChat*>(chat), previousPosition);
}

void TeamChatList::onListOrderChanged() {
    CVN_DCHECK_MAIN_THREAD();
    AChatsList::onListOrderChanged();
    buildLists();
    if (m_listener) m_listener->onTeamClientRecentOrderChanged();
}

void TeamChatList::onRecentLoaded(uint32_t count) {
    CVN_DCHECK_MAIN_THREAD();
    AChatsList::onRecentLoaded(count);
    LOGF(Log::EVT, "On recent loaded: %u", count);
    if (m_listener) m_listener->onTeamClientRecentLoaded(count);
}

void TeamChatList::onRecentLoadFail(uint32_t code, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    AChatsList::onRecentLoadFail(code, text);
    if (m_listener) m_listener->onTeamClientRecentLoadFail(code, text);
}

void TeamChatList::onChatPulled(UCC::UI::AChat* chat) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_listener) m_listener->onTeamClientChatPulled(dynamic_cast<TeamChat*>(chat));
}

void TeamChatList::onRecentPulled(unsigned int count, bool flag) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_listener) m_listener->onTeamClientRecentPulled(count, flag);
}

void TeamChatList::updateUnreadChats(UCC::UI::AChat* chat, bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    if (chat) {
        ChatList::updateUnreadChats(chat, notify);
        return;
    }
    m_unreadChats.clear();
    for (UCC::UI::AChat* c = head(); c; c = c->next) ChatList::updateUnreadChats(c, false);
    if (notify && m_listener) m_listener->onTeamClientUnreadChatsChanged(unreadChatsCount());
}

void TeamChatList::markAllChatsRead() {
    CVN_DCHECK_MAIN_THREAD();
    markListRead(*this);
    ChatList::markAllChatsRead();
}

void TeamChatList::enableSMS() {
    CVN_DCHECK_MAIN_THREAD();
    m_smsEnabled = true;
    buildLists();
    updateUnreadChats(nullptr, true);
}

void TeamChatList::disableSMS() {
    CVN_DCHECK_MAIN_THREAD();
    m_smsEnabled = false;
    buildLists();
    updateUnreadChats(nullptr, true);
}

void TeamChatList::sortBy(Comparator after, Comparator before, bool notify) {
    setSortComparators(after, before);
    doSortChats(false);
    if (notify) onListOrderChanged();
}

void TeamChatList::sortByTime(bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    sortBy(&timeAfter, &timeBefore, notify);
}

void TeamChatList::sortByName(bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    sortBy(&nameAfter, &nameBeforeCmp, notify);
}

void TeamChatList::sortByUnread(bool notify) {
    CVN_DCHECK_MAIN_THREAD();
    sortBy(&unreadAfter, &unreadBefore, notify);
}

void TeamChatList::findChats(const std::string& text, std::vector<TeamChat*>& out,
                             const SearchParameters& parameters) const {
    CVN_DCHECK_MAIN_THREAD();
    const bool exact = parameters.caseSensitive;
    const std::string needle = exact ? text : Util::toLowerCase(text);
    auto contains = [&](const std::string& hay, bool fold) {
        return (fold ? Util::toLowerCase(hay) : hay).find(needle) != std::string::npos;
    };
    for (UCC::UI::AChat* c = head(); c; c = c->next) {
        auto* chat = dynamic_cast<TeamChat*>(c);
        if (!chat) continue;
        if (text.empty() || contains(chat->name().main, !exact) || contains(chat->name().additional, !exact) ||
            chat->peerPstnNumber().find(text) != std::string::npos) {
            out.push_back(chat);
        }
    }
}

void TeamChatList::buildLists() {
    CVN_DCHECK_MAIN_THREAD();
    m_favoriteChats.clear();
    m_recentChats.clear();
    for (UCC::UI::AChat* c = head(); c; c = c->next) {
        auto* chat = dynamic_cast<TeamChat*>(c);
        if (!chat) break;
        if (isSMSChat(chat) && !m_smsEnabled) continue;
        (isFavorite(chat) ? m_favoriteChats : m_recentChats).push_back(chat);
    }
}

void TeamChatList::onFavoritesChanged(TeamChat*) {
    CVN_DCHECK_MAIN_THREAD();
    buildLists();
}

void TeamChatList::onChatRemoved(TeamChat*) {
    CVN_DCHECK_MAIN_THREAD();
    buildLists();
}

// The conference chat list.

ConferenceChatList::ConferenceChatList(TeamClientListener* listener, TeamClient* client)
    : AConfChatsList(client->netClient()), ChatList(listener, client) {
    CVN_DCHECK_MAIN_THREAD();
}

UCC::UI::AChat* ConferenceChatList::createChat(UCC::UI::AChatInfo* info) {
    CVN_DCHECK_MAIN_THREAD();
    return new TeamChat(m_listener, info, m_client->mainPersona(), m_client);
}

void ConferenceChatList::onChatPlaced(UCC::UI::AChat* chat, int previousPosition) {
    CVN_DCHECK_MAIN_THREAD();
    if (previousPosition == -1) chat->messages().loadHistory(kFirstLoad);
    if (m_listener) m_listener->onTeamClientChatPlaced(dynamic_cast<TeamChat*>(chat), previousPosition);
}

void ConferenceChatList::onRecentLoaded(uint32_t count) {
    CVN_DCHECK_MAIN_THREAD();
    AConfChatsList::onRecentLoaded(count);
    LOGF(Log::EVT, "On recent loaded: %u", count);
    if (m_listener) m_listener->onTeamClientRecentLoaded(count);
}

void ConferenceChatList::onRecentLoadFail(uint32_t code, const std::string& text) {
    CVN_DCHECK_MAIN_THREAD();
    AConfChatsList::onRecentLoadFail(code, text);
    if (m_listener) m_listener->onTeamClientRecentLoadFail(code, text);
}

void ConferenceChatList::markAllChatsRead() {
    CVN_DCHECK_MAIN_THREAD();
    markListRead(*this);
    ChatList::markAllChatsRead();
}

}  // namespace Team
