#pragma once

#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc_ui/UCC/UI/AChatsList.h"
#include "cvn_libucc_ui/UCC/UI/AConfChatsList.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace UCC::UI {
class AChat;
class AChatInfo;
}  // namespace UCC::UI

namespace Team {

class TeamChat;
class TeamClient;
class TeamClientListener;

// What both chat lists keep: the ids of the chats with unread messages and the SMS switch. Main thread only.
class ChatList {
public:
    ChatList(TeamClientListener* listener, TeamClient* client);
    // Recounts one chat: muted chats count no unread messages; SMS chats are left alone while SMS is off.
    // With notify, a changed number of unread chats is reported.
    virtual void updateUnreadChats(UCC::UI::AChat* chat, bool notify);
    virtual ~ChatList() = default;
    virtual void markAllChatsRead();
    virtual void enableSMS();
    virtual void disableSMS();
    virtual bool isSMSEnabled() const;

    unsigned int unreadChatsCount() const { return static_cast<unsigned int>(m_unreadChats.size()); }

    // A private chat whose peer is a telephone number.
    static bool isSMSChat(const UCC::UI::AChat* chat);

protected:
    TeamClientListener* m_listener;
    TeamClient* m_client;
    std::set<UCP::ChatID> m_unreadChats;
    bool m_smsEnabled = false;
};

// The user's private, group and SMS chats, sorted by time, name or unread count, split into favourites and
// the others for the pages. Main thread only.
class TeamChatList : public UCC::UI::AChatsList, public ChatList {
public:
    struct SearchParameters {
        bool caseSensitive = false;
    };

    TeamChatList(TeamClientListener* listener, TeamClient* client);

    UCC::UI::AChat* createChat(UCC::UI::AChatInfo* info) override;
    void onChatPlaced(UCC::UI::AChat* chat, int previousPosition) override;
    void onListOrderChanged() override;
    void onRecentLoaded(uint32_t count) override;
    void onRecentLoadFail(uint32_t code, const std::string& text) override;
    virtual void onChatPulled(UCC::UI::AChat* chat);
    virtual void onRecentPulled(unsigned int count, bool flag);
    void updateUnreadChats(UCC::UI::AChat* chat, bool notify) override;
    void markAllChatsRead() override;
    void enableSMS() override;
    void disableSMS() override;

    void sortByTime(bool notify);
    void sortByName(bool notify);
    void sortByUnread(bool notify);
    // In list order; SMS chats are found whether SMS is on or off.
    void findChats(const std::string& text, std::vector<TeamChat*>& out, const SearchParameters& parameters) const;
    void buildLists();
    void onFavoritesChanged(TeamChat* chat);
    void onChatRemoved(TeamChat* chat);

    const std::vector<TeamChat*>& favoriteChats() const { return m_favoriteChats; }
    const std::vector<TeamChat*>& recentChats() const { return m_recentChats; }

    // A chat's time key: the newer of its draft's time and its last activity.
    static uint64_t timeKey(const UCC::UI::AChat* chat);

private:
    void sortBy(Comparator after, Comparator before, bool notify);

    std::vector<TeamChat*> m_favoriteChats;
    std::vector<TeamChat*> m_recentChats;
};

// The chats of meetings. Main thread only.
class ConferenceChatList : public UCC::UI::AConfChatsList, public ChatList {
public:
    ConferenceChatList(TeamClientListener* listener, TeamClient* client);

    UCC::UI::AChat* createChat(UCC::UI::AChatInfo* info) override;
    void onChatPlaced(UCC::UI::AChat* chat, int previousPosition) override;
    void onRecentLoaded(uint32_t count) override;
    void onRecentLoadFail(uint32_t code, const std::string& text) override;
    void markAllChatsRead() override;
};

}  // namespace Team
