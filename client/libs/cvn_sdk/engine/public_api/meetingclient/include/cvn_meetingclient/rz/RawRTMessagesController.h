#pragma once

#include "cvn_meetingclient/rz/MeetingControllerBase.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <string>

namespace cvn::incall {
class CallLink;
}

namespace rz {

class MeetingClient;

// Application-defined messages on the call's in-call channel, passed through untouched. SDK thread only.
class RawRTMessagesController : public MeetingControllerBase,
                                public boost::enable_shared_from_this<RawRTMessagesController> {
public:
    explicit RawRTMessagesController(const boost::shared_ptr<MeetingClient>& client);
    // Over a link that outlives the controller.
    explicit RawRTMessagesController(cvn::incall::CallLink& link);
    ~RawRTMessagesController() override;
    RawRTMessagesController(const RawRTMessagesController&) = delete;
    RawRTMessagesController& operator=(const RawRTMessagesController&) = delete;

    // Writes a non-empty text exactly as given; an empty one is dropped.
    void sendRawRTMessage(const std::string& message);
    // Offers a received message whole to the application's raw-message delegate, when one is set.
    void onRawRTMessageReceived(const std::string& message);

private:
    RawRTMessagesController(const boost::shared_ptr<MeetingClient>& client, cvn::incall::CallLink& link);

    cvn::incall::CallLink& m_link;
};

}  // namespace rz
