#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc_ui/UCC/UI/ACallHistoryGroup.h"
#include "cvn_libucc_ui/UCC/UI/CHInfo.h"
#include "cvn_libucc_ui/UCC/UI/CHObjectsArray.h"

#include <cstdint>
#include <map>

namespace UCC::UI {

class CntUserPriorityManager;
class NetClient;

// A persona's recent calls, grouped by peer and kept in step across reconnections; a concrete history supplies
// the groups and entries; a persona makes one through its createCallHistory hook. UI thread only.
class ACallHistory : public RefObj {
public:
    enum Flag : uint32_t { Ready = 0x1, AllLoaded = 0x2, SyncPending = 0x4 };
    static constexpr uint32_t kNoConnection = 0xFFFFFFFF;

    explicit ACallHistory(NetClient* netClient);
    ~ACallHistory() override;

    virtual ACallHistoryGroup* createGroup(const CHItemInfo& info) = 0;
    virtual ACallHistoryObject* createItem(const CHItemInfo& info) = 0;
    virtual void onGroupAdded(ACallHistoryGroup* group, ACallHistoryObject* item) = 0;
    virtual void onItemAdded(ACallHistoryGroup* group, ACallHistoryObject* item, bool groupChanged) = 0;
    virtual void onHistoryLoaded(uint32_t count, uint64_t lastTS) = 0;
    virtual void onGroupHistoryLoaded(ACallHistoryGroup* group, uint32_t count, uint64_t lastTS) = 0;

    void onClientConnected();
    void onClientReady(uint32_t connection);
    void onClientDisconnected();
    void onFlushTime(uint64_t time);
    ACallHistoryGroup* findGroup(const CHRecentKey& key) const;
    void onCallInfo(const CHItemInfo& info, bool needSync);
    void onCallInfoForGroup(ACallHistoryGroup* group, const CHItemInfo& info);
    void onRecentLoaded(uint32_t count, uint64_t lastTS);
    void onRecentGroupLoaded(ACallHistoryGroup* group, uint32_t count, uint64_t lastTS);
    void onRecentSyncDone();

protected:
    void fixUpReady();

private:
    // False when the group holds an entry of that time already.
    bool addToGroup(ACallHistoryGroup* group, ACallHistoryObject* item);
    void tellPriorityManager(const CHItemInfo& info);

protected:
    RefObj::Ptr<NetClient> m_netClient;
    // 0 when no page is wanted.
    uint32_t m_pageSize = 0;
    std::map<CHRecentKey, RefObj::Ptr<ACallHistoryGroup>> m_groups;
    CHObjectsArray m_groupsByTime;
    uint64_t m_lastLoadedTS = 0;
    uint64_t m_syncTime = 0;
    uint32_t m_flags = 0;
    uint32_t m_pendingSyncs = 0;
    uint32_t m_connection = kNoConnection;
    CntUserPriorityManager* m_priorityManager = nullptr;
};

}  // namespace UCC::UI
