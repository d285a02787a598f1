#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"
#include "cvn_libucc_ui/UCC/UI/UITimer.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace UCC::UI {

class AClient;
class NetClient;

// One invitation to join a user outside any chat, received or sent here, pending until it is answered or its
// time-out runs out. The UI client holds it in its invitation list. UI thread only.
class APersonalInvite : public RefObj {
public:
    enum Status : uint32_t { New = 1, Accepted = 2, Declined = 3, Cancelled = 4, TimedOut = 5, Expired = 6 };

    // Ticks once, when the invitation's time is up.
    class Timer final : public UITimer {
    public:
        Timer(NetClient* netClient, APersonalInvite* invite);
        bool onTick() override;

    private:
        APersonalInvite* m_invite;  // Stops this timer before it goes.
    };

    // locallyCreated: sent by this client; its timer waits 2 s longer so that the peer's own time-out comes first.
    APersonalInvite(NetClient* netClient, const UCC::PersonalInviteInfo& info, bool locallyCreated);
    ~APersonalInvite() override;

    // Each answers the peer and removes the invitation.
    void accept();
    void decline();
    void cancel();
    uint64_t fromUID() const;
    uint64_t toUID() const;
    // Stops the timer and takes the invitation off the client's list; the object goes on a later turn.
    void postDestroy();
    void stopTimer();

    bool isLocallyCreated() const { return m_locallyCreated; }
    bool isMine() const { return m_mine; }
    const std::string& uuid() const { return m_uuid; }
    uint64_t peerUID() const { return m_peerUID; }
    const std::string& content() const { return m_content; }
    uint32_t timeoutSec() const { return m_timeout; }
    uint32_t creationTime() const { return m_creationTime; }
    bool hasTimer() const { return m_timer.get() != nullptr; }
    APersonalInvite* next() const { return m_next; }

    static std::atomic<int> s_objectsCount;

private:
    friend class AClient;

    void onTimeout();
    void answer(uint32_t status);

    APersonalInvite* m_prev = nullptr;
    APersonalInvite* m_next = nullptr;
    RefObj::Ptr<NetClient> m_netClient;
    const bool m_locallyCreated;
    bool m_mine = false;
    std::string m_uuid;
    uint64_t m_peerUID = 0;
    std::string m_content;
    uint32_t m_timeout = 0;
    uint32_t m_creationTime = 0;
    RefObj::Ptr<Timer> m_timer;
};

}  // namespace UCC::UI
