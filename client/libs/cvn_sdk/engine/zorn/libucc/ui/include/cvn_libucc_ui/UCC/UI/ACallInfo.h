#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/Records.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace UCC::UI {

class AChat;

// A chat's conference call as the UI model keeps it: the invitation that announced it, the state this user
// took in it and the state published in the call message's user data. UI thread only.
class ACallInfo : public RefObj {
public:
    // Takes a reference to the invitation.
    explicit ACallInfo(UCC::ConfInvite* invite);
    ~ACallInfo() override;

    // The invitation's start value is set.
    virtual bool isStarted() const;
    // Takes a newer invitation of the same call; false for an invitation of another call.
    virtual bool sync(UCC::ConfInvite* invite) = 0;

    // A call message's user data: {"type":"call_state", "state":<name>}.
    void syncMUDJSON(AChat* chat, const std::string& json);
    // A published state; once the published state is joined it is never downgraded.
    void syncMUDValue(AChat* chat, uint32_t state);
    // Publishes this user's state in the call message's user data, unless a join is published already.
    void fixUpMUD(AChat* chat);

    UCC::ConfInvite* invite() const { return m_invite.get(); }
    // The call was placed by this user.
    bool isMine() const { return m_invite && m_invite->mine; }
    uint32_t userCallState() const { return m_userCallState; }
    void setUserCallState(uint32_t state) { m_userCallState = state; }
    uint32_t mudValue() const { return m_mudValue.load(); }
    bool isPlaced() const { return m_placed; }
    void setPlaced(bool placed) { m_placed = placed; }

    static std::atomic<int> s_objectsCount;

protected:
    RefObj::Ptr<UCC::ConfInvite> m_invite;
    uint32_t m_userCallState = 0;
    std::atomic<uint32_t> m_mudValue{0};
    bool m_placed = false;
    bool m_detailsKnown = false;
};

}  // namespace UCC::UI
