#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"

#include <string>
#include <vector>

namespace rz::meeting {

// The session object's video feature.
class MeetingVideoFeatureImpl : public MeetingTaggedFeatureImpl<MeetingVideoFeature> {
public:
    MeetingVideoFeatureImpl(MeetingSessionProxy* session, std::string tag);
    ~MeetingVideoFeatureImpl() override;

    std::vector<vz::ViE::Device> getCaptureDevices() const override;
    void onCaptureDevicesNumberChanged() override;
};

}  // namespace rz::meeting
