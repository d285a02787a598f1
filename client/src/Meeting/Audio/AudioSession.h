#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <memory>

namespace Meeting {

// The session's attendee object of the local user, as far as the audio uses it. Calls return at once; their
// outcome arrives as an attendee change.
class AudioSessionAttendee {
public:
    virtual ~AudioSessionAttendee() = default;
    // The user's computer-audio and telephone legs form one attendee.
    virtual bool hasBundling() const = 0;
    virtual bool hasQARequest() const = 0;
    virtual void qaRequest(bool raise) = 0;
    virtual void muteWithPrompt(bool prompt) = 0;
    virtual void unmuteWithPrompt(bool prompt) = 0;
};

// The meeting session with its VoIP and attendee features, as the audio controller uses them. Calls return at
// once; outcomes arrive as VoIP notifications. Main thread only.
class AudioSession {
public:
    virtual ~AudioSession() = default;
    virtual bool isActive() = 0;
    virtual bool isQAMode() = 0;
    // The session's VoIP feature exists.
    virtual bool hasVoIP() = 0;
    virtual void voipStart() = 0;
    virtual void voipStop() = 0;
    virtual bool isVoIPCallActive() = 0;
    // 0 none, 1 the microphone only, 2 the shared sound only.
    virtual void setSoftMuteMode(unsigned int mode) = 0;
    // Empty when the session has no such attendee.
    virtual std::shared_ptr<AudioSessionAttendee> getAttendee(rz::types::SessionId id) = 0;
};

}  // namespace Meeting
