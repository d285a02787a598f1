#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/MeetingScreenSharingFeature.h"

#include <string>

namespace rz::meeting {

// The session object's screen-sharing and whiteboard feature.
class MeetingScreenSharingFeatureImpl : public MeetingTaggedFeatureImpl<MeetingScreenSharingFeature> {
public:
    MeetingScreenSharingFeatureImpl(MeetingSessionProxy* session, std::string tag);
    ~MeetingScreenSharingFeatureImpl() override;
};

}  // namespace rz::meeting
