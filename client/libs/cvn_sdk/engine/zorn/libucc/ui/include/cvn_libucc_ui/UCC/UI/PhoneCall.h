#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCC/UserChatID.h"
#include "cvn_libucc_ui/UCC/UI/PCMember.h"
#include "cvn_libucc_ui/UCC/UI/PhoneCallAction.h"
#include "cvn_libucc_ui/UCC/UI/PhoneCallInfo.h"
#include "cvn_libucc_ui/UCC/UI/PhoneCallMoveInfo.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace UCC::UI {

class APhoneCallManager;
class NetClient;

// One phone call on the main thread, owned by the phone-call manager: its info, members, held requests and
// the flags derived from them.
class PhoneCall : public RefObj {
public:
    enum CallFlag : uint32_t {
        RemoteUser = 0x001,
        Ringing = 0x002,
        RingingIntent = 0x004,
        DialingIntent = 0x008,
        Alerting = 0x010,
        Conference = 0x020,
        ActiveAlert = 0x040,
        Connected = 0x080,
        IntentTwo = 0x100,
        Outgoing = 0x200,
        Incoming = 0x400,
        ChatCall = 0x800,
    };
    enum State : uint32_t {
        Ready = 0x01,
        Dismissed = 0x02,
        Accepted = 0x04,
        ForceConference = 0x08,
        SuppressDialing = 0x10,
        NoAlert = 0x20,
        Unconfirmed = 0x40,
    };

    // objectId 0 takes the next number of the process-wide counter.
    PhoneCall(NetClient* netClient, PhoneCallInfo* info, uint32_t status, uint32_t objectId);
    ~PhoneCall() override;

    // True when a derived flag or the highest status changed.
    bool fixUpCallFlags();
    // Takes over the caller's reference.
    void putAction(PhoneCallAction* action);
    void onClientReady();
    void onClientDisconnected();
    PCMember* findMember(uint64_t memberId) const;
    // Takes over the caller's reference.
    void putMember(PCMember* member);
    void onStarted(uint64_t callId);
    bool syncInfo(PhoneCallInfo* info, uint32_t status);
    bool onMoved(PhoneCallMoveInfo* move);
    void accept(bool transfer);

    RefObj::Ptr<NetClient> netClient;
    RefObj::Ptr<PhoneCallInfo> info;
    uint32_t objectId = 0;
    uint32_t state = 0;
    uint32_t flags = 0;
    uint32_t maxStatus = 0;
    std::map<uint64_t, RefObj::Ptr<PCMember>> members;
    std::vector<RefObj::Ptr<PhoneCallAction>> actions;
    // Set by the manager, cleared when it drops the call.
    APhoneCallManager* manager = nullptr;
    uint32_t status = 0;
    uint32_t price = 0;
    UCC::UserChatID chatId;
    std::string shareCode;

    static std::atomic<uint32_t> l_maxObjectId;
};

}  // namespace UCC::UI
