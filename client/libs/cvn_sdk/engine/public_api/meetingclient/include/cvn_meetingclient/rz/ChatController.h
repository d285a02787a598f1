#pragma once

#include "cvn_meetingclient/rz/MeetingControllerBase.h"

#include <boost/enable_shared_from_this.hpp>

namespace rz {

// The call's in-meeting chat. SDK io thread.
class ChatController : public MeetingControllerBase, public boost::enable_shared_from_this<ChatController> {
public:
    explicit ChatController(const boost::shared_ptr<MeetingClient>& client);
    ~ChatController() override;
};

}  // namespace rz
