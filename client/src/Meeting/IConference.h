#pragma once

#include "Meeting/IMeeting.h"

#include <memory>

namespace Meeting {

class IInMeetingInvite;

class IConference : public IMeeting {
public:
    virtual std::shared_ptr<IInMeetingInvite> getInvite() = 0;
};

}  // namespace Meeting
