#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"

namespace rz::meeting {

// The session's dial-out feature. Its operations answer their defaults once the meeting has gone.
class DialoutFeature : public MeetingFeature {
public:
    virtual ~DialoutFeature() = default;
};

}  // namespace rz::meeting
