#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <string>

namespace rz::meeting {

// Calls a telephone number into the meeting, or drops such a call. Any thread; nothing once the session has gone.
// The conference's answer arrives through the session's delegates.
class DialoutFeature : public MeetingFeature {
public:
    // The four texts go to the conference unchanged, joined by blanks; an empty fourth is left out.
    virtual void request(const std::string& first, const std::string& second, const std::string& third,
                         const std::string& fourth) = 0;
    virtual void drop(types::SessionId id) = 0;

    virtual ~DialoutFeature() = default;
};

}  // namespace rz::meeting
