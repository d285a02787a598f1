#pragma once

#include "Meeting/Start/StartResultInfo.h"

#include <memory>
#include <string>

namespace rz::meeting {
class Attribute;
}

namespace Meeting {

class IMeeting;

// How a meeting object reports to the meeting controller, and what it asks of it. Main thread only; every report
// names the meeting.
class IMeetingControl {
public:
    // The session border controller's address given from outside the meeting (the command line); empty: the one
    // the web service names.
    virtual std::string signallingOverride() = 0;
    virtual void notifyMeetingStarted(std::shared_ptr<IMeeting> meeting) = 0;
    virtual void notifyMeetingStartFailed(std::shared_ptr<IMeeting> meeting, StartResult result) = 0;
    virtual void notifyMeetingJoined(std::shared_ptr<IMeeting> meeting) = 0;
    virtual void notifyMeetingEnded(std::shared_ptr<IMeeting> meeting) = 0;
    // A conference attribute changed.
    virtual void notifyMeetingChange(std::shared_ptr<IMeeting> meeting, const rz::meeting::Attribute& attribute) = 0;
    virtual void notifyMeetingChange(std::shared_ptr<IMeeting> meeting) = 0;
    virtual void notifyMeetingStopCancelled(std::shared_ptr<IMeeting> meeting) = 0;
    virtual bool hasNextPendingMeeting(std::shared_ptr<IMeeting> meeting) = 0;
    // Seconds: the meeting's allowed duration and the time left.
    virtual void notifyMeetingTimeLimitChanged(std::shared_ptr<IMeeting> meeting, int duration, int left) = 0;
    virtual void notifyMeetingNotificationClose() = 0;

protected:
    ~IMeetingControl() = default;
};

}  // namespace Meeting
