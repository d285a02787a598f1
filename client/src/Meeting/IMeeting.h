#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <cstdint>

namespace Meeting {

// Every meeting object. getType: 0 a conference, 1 a chat call, 2 a softphone call.
class IMeeting {
public:
    virtual ~IMeeting() = default;
    virtual int getType() = 0;
    // Bit 0: the audio medium is connected.
    virtual uint32_t getMediaFlags() { return 0; }
    // The user's own session id; empty until the session has started.
    virtual rz::types::SessionId getSessionId() { return {}; }
};

}  // namespace Meeting
