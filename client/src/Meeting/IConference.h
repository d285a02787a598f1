#pragma once

#include "Meeting/IMeeting.h"

#include <memory>

namespace Meeting {

class IInMeetingInvite;
class IRecordingController;

class IConference : public IMeeting {
public:
    virtual std::shared_ptr<IInMeetingInvite> getInvite() = 0;
    // Null when the conference has none.
    virtual std::shared_ptr<IRecordingController> getRecordingController() { return nullptr; }
    // The user hosts this conference.
    virtual bool isHost() { return false; }
};

}  // namespace Meeting
