#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"

#include <string>

namespace rz::meeting {

// The session object's attendee feature.
class MeetingAttendeeFeatureImpl : public MeetingTaggedFeatureImpl<MeetingAttendeeFeature> {
public:
    MeetingAttendeeFeatureImpl(MeetingSessionProxy* session, std::string tag);
    ~MeetingAttendeeFeatureImpl() override;

    void reactWithEmoji(types::ReactionType reaction) override;
    boost::shared_ptr<MeetingAttendeeProxy> getAttendee(types::SessionId id) const override;
};

}  // namespace rz::meeting
