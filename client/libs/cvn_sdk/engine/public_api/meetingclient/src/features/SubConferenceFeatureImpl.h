/*
 * Declares a feature class that adds just a constructor and a destructor to its tagged base.
 */
#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/SubConferenceFeature.h"

#include <string>

namespace rz::meeting {

// The session object's breakout-room feature.
class SubConferenceFeatureImpl : public MeetingTaggedFeatureImpl<SubConferenceFeature> {
public:
    SubConferenceFeatureImpl(MeetingSessionProxy* session, std::string tag);
    ~SubConferenceFeatureImpl() override;
};

}  // namespace rz::meeting
