#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"

#include <string>

namespace rz::meeting {

// Sends in-call protocol lines that the application composed itself. Any thread; nothing once the session has gone.
class RawRTMessagesFeature : public MeetingFeature {
public:
    virtual void sendMessage(const std::string& message) = 0;

    virtual ~RawRTMessagesFeature() = default;
};

}  // namespace rz::meeting
