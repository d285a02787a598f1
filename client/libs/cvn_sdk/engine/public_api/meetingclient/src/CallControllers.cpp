#include "cvn_meetingclient/rz/ChatController.h"

namespace rz {

ChatController::ChatController(const boost::shared_ptr<MeetingClient>& client) : MeetingControllerBase(client) {}
ChatController::~ChatController() = default;

}  // namespace rz
