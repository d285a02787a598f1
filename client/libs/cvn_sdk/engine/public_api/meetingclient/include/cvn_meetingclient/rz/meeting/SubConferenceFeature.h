#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"

namespace rz::meeting {

// The session's breakout-room feature. Its operations answer their defaults once the meeting has gone.
class SubConferenceFeature : public MeetingFeature {
public:
    virtual ~SubConferenceFeature() = default;
};

}  // namespace rz::meeting
