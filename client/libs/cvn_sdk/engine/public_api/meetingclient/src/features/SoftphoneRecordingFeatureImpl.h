#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/SoftphoneRecordingFeature.h"

#include <string>

namespace rz::meeting {

// The session object's softphone call recording feature.
class SoftphoneRecordingFeatureImpl : public MeetingTaggedFeatureImpl<SoftphoneRecordingFeature> {
public:
    SoftphoneRecordingFeatureImpl(MeetingSessionProxy* session, std::string tag);
    ~SoftphoneRecordingFeatureImpl() override;
};

}  // namespace rz::meeting
