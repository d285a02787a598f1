#pragma once

#include "Meeting/ConferenceStartInput.h"
#include "Meeting/StartResultInfo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Meeting {

class IMeeting;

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
    std::shared_ptr<IMeeting> meeting;
};

}  // namespace Meeting
