#pragma once

#include "cvn_meetingclient/rz/MeetingControllerBase.h"

#include <boost/enable_shared_from_this.hpp>

namespace rz {

// The call's softphone-call recording. SDK io thread.
class SPCRecordingController : public MeetingControllerBase,
                               public boost::enable_shared_from_this<SPCRecordingController> {
public:
    explicit SPCRecordingController(const boost::shared_ptr<MeetingClient>& client);
    ~SPCRecordingController() override;
};

}  // namespace rz
