#pragma once

#include "Meeting/IMeeting.h"

#include <cstdint>
#include <memory>
#include <string>

namespace web {
struct Subscription;
}
namespace Video {
class VideoController;
}

namespace Meeting {

class IAudioController;
class IInMeetingInvite;
class IRecordingController;
class IScreenSharingController;
class VideoCallController;
namespace Attendee {
class AttendeeManager;
}

// A conference or a chat call run as one. Main thread only.
class IConference : public IMeeting {
public:
    using IMeeting::IMeeting;

    virtual std::shared_ptr<IInMeetingInvite> getInvite() = 0;
    // Null when the conference has none.
    virtual std::shared_ptr<IRecordingController> getRecordingController() { return nullptr; }
    // Null until the session has started, and after the meeting has ended.
    virtual std::shared_ptr<IAudioController> getAudioController() { return nullptr; }
    virtual std::shared_ptr<IScreenSharingController> getScreenSharingController() { return nullptr; }
    virtual std::shared_ptr<Video::VideoController> getVideoController() { return nullptr; }
    virtual std::shared_ptr<VideoCallController> getVideoCallController() { return nullptr; }
    // The plan the meeting runs under; null when none was loaded.
    virtual std::shared_ptr<web::Subscription> getSubscription() { return nullptr; }
    // Null until the session has started.
    virtual std::shared_ptr<Attendee::AttendeeManager> getAttendeeManager() { return nullptr; }
    // At least one other attendee took part and some attendee used media.
    virtual bool isMeaningfulMeeting() const { return false; }
    // Seconds since the session started.
    virtual unsigned getDuration() const { return 0; }
    virtual std::string getMeetingUrl() const { return {}; }

    // Read from the session once it is joined.
    uint32_t conferenceId = 0;
    uint64_t conferenceNumber = 0;
    std::string guid;
    // Taken from the start once the session has started; empty when the meeting has none.
    std::string securityCode;
    // The web configuration's address of the post-meeting popup decision service.
    std::string popupServiceUrl;
};

}  // namespace Meeting
