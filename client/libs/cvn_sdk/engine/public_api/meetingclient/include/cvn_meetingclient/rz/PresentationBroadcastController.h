#pragma once

#include "cvn_meetingclient/rz/MeetingControllerBase.h"

#include <boost/enable_shared_from_this.hpp>

namespace rz {

// The call's presentation broadcast. SDK io thread.
class PresentationBroadcastController : public MeetingControllerBase,
                                        public boost::enable_shared_from_this<PresentationBroadcastController> {
public:
    explicit PresentationBroadcastController(const boost::shared_ptr<MeetingClient>& client);
    ~PresentationBroadcastController() override;
};

}  // namespace rz
