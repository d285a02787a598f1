#pragma once

#include <boost/shared_ptr.hpp>

namespace rz {

class MeetingClient;

// The base of a call's per-feature controllers. Each holds the meeting client strongly; the meeting client owns its
// controllers and releases them at clean-up, which breaks the cycle. Controllers run on the SDK io thread.
class MeetingControllerBase {
public:
    explicit MeetingControllerBase(const boost::shared_ptr<MeetingClient>& client);
    MeetingControllerBase(const MeetingControllerBase&) = delete;
    MeetingControllerBase& operator=(const MeetingControllerBase&) = delete;
    virtual ~MeetingControllerBase();

protected:
    boost::shared_ptr<MeetingClient> meetingClient;
};

}  // namespace rz
