#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"

namespace rz::meeting {

// The session's raw in-call message feature. Its operations answer their defaults once the meeting has gone.
class RawRTMessagesFeature : public MeetingFeature {
public:
    virtual ~RawRTMessagesFeature() = default;
};

}  // namespace rz::meeting
