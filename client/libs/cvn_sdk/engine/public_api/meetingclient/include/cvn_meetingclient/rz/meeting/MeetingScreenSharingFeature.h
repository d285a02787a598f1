#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"

namespace rz::meeting {

// The session's screen-sharing and whiteboard feature. Its operations answer their defaults once the meeting has gone.
class MeetingScreenSharingFeature : public MeetingFeature {
public:
    virtual ~MeetingScreenSharingFeature() = default;
};

}  // namespace rz::meeting
