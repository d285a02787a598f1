#pragma once

#include <cstdint>

namespace rz::meeting {

class MeetingConfiguration;
class MeetingSession;

// The kinds of feature object a meeting session hands out.
enum class MeetingFeatureType : int32_t {
    VoIP = 0,
    ScreenSharing = 1,
    Video = 2,
    Chat = 3,
    Attendee = 4,
    Broadcast = 5,
    RawRTMessages = 6,
    Dialout = 7,
    SoftphoneRecording = 8,
    SubConference = 9,
    AdvancedCall = 10,
};

// The base of every feature interface. A feature object lives as long as its session object; once the meeting has
// gone, its operations answer fixed defaults.
class MeetingFeature {
public:
    // The session object that made the feature; outlives it.
    virtual MeetingSession* session() const = 0;
    // The client's configuration; null when the client has no lobby. Valid while the client keeps its lobby.
    virtual MeetingConfiguration* configuration() const = 0;

protected:
    virtual ~MeetingFeature() = default;
};

}  // namespace rz::meeting
