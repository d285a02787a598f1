/*
 * Holds the connection details of a moved call, handed by pointer to PhoneCall::onMoved and
 * PhoneCallInfo::onMoved.
 */
#pragma once

#include "cvn_common/RefObj.h"
#include "cvn_libucc/UCP/Entities.h"

#include <cstdint>
#include <string>

namespace UCC::UI {

// Where a phone call moved to.
class PhoneCallMoveInfo : public RefObj {
public:
    PhoneCallMoveInfo(uint64_t callId, const UCP::EPhoneCallMoveInfo& info, uint32_t placement);

    uint64_t callId = 0;
    // Not taken over by PhoneCallInfo::onMoved, so the two ids may differ afterwards.
    uint64_t bridgeId = 0;
    std::string sbc;
    std::string did;
    std::string accessCode;
    std::string pin;
    uint32_t placement = 0;
};

}  // namespace UCC::UI
