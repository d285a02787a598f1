#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"

namespace rz::meeting {

// The session's audio feature. Its operations answer their defaults once the meeting has gone.
class MeetingVoIPFeature : public MeetingFeature {
public:
    virtual ~MeetingVoIPFeature() = default;
};

}  // namespace rz::meeting
