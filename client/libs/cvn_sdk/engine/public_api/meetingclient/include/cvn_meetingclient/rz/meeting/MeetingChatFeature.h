#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"

namespace rz::meeting {

// The session's chat feature. Its operations answer their defaults once the meeting has gone.
class MeetingChatFeature : public MeetingFeature {
public:
    virtual ~MeetingChatFeature() = default;
};

}  // namespace rz::meeting
