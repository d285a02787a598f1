#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <vector>

namespace rz::meeting {

// Calls kept beyond the meeting. Any thread. The list queries wait for the SDK thread; once the session has gone
// they answer false or an empty list. While this feature exists, closing the session hangs up all its calls.
class MeetingAdvancedCallFeature : public MeetingFeature {
public:
    virtual bool hasRetainedCalls() const = 0;
    virtual std::vector<types::CallId> retainedCalls() const = 0;
    // True when the request was handed to the SDK thread, which refuses a call that is not the active one.
    virtual bool retainCall(types::CallId id) = 0;
    virtual void hangupCall(types::CallId id) = 0;
    virtual ~MeetingAdvancedCallFeature() = default;
};

}  // namespace rz::meeting
