#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/ContactStatus.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace UCC::UI {

class APersonalInvite;
class AUserInfo;
class NetClient;

// A user as the rest of the UI sees it: the latest snapshot of its details and presence. UI thread only.
class AUser : public RefObj {
public:
    enum Flag : uint32_t {
        Favorite = 0x1,
        ProfileSubscriptionWanted = 0x2,
        InfoReceived = 0x4,
        ProfileSubscriptionSent = 0x8,
    };

    AUser(AUserInfo* info, NetClient* netClient, uint64_t ownerId);
    ~AUser() override;

    virtual void onFavoritesChanged();
    // Takes the snapshot in place of the current one.
    virtual void syncInfo(AUserInfo* info);
    virtual bool syncStatus(const RefObj::ConstPtr<UCC::ContactStatus>& status);

    bool isSelf() const;
    // Marks the user and the private chat with the user alike.
    void setFavorites(bool favorite, bool notify);
    // Fills an empty phone and display name from what else is known.
    void fixUserInfo();
    void subscribeToProfile(bool sendNow);
    void sendProfileSubscribe();
    // Invites this user to join us; timeoutSec 0: no time-out. The UI client holds the invitation; null when
    // the client has gone.
    APersonalInvite* sendInvite(const std::string& content, uint32_t timeoutSec);

    AUserInfo* info() const { return m_info.get(); }
    uint64_t uid() const;
    uint64_t ownerId() const { return m_ownerId; }
    const std::string& wall() const { return m_wall; }
    uint32_t flags() const { return m_flags; }
    void setFlags(uint32_t bits) { m_flags |= bits; }
    void clearFlags(uint32_t bits) { m_flags &= ~bits; }

    static std::atomic<int> s_objectsCount;

private:
    friend class AUsersList;
    void readWall();

    AUser* m_prev = nullptr;
    AUser* m_next = nullptr;
    RefObj::Ptr<NetClient> m_netClient;
    RefObj::Ptr<AUserInfo> m_info;
    const uint64_t m_ownerId;
    std::string m_wall;
    uint32_t m_flags = 0;
};

}  // namespace UCC::UI
