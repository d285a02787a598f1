#pragma once

#include "OM/Values/ControllerAdaptor.h"

#include "Meeting/IMeetingController.h"
#include "Meeting/Invite/IInMeetingInvite.h"

#include "cvn_platform_uikit/Om.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Meeting {
class MeetingEventsHelper;
namespace Attendee {
class IAttendeeManager;
}
}  // namespace Meeting

namespace OM {

class AudioControl;
class Broadcaster;
class Dialout;
class InMeetingBubble;
class MeetingVideo;
class Lobby;
class AttendeeList;
class Rooms;
class ScreenSharing;
class Statistic;
class VideoCall;

// The meeting invitation box's object: `meeting.invite`, over one conference's invitation. Main thread only.
class InMeetingInvite : public sciter::om::asset<InMeetingInvite> {
public:
    explicit InMeetingInvite(std::shared_ptr<::Meeting::IInMeetingInvite> invite);
    ~InMeetingInvite() override;

    sciter::value getState();
    void copyToClipboard();
    void inviteByEmail();
    void copyNumberToClipboard(std::string number);
    void copyAccessCodeToClipboard();
    void inviteToMeeting(sciter::value userIds);

    som_passport_t* asset_get_passport() const override;

private:
    std::shared_ptr<::Meeting::IInMeetingInvite> m_invite;
};

// ScriptOM's `meeting`: the meeting controller as the pages see it, and the parent of the in-meeting objects. The
// invitation, dial-out and attendee-count objects belong to one meeting and go at its end (onMeetingEnded); the
// lobby, audio, video-call, screen-sharing, bubble, statistics and broadcaster objects serve every meeting. Main thread
// only.
class Meeting : public ControllerAdaptor<Meeting, ::Meeting::IMeetingController> {
public:
    explicit Meeting(std::shared_ptr<::Meeting::IMeetingController> controller);
    ~Meeting() override;

    // Drops the per-meeting children; the next meeting's reads make fresh ones.
    void onMeetingEnded();

    sciter::value getState();
    void toggleAttendeeList(sciter::value visible);
    void toggleAttendeeChat(sciter::value visible);
    void toggleAttendeeChatsOff();
    void closeEndMeetingNotification();
    sciter::value getVolumes(sciter::value ids);
    bool stop(sciter::value confirm);
    void enterSecurityCode(std::string code, bool cancel);
    void showInMeetingInvite(std::string source);
    void toggleRecording();
    void reactWithEmoji(sciter::value reaction);
    int getCurrentTime();
    void sendInMeetingDTMF(std::string digits);

    sciter::value attendeeList();
    sciter::value attendeeChat();
    sciter::value lobby();
    sciter::value audio();
    sciter::value videoCall();
    sciter::value video();
    sciter::value screenSharing();
    sciter::value inMeetingBubble();
    sciter::value rooms();
    unsigned attendeesCount();
    sciter::value invite();
    sciter::value dialout();
    sciter::value statistic();
    sciter::value recording();
    unsigned duration();
    std::string meetingURL();
    bool inMeeting();
    sciter::value broadcaster();

    som_passport_t* asset_get_passport() const override;

    // The conference's attendee model behind getVolumes; the composition fills it. Empty or null: no attendees.
    static std::function<std::shared_ptr<::Meeting::Attendee::IAttendeeManager>()> attendeeManager;
    // The meeting chat's object for attendeeChat, given the one held so far (undefined for none): the one to hold
    // from now on. The team-chat wiring fills it; empty: undefined.
    static std::function<sciter::value(const sciter::value& held)> attendeeChatObject;

private:
    std::unique_ptr<::Meeting::MeetingEventsHelper> m_attendeesCount;
    sciter::om::hasset<Lobby> m_lobby;
    sciter::om::hasset<AudioControl> m_audio;
    sciter::om::hasset<VideoCall> m_videoCall;
    sciter::om::hasset<MeetingVideo> m_video;
    sciter::om::hasset<ScreenSharing> m_screenSharing;
    sciter::om::hasset<InMeetingBubble> m_inMeetingBubble;
    sciter::om::hasset<InMeetingInvite> m_invite;
    sciter::om::hasset<Dialout> m_dialout;
    sciter::om::hasset<Broadcaster> m_broadcaster;
    sciter::om::hasset<Statistic> m_statistic;
    sciter::om::hasset<Rooms> m_rooms;
    sciter::om::hasset<AttendeeList> m_attendeeList;
    sciter::value m_attendeeChat;
};

}  // namespace OM
