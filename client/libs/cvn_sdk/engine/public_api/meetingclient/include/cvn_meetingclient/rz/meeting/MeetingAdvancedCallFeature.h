#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"

namespace rz::meeting {

// The session's retained-call feature. Its operations answer their defaults once the meeting has gone.
class MeetingAdvancedCallFeature : public MeetingFeature {
public:
    virtual ~MeetingAdvancedCallFeature() = default;
};

}  // namespace rz::meeting
