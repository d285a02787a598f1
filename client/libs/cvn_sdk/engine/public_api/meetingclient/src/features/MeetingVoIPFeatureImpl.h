#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"

#include <string>

namespace rz::meeting {

// The session object's audio feature.
class MeetingVoIPFeatureImpl : public MeetingTaggedFeatureImpl<MeetingVoIPFeature> {
public:
    MeetingVoIPFeatureImpl(MeetingSessionProxy* session, std::string tag);
    ~MeetingVoIPFeatureImpl() override;
};

}  // namespace rz::meeting
