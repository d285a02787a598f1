/*
 * Declares a feature that adds only construction and destruction of its own; everything else comes
 * from its base class.
 */
#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/MeetingAdvancedCallFeature.h"

namespace rz::meeting {

// The session object's retained-call feature.
class MeetingAdvancedCallFeatureImpl : public MeetingFeatureImpl<MeetingAdvancedCallFeature> {
public:
    explicit MeetingAdvancedCallFeatureImpl(MeetingSessionProxy* session);
    ~MeetingAdvancedCallFeatureImpl() override;
};

}  // namespace rz::meeting
