#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCP/Entities.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

class PhoneCallMoveInfo;

// One phone call as the service describes it, made on the io thread and handed to the main thread.
//
class PhoneCallInfo : public RefObj {
public:
    PhoneCallInfo(uint64_t callId, uint64_t personaId, const UCP::EPhoneCallInfo& info);

    // Takes the move's border controller, number, codes and placement; the bridge id stays.
    void onMoved(PhoneCallMoveInfo* move);
    // Every field but the persona id.
    bool isEq(const PhoneCallInfo& other) const;

    uint64_t callId = 0;
    uint64_t bridgeId = 0;
    uint64_t refId = 0;
    uint64_t personaId = 0;
    std::string localNumber;
    uint64_t remoteUid = 0;
    // "chat:" and the chat's id for a chat call.
    std::string remoteAddress;
    std::string remoteName;
    std::string sbc;
    std::string did;
    std::string accessCode;
    std::string pin;
    std::string key;
    uint32_t placement = 0;
    uint32_t direction = 0;  // 1 incoming, 2 outgoing
    uint32_t intent = 0;
};

}  // namespace UCC::UI
