#pragma once

#include "Teamchat/Client/TeamClientListener.h"

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc_ui/UCC/UI/ASearchRequest.h"
#include "cvn_libucc_ui/UCC/UI/ASearchResult.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace UCC::UI {
class NetClient;
}

namespace Team {

class TeamChat;

// One search of one chat for one content type: the found messages, the user's place among them and the
// history around the current one. The chat's listener hears how it goes. Main thread only.
class TeamChatSearchRequest : public UCC::UI::ASearchRequest, public TeamChatMessageListener {
public:
    // Lets the results reach their request only while it lives: they hold it weakly.
    class TeamChatMessageSharedListener : public TeamChatMessageListener,
                                          public std::enable_shared_from_this<TeamChatMessageSharedListener> {
    public:
        void onTeamChatLoadHistoryFailed(TeamChat* chat, unsigned int code, const std::string& text) override;
        void onTeamChatHistoryLoaded(TeamChat* chat, unsigned int count, bool older, bool first) override;

        TeamChatMessageListener* target = nullptr;
    };

    TeamChatSearchRequest(TeamClientListener* listener, TeamChat* chat, UCC::UI::NetClient* netClient,
                          const UCP::ChatID& chatId, uint32_t loadBeforeCount, uint32_t loadAfterCount);
    ~TeamChatSearchRequest() override;

    UCC::UI::AMessage* createMessage(const UCC::UI::MessageInfo& info) override;
    UCC::UI::ASearchResult* createResult(UCC::UI::AMessage* found) override;
    void onNewMessage(UCC::UI::AMessage* message) override;
    void onSearchFinished(uint32_t count) override;
    void onSearchFailed(uint32_t code, const std::string& text) override;
    void onTeamChatLoadHistoryFailed(TeamChat* chat, unsigned int code, const std::string& text) override;
    void onTeamChatHistoryLoaded(TeamChat* chat, unsigned int count, bool older, bool first) override;

    // Reports the history around the current found message when it is loaded, else loads it.
    void openCurrentSearchHistory();
    // Steps to a newer (next) or older (previous) found message; null at the end, with nothing changed.
    UCC::UI::AMessage* nextFoundMessage();
    UCC::UI::AMessage* previousFoundMessage();
    // Makes the found message with that id current, its place counted as the steps count it: from the newest, at 1.
    void openFoundMessage(uint64_t messageId);
    // The chat let go of the request: nothing it hears later reaches the chat's listener.
    void detachChat();

    uint32_t contentType() const { return m_contentType; }

    TeamClientListener* listener;
    std::shared_ptr<TeamChatMessageSharedListener> sharedListener;
    TeamChat* chat;
    uint32_t foundCount = 0;
    UCC::UI::AMessage* currentFound = nullptr;
    uint32_t currentIndex = 0;
    const uint32_t loadBeforeCount;
    const uint32_t loadAfterCount;
    bool openPending = false;

private:
    void reportHistoryReady(UCC::UI::ASearchResult* result);
    void stepTo(UCC::UI::AMessage* message);
    int type() const { return static_cast<int>(m_contentType); }
};

// The history around one found message. Main thread only.
class TeamChatSearchResult : public UCC::UI::ASearchResult {
public:
    TeamChatSearchResult(UCC::UI::NetClient* netClient, const UCP::ChatID& chatId, UCC::UI::AMessage* found,
                         std::weak_ptr<TeamChatSearchRequest::TeamChatMessageSharedListener> forwarder, TeamChat* chat);

    UCC::UI::AMessage* createMessage(const UCC::UI::MessageInfo& info) override;
    void onNewMessage(UCC::UI::AMessage* message) override;
    void onLoadFinished(bool older, uint32_t count) override;
    void onLoadFailed(bool older, uint32_t code, const std::string& text) override;

    uint32_t historySize() const;
    UCC::UI::MessagesHistory& history() { return m_messages; }

    std::weak_ptr<TeamChatSearchRequest::TeamChatMessageSharedListener> forwarder;
    TeamChat* chat;
    uint32_t foundIndex = 0;
    const uint64_t foundMessageId;
    bool loaded = false;
};

// A chat's searches, one request per content type, and the type whose result history the chat pages through.
// Main thread only.
class TeamChatSearches {
public:
    static constexpr uint32_t kResultLoadCount = 100;

    TeamChatSearches(TeamChat* chat, TeamClientListener* listener, UCC::UI::NetClient* netClient,
                     const UCP::ChatID& chatId);
    TeamChatSearches(const TeamChatSearches&) = delete;
    TeamChatSearches& operator=(const TeamChatSearches&) = delete;
    // Closes every content type with notification.
    ~TeamChatSearches();

    // An empty text without force closes the search and reports none found.
    void search(const std::string& text, uint32_t count, int contentType, const std::string& ext, bool force);
    void closeSearchRequest(int contentType, bool notify);
    TeamChatSearchRequest* acquireSearchRequest(int contentType);
    TeamChatSearchRequest* getSearchRequest(int contentType) const;
    // -1 closes every content type.
    void searchClose(int contentType);
    // messageId 0: the current found message.
    void openSearchHistory(int contentType, uint64_t messageId);
    uint32_t foundMessagesCount(int contentType) const;
    UCC::UI::AMessage* currentFoundMessage(int contentType) const;
    uint32_t currentFoundMessageIndex(int contentType) const;
    UCC::UI::AMessage* nextFoundMessage(int contentType);
    UCC::UI::AMessage* previousFoundMessage(int contentType);

    int activeSearchType = -1;
    std::map<int, RefObj::Ptr<TeamChatSearchRequest>> searchRequests;

private:
    TeamChat* const m_chat;
    TeamClientListener* const m_listener;
    RefObj::Ptr<UCC::UI::NetClient> m_netClient;
    const UCP::ChatID m_chatId;
};

}  // namespace Team
