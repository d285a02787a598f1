#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc/UCP/ChatID.h"
#include "cvn_libucc_ui/UCC/UI/CreateChatInfo.h"

#include <cstdint>
#include <map>
#include <string>

namespace UCC::UI {

class AChat;
class AChatInfo;
class APersona;
class NetClient;

// The chats of one persona: every chat object by id (or by UUID while a room made here is not started), the
// placed ones in one ordered list (favourites first, then the most recently active), and the paged loading of
// recent chats. Starting a room made here, resolving a chat asked for by id, the chats' own readiness and the
// favourite copied to a private chat's peer come with the chat's start and resolve. UI thread only.
class BaseChatsList : public RefObj {
public:
    using Comparator = bool (*)(const AChat* a, const AChat* b);

    explicit BaseChatsList(NetClient* netClient);
    ~BaseChatsList() override;

    virtual void tryPlaceNewChat(AChat* chat);
    // The caller holds the one reference of the new record.
    virtual AChatInfo* createNewChatInfo(const UCP::ChatID& chatId, uint32_t type);
    virtual AChat* createChat(AChatInfo* info) = 0;
    virtual void onChatPlaced(AChat* chat, int previousPosition);
    virtual void onListOrderChanged();
    virtual void onRecentLoaded(uint32_t count);
    virtual void onRecentLoadFail(uint32_t error, const std::string& text);
    virtual void fixChatPosition(AChat* chat);

    // Null selects that side's default; the list is not re-sorted here.
    void setSortComparators(Comparator less, Comparator greater);
    void doPlaceChat(AChat* chat, bool notify);
    void doSortChats(bool notify);
    void touchChat(AChat* chat, uint64_t time);
    AChat* syncChatInfo(AChatInfo* info);
    void onChatStarted(AChat* chat);
    void dropChat(AChat* chat);
    AChat* findByChatID(const UCP::ChatID& chatId) const;
    uint32_t calcSize() const;
    uint64_t laTime() const;
    void loadRecent(uint32_t count);
    void onOwnerReady();
    void onRecentDone(UCC::ProgressStatus& status);
    void onClientDisconnected();
    AChat* createNewChatRoom(const CreateChatInfo& info);
    AChat* requestChat(const UCP::ChatID& chatId, bool onDemand);

    static bool default_lt(const AChat* a, const AChat* b);
    static bool default_gt(const AChat* a, const AChat* b);

    APersona* owner() const { return m_owner; }
    void setOwner(APersona* owner) { m_owner = owner; }
    uint32_t recentType() const { return m_recentType; }
    AChat* head() const { return m_head; }
    AChat* tail() const { return m_tail; }
    uint32_t recentRequested() const { return m_recentRequested; }
    uint64_t recentLastTS() const { return m_recentLastTS; }
    bool recentCompleted() const { return m_recentCompleted; }

protected:
    void sendRecentRequest();

    RefObj::Ptr<NetClient> m_netClient;
    APersona* m_owner = nullptr;
    AChat* m_head = nullptr;
    AChat* m_tail = nullptr;
    // One reference on each chat.
    std::map<UCP::ChatID, AChat*> m_chatsById;
    std::map<std::string, AChat*> m_chatsByUUID;
    uint32_t m_recentRequested = 0;
    uint64_t m_recentLastTS = 0;
    bool m_recentCompleted = false;
    uint32_t m_recentType = 0;
    Comparator m_sortLess = &default_lt;
    Comparator m_sortGreater = &default_gt;
};

}  // namespace UCC::UI
