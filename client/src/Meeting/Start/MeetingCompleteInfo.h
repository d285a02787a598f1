#pragma once

#include "Meeting/Start/ConferenceStartInput.h"
#include "Meeting/Start/StartResultInfo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Meeting {

class IConference;

// The facts of an ended meeting that decide the post-meeting popups.
struct MeetingCompleteInfo {
    // How the meeting was entered.
    ConferenceStartInput credentials;
    // The meeting was stopped so that another one could start.
    bool rejoining = false;
    // A stop request was pending when the session ended.
    bool stopRequested = false;
    // The pending stop carried the close-second-argument flag.
    bool suppressPopups = false;
    EndNotification endNotification = SessionEnded;
    // Lower case.
    std::string endReason;
    // The popup decision service's base URL; empty when none.
    std::string quorvexUrl;
    uint32_t recordingConferenceId = 0;
    // The own call role: 1 host, 129 co-host, 130 panelist, else participant.
    int32_t role = 0;
    unsigned attendeesCount = 0;
    // The conference that ended: its numbers, plan and meaningful-meeting flag.
    std::shared_ptr<IConference> conference;
    // The own attendee's secondary identifier (its e-mail address) when the session ended.
    std::string selfEmail;
};

}  // namespace Meeting
