#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/RawRTMessagesFeature.h"

namespace rz::meeting {

// The session object's raw in-call message feature.
class RawRTMessagesFeatureImpl : public MeetingFeatureImpl<RawRTMessagesFeature> {
public:
    explicit RawRTMessagesFeatureImpl(MeetingSessionProxy* session);
    ~RawRTMessagesFeatureImpl() override;
};

}  // namespace rz::meeting
