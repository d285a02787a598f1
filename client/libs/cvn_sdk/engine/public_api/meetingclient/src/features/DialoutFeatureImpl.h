#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/DialoutFeature.h"

namespace rz::meeting {

// The session object's dial-out feature.
class DialoutFeatureImpl : public MeetingFeatureImpl<DialoutFeature> {
public:
    explicit DialoutFeatureImpl(MeetingSessionProxy* session);
    ~DialoutFeatureImpl() override;
};

}  // namespace rz::meeting
