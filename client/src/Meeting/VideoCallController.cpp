/*
 * Goes from the meeting controller to its conference and on to the video-call controller,
 * returning null where a step is missing.
 */
#include "Meeting/VideoCallController.h"

#include "Meeting/IConference.h"
#include "Meeting/IMeetingController.h"

namespace Meeting {

std::shared_ptr<VideoCallController> getVideoCallController() {
    auto meeting = getMeetingController();
    auto* conference = meeting ? meeting->getConference() : nullptr;
    return conference ? conference->getVideoCallController() : nullptr;
}

}  // namespace Meeting
