#pragma once

#include "cvn_common/RefObj.h"

#include <cstdint>

namespace UCC::UI {

// A meeting that phone calls are bridged into.
class PhoneMeeting : public RefObj {
public:
    enum Flag : uint32_t { Connected = 0x1, Unconfirmed = 0x2 };

    PhoneMeeting(uint64_t personaId, uint64_t meetingId, uint64_t startValue);

    uint64_t personaId = 0;
    uint64_t meetingId = 0;
    uint64_t startValue = 0;
    uint32_t meetingFlags = 0;
};

}  // namespace UCC::UI
