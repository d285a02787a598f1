#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/MeetingBroadcastFeature.h"

namespace rz::meeting {

// The session object's recording and presentation broadcast feature.
class MeetingBroadcastFeatureImpl : public MeetingFeatureImpl<MeetingBroadcastFeature> {
public:
    explicit MeetingBroadcastFeatureImpl(MeetingSessionProxy* session);
    ~MeetingBroadcastFeatureImpl() override;
};

}  // namespace rz::meeting
