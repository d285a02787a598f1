#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/SubConferenceFeature.h"

#include <set>
#include <string>

namespace rz::meeting {

// The session object's breakout-room feature: each call is forwarded to the SDK session while it lives.
class SubConferenceFeatureImpl : public MeetingTaggedFeatureImpl<SubConferenceFeature> {
public:
    SubConferenceFeatureImpl(MeetingSessionProxy* session, std::string tag);
    ~SubConferenceFeatureImpl() override;

    void createRooms(int count) override;
    void closeAllRooms() override;
    void updateRooms(const std::set<int>& rooms) override;
    void setRoomTimeout(int room, unsigned timeout, bool closeRoom) override;
};

}  // namespace rz::meeting
