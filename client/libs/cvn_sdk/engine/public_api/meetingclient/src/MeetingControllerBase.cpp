#include "cvn_meetingclient/rz/MeetingControllerBase.h"

namespace rz {

MeetingControllerBase::MeetingControllerBase(const boost::shared_ptr<MeetingClient>& client) : meetingClient(client) {}

MeetingControllerBase::~MeetingControllerBase() { meetingClient.reset(); }

}  // namespace rz
