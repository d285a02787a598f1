#pragma once

#include "cvn_meetingclient/rz/MeetingControllerBase.h"

#include <boost/enable_shared_from_this.hpp>

namespace rz {

// The call's recording playback broadcast. SDK io thread.
class RecordingBroadcastController : public MeetingControllerBase,
                                     public boost::enable_shared_from_this<RecordingBroadcastController> {
public:
    explicit RecordingBroadcastController(const boost::shared_ptr<MeetingClient>& client);
    ~RecordingBroadcastController() override;
};

}  // namespace rz
