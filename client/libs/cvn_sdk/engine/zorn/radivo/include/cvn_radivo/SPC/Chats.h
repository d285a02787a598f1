/*
 * Keeps the account's text messages in two levels of linked lists, chats in an AChatList and
 * messages in an AChat. Records from the service enter through processSMSMessage, which both
 * levels have, and the virtual hooks let the application learn what changed. The create methods
 * let it supply its own subclasses of chats and messages. Both levels hold a counted reference to
 * the NetClient and have handlers for the client becoming ready or losing its connection.
 */
#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libws2sip/SPP/Records.h"

#include <cstdint>
#include <map>
#include <string>

namespace SPC {

class AChatList;
class NetClient;

struct Timestamp {
    uint32_t seq = 0;
    uint32_t time = 0;
};

// One remote number's text messages, oldest first. Interface thread.
class AChat {
public:
    class Message {
    public:
        explicit Message(const SPP::SMSMessage& record);
        virtual ~Message();
        // The service sent the message again; true when anything changed.
        virtual bool syncInfo(const SPP::SMSMessage& record);
        // Not yet accepted by the service: no id, outgoing, status 1 and the largest start time.
        bool queued() const;

        // The links live in the message itself, so a message can be in only one chat at a time.
        Message* prev = nullptr;
        Message* next = nullptr;
        SPP::SMSMessage record;
        Timestamp timestamp;
        bool stale = false;
    };

    AChat(NetClient* client, const std::string& number, uint32_t time);
    // A copy would share the raw message nodes, and two chats would then change the same links.
    AChat(const AChat&) = delete;
    AChat& operator=(const AChat&) = delete;

    virtual Message* createMessage(const SPP::SMSMessage& record) { return new Message(record); }
    virtual void onTitleChanged() {}
    virtual void onHistoryLoaded(unsigned /*count*/) {}
    virtual void onNewMessage(Message* message);
    virtual void onMessageSent(Message* message, const Timestamp& before);
    virtual void onMessageUpdated(Message* message);
    virtual void onMessageRemoved(Message* message);
    virtual ~AChat();
    // An override can end the chat in another way than delete. The chat may be gone afterwards, so
    // a loop over chats has to read next before this call.
    virtual void destroyChat() { delete this; }
    virtual bool syncTS(uint32_t time);

    bool updateFormattedNumber(const std::string& text);
    void processSMSMessage(const SPP::SMSMessage& record);
    void onChatHistoryEnd(unsigned count, uint32_t time);
    void onClientDisconnected();
    void onClientReady();
    // Appends a message that the service has not accepted yet; it is sent at the next onClientReady.
    Message* queueOutgoing(const std::string& text, const std::vector<std::string>& media);

    const std::string& number() const { return m_number; }
    const std::string& formattedNumber() const { return m_formattedNumber; }
    uint32_t lastTime() const { return m_lastTime; }
    Message* firstMessage() const { return m_first; }
    Message* lastMessage() const { return m_last; }
    size_t messageCount() const;
    bool historySynced() const { return m_historySynced; }

    AChat* prev = nullptr;
    AChat* next = nullptr;
    bool historyWanted = false;

protected:
    AChatList* list() const;

private:
    void insertAfter(Message* message, Message* after);
    void unlink(Message* message);

    // Keeps the network client alive as long as the chat, but NetClient::client() turns null once
    // the client is destroyed, so its result needs a check.
    RefObj::Ptr<NetClient> m_client;
    std::string m_number;
    std::string m_formattedNumber;
    uint32_t m_lastTime;
    Message* m_first = nullptr;
    Message* m_last = nullptr;
    bool m_historySynced = false;
};

// The chats of the account, one per remote number, keyed by its digits. Interface thread.
class AChatList {
public:
    // Separate bits that combine: 5 means RecentRequested (1) and RecentLoaded (4) are set while
    // AllChatsLoaded (2) is not.
    enum Flags : uint32_t { RecentRequested = 1, AllChatsLoaded = 2, RecentLoaded = 4 };

    explicit AChatList(NetClient* client);
    AChatList(const AChatList&) = delete;
    AChatList& operator=(const AChatList&) = delete;

    virtual AChat* createChat(const std::string& number, uint32_t time);
    virtual void onNewChatAdded(AChat* /*chat*/) {}
    virtual void onChatUpdated(AChat* /*chat*/) {}
    virtual void onChatRemoved(AChat* /*chat*/) {}
    virtual void onRecentLoaded(unsigned /*count*/) {}
    virtual void onNewChatMessage(AChat* /*chat*/, AChat::Message* /*message*/) {}
    virtual void onChatMessageUpdated(AChat* /*chat*/, AChat::Message* /*message*/) {}
    virtual void onChatMessageRemoved(AChat* /*chat*/, AChat::Message* /*message*/) {}
    virtual ~AChatList();
    virtual void destroyChatList() { delete this; }

    void onClientReady();
    void onClientDisconnected();
    AChat* findChat(const std::string& number) const;
    void loadRecent(unsigned limit);
    void tryAddNewChat(const std::string& number, uint32_t time);
    void onChatListEnd(unsigned count, uint32_t time);
    void processSMSMessage(const SPP::SMSMessage& record);
    void onChatHistoryEnd(const std::string& number, unsigned count, uint32_t time);

    uint32_t flags() const { return m_flags; }
    AChat* firstChat() const { return m_first; }
    // Counts the map, not the links, so a chat must be in both or in neither for this to agree
    // with a walk from firstChat.
    size_t chatCount() const { return m_chats.size(); }

private:
    AChat* doCreateChat(const std::string& number, uint32_t time);

    RefObj::Ptr<NetClient> m_client;
    // Bare pointers: erasing an entry does not end the chat, and a chat that ends while its entry
    // stays leaves a dangling pointer here.
    std::map<std::string, AChat*> m_chats;
    AChat* m_first = nullptr;
    AChat* m_last = nullptr;
    uint32_t m_flags = 0;
};

}  // namespace SPC
