#include "cvn_meetingclient/rz/PresentationBroadcastController.h"
#include "cvn_meetingclient/rz/RecordingBroadcastController.h"
#include "cvn_meetingclient/rz/SPCRecordingController.h"

namespace rz {

PresentationBroadcastController::PresentationBroadcastController(const boost::shared_ptr<MeetingClient>& client)
    : MeetingControllerBase(client) {}
PresentationBroadcastController::~PresentationBroadcastController() = default;

RecordingBroadcastController::RecordingBroadcastController(const boost::shared_ptr<MeetingClient>& client)
    : MeetingControllerBase(client) {}
RecordingBroadcastController::~RecordingBroadcastController() = default;

SPCRecordingController::SPCRecordingController(const boost::shared_ptr<MeetingClient>& client)
    : MeetingControllerBase(client) {}
SPCRecordingController::~SPCRecordingController() = default;

}  // namespace rz
