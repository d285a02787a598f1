#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"

namespace rz::meeting {

// The session's recording and presentation broadcast feature. Its operations answer their defaults once the meeting has
// gone.
class MeetingBroadcastFeature : public MeetingFeature {
public:
    virtual ~MeetingBroadcastFeature() = default;
};

}  // namespace rz::meeting
