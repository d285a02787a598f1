#pragma once

#include "Meeting/IMeeting.h"

#include <memory>
#include <string>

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
    // The meeting's security code as this conference holds it; empty when none.
    virtual std::string securityCode() { return {}; }
};

}  // namespace Meeting
