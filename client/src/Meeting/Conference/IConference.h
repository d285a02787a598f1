#pragma once

#include "Meeting/IMeeting.h"

#include "cvn_meetingclient/rz/meeting/Attribute.h"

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
class IInMeetingBubbleController;
class ScreenSpacesController;
class IStatisticController;
class IVideoCallController;
namespace Attendee {
class AttendeeListController;
class AttendeeManager;
class ConferenceLobbyController;
class RoomsController;
}  // namespace Attendee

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
    virtual std::shared_ptr<IVideoCallController> getVideoCallController() { return nullptr; }
    // The plan the meeting runs under; null when none was loaded.
    virtual std::shared_ptr<web::Subscription> getSubscription() { return nullptr; }
    // Null until the session has started.
    virtual std::shared_ptr<Attendee::AttendeeManager> getAttendeeManager() { return nullptr; }
    // At least one other attendee took part and some attendee used media.
    virtual bool isMeaningfulMeeting() const { return false; }
    // Seconds since the session started.
    virtual unsigned getDuration() const { return 0; }
    virtual std::string getMeetingUrl() const { return {}; }

    // "off", "lecture", "muted" or "qa".
    virtual std::string getMuteState() const { return "off"; }
    // The breakout room the user is in; -1 in the main room.
    virtual int getRoom() const { return -1; }
    // Made on first use and kept.
    virtual std::shared_ptr<Attendee::AttendeeListController> getAttendeeList() { return nullptr; }
    virtual std::shared_ptr<Attendee::RoomsController> getRooms() { return nullptr; }
    virtual std::shared_ptr<Attendee::ConferenceLobbyController> getConferenceLobby() { return nullptr; }
    // Null until the session has started, and after the meeting has ended.
    virtual std::shared_ptr<IInMeetingBubbleController> getInMeetingBubbleController() { return nullptr; }
    virtual std::shared_ptr<IStatisticController> getStatisticController() { return nullptr; }
    virtual std::shared_ptr<ScreenSpacesController> getScreenSpacesController() { return nullptr; }

    // In-meeting actions on the SDK's session; each does nothing without an active session.
    virtual void toggleLock() {}
    // Puts listeners and speakers on hold, or takes both off hold when the speakers are on hold.
    virtual void toggleHold() {}
    // "off", "lecture", "muted" or "qa"; any other text is logged and ignored.
    virtual void setMuteMode(const std::string&) {}
    virtual void toggleQA() {}
    virtual void qaTalkNext() {}
    virtual void qaClearQueue() {}
    // A wire name and value; the lobby attribute sets the lobby mode, an unknown name sends nothing.
    virtual void setAttribute(const std::string& /*name*/, const std::string& /*value*/) {}
    // An empty attribute (type 0, value 0xFFFFFFFF) without an active session.
    virtual rz::meeting::Attribute getAttribute(rz::types::ConferenceAttributeType) {
        return rz::meeting::Attribute(rz::types::ConferenceAttributeType::Unknown, rz::meeting::ATTRIBUTE_VALUE_UNREAD,
                                      std::string());
    }
    virtual void reactWithEmoji(rz::types::ReactionType) {}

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
