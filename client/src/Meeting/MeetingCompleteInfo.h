#pragma once

#include "Meeting/ConferenceStartInput.h"
#include "Meeting/StartResultInfo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Meeting {

class IConference;

// The facts of an ended meeting that decide the post-meeting popups.
struct MeetingCompleteInfo {
    ConferenceStartInput startVariant;
    // The meeting was stopped so that another one could start.
    bool switching = false;
    bool hasPendingStop = false;
    // The pending stop carried the close-second-argument flag.
    bool pendingStopCloseSecond = false;
    EndNotification endNotification = SessionEnded;
    // Lower case.
    std::string terminationReason;
    std::string popupServiceUrl;
    uint32_t recordingConferenceId = 0;
    int32_t extraRole = 0;
    unsigned attendeesCount = 0;
    // The conference that ended: its numbers, plan and meaningful-meeting flag.
    std::shared_ptr<IConference> meeting;
    // The own attendee's secondary identifier (its e-mail address) when the session ended.
    std::string selfEmail;
};

}  // namespace Meeting
