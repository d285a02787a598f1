// The accessors of the current conference's video controller: apart from the controller, so that a target linking the
// slots without the meeting's controller does not pull the controller in.
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Video/VideoController.h"

namespace Video {

IPendingAttendees* getPendingAttendees() { return getVideoController().get(); }

std::shared_ptr<VideoController> getVideoController() {
    auto meeting = Meeting::getMeetingController();
    auto* conference = meeting ? meeting->getConference() : nullptr;
    return conference ? conference->getVideoController() : nullptr;
}

}  // namespace Video
