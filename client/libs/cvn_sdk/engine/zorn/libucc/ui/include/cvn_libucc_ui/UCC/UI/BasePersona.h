#pragma once

#include "cvn_common/RefObj.h"

#include <cstdint>

namespace UCC::UI {

class ACallHistory;
class AContactsList;
class AUser;
class AUsersList;
class NetClient;

// One identity of the account on the UI thread: its user id, channel, readiness and history sync time, and
// its users and contacts lists. UI thread only.
class BasePersona : public RefObj {
public:
    enum Flag : uint32_t { Ready = 0x1, Removed = 0x2, Main = 0x4 };
    static constexpr uint32_t kNoChannel = 0xFFFFFFFF;

    BasePersona(NetClient* netClient, uint64_t uid, uint32_t clientId);
    ~BasePersona() override;

    virtual AUsersList* createUsersList();
    // None by default.
    virtual AContactsList* createContactsList();
    // None by default.
    virtual ACallHistory* createCallHistory();

    void baseInit();
    void setMyUID(uint64_t uid) { m_uid = uid; }
    AUser* user() const;
    void onClientConnectedBase();
    void onClientDisconnectedBase();
    void onChannelReadyBase(uint32_t channel);
    void setReadyTrueBase();
    // Takes the login time when there is no sync time yet; true when the history needs no sync.
    bool fixupSyncTime();
    void tryUpdateSyncTime(uint64_t time);
    void onFlushTime(uint64_t time);

    NetClient* netClient() const { return m_netClient.get(); }
    uint64_t uid() const { return m_uid; }
    uint64_t syncTime() const { return m_syncTime; }
    AUsersList* usersList() const { return m_usersList.get(); }
    AContactsList* contactsList() const { return m_contactsList.get(); }
    ACallHistory* callHistory() const { return m_callHistory.get(); }
    uint32_t channelId() const { return m_channelId; }
    bool hasChannel() const { return m_channelId != kNoChannel; }
    uint32_t flags() const { return m_flags; }
    bool isReady() const { return m_flags & Ready; }
    bool isMain() const { return m_flags & Main; }
    bool isRemoved() const { return m_flags & Removed; }
    void markRemoved() { m_flags |= Removed; }
    uint32_t clientId() const { return m_clientId; }

protected:
    RefObj::Ptr<NetClient> m_netClient;
    uint64_t m_uid;
    uint64_t m_syncTime = 0;
    RefObj::Ptr<AUsersList> m_usersList;
    RefObj::Ptr<AContactsList> m_contactsList;
    RefObj::Ptr<ACallHistory> m_callHistory;
    uint32_t m_channelId = kNoChannel;
    uint32_t m_flags = 0;
    const uint32_t m_clientId;
};

}  // namespace UCC::UI
