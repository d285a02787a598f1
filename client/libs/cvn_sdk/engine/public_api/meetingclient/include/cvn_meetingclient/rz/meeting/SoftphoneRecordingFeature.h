#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"

namespace rz::meeting {

// The session's softphone call recording feature. Its operations answer their defaults once the meeting has gone.
class SoftphoneRecordingFeature : public MeetingFeature {
public:
    virtual ~SoftphoneRecordingFeature() = default;
};

}  // namespace rz::meeting
