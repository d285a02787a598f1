#pragma once

#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Start/ConferenceStartInput.h"
#include "Meeting/Start/StartResultInfo.h"
#include "Meeting/Start/TaskLeaveConference.h"

#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace web {
struct Subscription;
}
namespace Video {
class VideoController;
}
namespace async {
class deferTask;
}

namespace Meeting::DialOut {
class Client;
}
namespace Meeting {

class AudioController;
class ConferenceStat;
class InMeetingBubbleController;
class InMeetingInvite;
class PostMeetingPopupController;
class RecordingController;
class ScreenSharingController;
struct ScreenSharingServices;
class ScreenSpacesController;
class StatisticController;
class TaskEnterConference;
class VideoCallController;
namespace Attendee {
class AttendeeIdList;
class AttendeeListController;
class AttendeeManager;
class ConferenceLobbyController;
class RoomsController;
}  // namespace Attendee

class MeetingEvents;

// What a conference reaches of the rest of the application; the composition root fills the process's record
// (setConferenceServices). An empty function stands for a part that is not there: nothing happens.
struct ConferenceServices {
    // The main window: the meeting screen, the home screen's start error box, closing any modal box.
    std::function<void()> showMeetingScreen;
    std::function<void(const StartResultInfo&)> showEnterConferenceError;
    std::function<void()> cancelModal;
    // The controllers the conference makes that need collaborators of their own.
    std::function<std::shared_ptr<AudioController>(uint32_t mediaFlags)> makeAudio;
    std::function<std::shared_ptr<InMeetingInvite>(std::shared_ptr<web::Subscription>)> makeInvite;
    // The leave confirmation box and the attendees the leave task asks about.
    TaskLeaveConference::Dependencies leave;
    // In-meeting analytics: action, label, value.
    std::function<void(const std::string&, const std::string&, const std::string&)> trackInMeeting;
    // The recording's notices: a notification with sound, a common "ok" box (title, text).
    std::function<void(const std::string& text)> notify;
    std::function<void(const std::string& title, const std::string& text)> okBox;
    // Sees the post-meeting popups' controller after its start; nothing keeps it.
    std::function<void(const PostMeetingPopupController&)> popupsStarted;
    // What the screen-sharing controller reaches of the program (boxes, permission, preferences, capture, monitors,
    // its sub-controllers); the conference adds the session and itself.
    std::function<ScreenSharingServices()> screenSharing;
    // The index of the monitor that shows the main window.
    std::function<int()> mainWindowMonitor;
    // Null: the process's adaptors.
    MeetingEvents* events = nullptr;
    // The team-chat client the dial-out invites through when the session starts; null without one.
    std::function<DialOut::Client*()> dialOutClient;
};

// The process's record; the composition root sets it once, tests replace it.
const ConferenceServices& getConferenceServices();
void setConferenceServices(ConferenceServices services);

// One conference from the request to host or join it until it has ended: runs the start task, owns the in-meeting
// controllers while the session runs, carries out the in-meeting actions and shuts everything down at the end.
// Always held by a shared pointer; every deferred call and report holds a strong reference. Main thread only.
class Conference : public IConference,
                   public std::enable_shared_from_this<Conference>,
                   private rz::SessionNotificationsNullDelegate,
                   private rz::ScreenSharingNotificationsNullDelegate,
                   private rz::VideoNotificationsNullDelegate {
public:
    // control: the meeting controller; it outlives the conference. services: the process's unless given.
    Conference(IMeetingControl* control, bool host, ConferenceStartInput start,
               std::optional<ConferenceServices> services = std::nullopt);
    ~Conference() override;
    Conference(const Conference&) = delete;
    Conference& operator=(const Conference&) = delete;

    // IMeeting
    int getType() override;
    void start(std::optional<MeetingStartRequest> request) override;
    bool canStop() override;
    void stop(StopMeeting request) override;
    bool isHost() override;
    uint32_t getMediaFlags() override;

    // IConference
    std::shared_ptr<web::Subscription> getConferenceSubscription();
    std::shared_ptr<web::Subscription> getSubscription() override {
        CVN_DCHECK_MAIN_THREAD();
        return getConferenceSubscription();
    }
    // Made on first use.
    std::shared_ptr<Video::VideoController> getVideo();
    std::shared_ptr<Video::VideoController> getVideoController() override {
        CVN_DCHECK_MAIN_THREAD();
        return getVideo();
    }
    std::string getMuteState() const override;
    int getRoom() const override;
    std::shared_ptr<Attendee::AttendeeListController> getAttendeeList() override;
    std::shared_ptr<Attendee::AttendeeManager> getAttendeeManager() override;
    std::shared_ptr<IAudioController> getAudioController() override;
    std::shared_ptr<IVideoCallController> getVideoCallController() override;
    std::shared_ptr<IScreenSharingController> getScreenSharingController() override;
    std::shared_ptr<IInMeetingBubbleController> getInMeetingBubbleController() override;
    std::shared_ptr<IStatisticController> getStatisticController() override;
    std::shared_ptr<ScreenSpacesController> getScreenSpacesController() override;
    std::shared_ptr<Attendee::RoomsController> getRooms() override;
    std::shared_ptr<Attendee::ConferenceLobbyController> getConferenceLobby() override;
    std::shared_ptr<IRecordingController> getRecordingController() override;
    void toggleLock() override;
    void toggleHold() override;
    void setMuteMode(const std::string& mode) override;
    void toggleQA() override;
    void qaTalkNext() override;
    void qaClearQueue() override;
    void setAttribute(const std::string& name, const std::string& value) override;
    rz::meeting::Attribute getAttribute(rz::types::ConferenceAttributeType type) override;
    void reactWithEmoji(rz::types::ReactionType reaction) override;
    std::shared_ptr<IInMeetingInvite> getInvite() override;
    bool isMeaningfulMeeting() const override;
    unsigned getDuration() const override;
    std::string getMeetingUrl() const override;

    // The concrete controllers, for the conference's own code and tests.
    std::shared_ptr<ScreenSharingController> getScreenSharing() const {
        CVN_DCHECK_MAIN_THREAD();
        return screenSharing;
    }
    std::shared_ptr<RecordingController> getRecording() const {
        CVN_DCHECK_MAIN_THREAD();
        return recording;
    }
    std::shared_ptr<AudioController> getAudio() const {
        CVN_DCHECK_MAIN_THREAD();
        return audio;
    }
    std::shared_ptr<VideoCallController> getVideoCall() const {
        CVN_DCHECK_MAIN_THREAD();
        return videoCall;
    }
    std::shared_ptr<InMeetingBubbleController> getInMeetingBubble() const {
        CVN_DCHECK_MAIN_THREAD();
        return inMeetingBubble;
    }
    std::shared_ptr<StatisticController> getStatistic() const {
        CVN_DCHECK_MAIN_THREAD();
        return statistic;
    }
    std::shared_ptr<InMeetingInvite> getInMeetingInvite();
    // The call this conference began; empty until its start has asked for one.
    rz::types::CallId getCallId() const;

protected:
    // The chat call replaces the first three.
    virtual void handleSessionStarted(std::shared_ptr<TaskEnterConference> task);
    virtual void handleSessionStartFailed(std::shared_ptr<TaskEnterConference> task);
    virtual void handleSessionEnded(EndNotification notification);
    virtual void handleSessionTerminated(EndNotification notification);

    void notifyConferenceEnded();
    void notificationTimeHandler();

    // How long a session end waits for the stop's leave task; when the meeting's time is up, how long until the
    // end-of-meeting notification closes. Both run on the main loop's clock.
    static constexpr uint32_t kEndWaitMs = 1000;
    static constexpr uint32_t kNotificationCloseMs = 120000;
    // The update after a start that requires one waits for the error box to show.
    static constexpr uint32_t kUpdateDelayMs = 500;

    // SDK session notifications, on the main thread.
    void sessionStartInitiated() override;
    void sessionStarted() override;
    bool endOfEarlierSession(rz::types::CallId ended) const;
    void sessionJoined() override;
    void sessionEnded(rz::types::CallId callId) override;
    void sessionTerminatedWithReason(rz::types::CallId callId, const std::string& reason) override;
    void sessionRoleChanged(rz::types::CallRole role) override;
    void sessionSubconferenceEnter(int room) override;
    void sessionSubconferenceLeave() override;
    void sessionAttributeChanged(const rz::meeting::Attribute& attribute) override;
    void sessionAttributeSetFailed(unsigned int code) override;
    void sessionPin(const std::string& pin) override;
    void sessionSubConferenceRoomsChanged(const std::vector<int>& rooms) override;
    void sessionLobbyMode(rz::types::LobbyMode mode) override;
    void sessionRecordingStarted(unsigned int id) override;
    void sessionTimeLimit(int duration, int left) override;
    void videoPresentersChainUpdated2(vz::ViE::ViewLayout layout, const std::vector<unsigned int>& chain,
                                      unsigned long flags) override;
    void screenSharingStreamStarted(const rz::types::SessionId& id) override;
    void screenSharingStreamStopped(const rz::types::SessionId& id) override;
    void screenSharingRemotePainterReady(unsigned int id) override;

    bool host;
    bool gotEndSession = false;
    // The SDK has begun or started this conference's own session: an end heard while starting before that belongs
    // to the session before it, whose last notifications can still be on their way.
    bool ownSessionInitiated = false;
    // The start that begins this conference's call, then the call's id once the start is over: an end naming
    // another call (an earlier call's late hang-up) is not this conference's, whatever its state.
    std::weak_ptr<TaskEnterConference> startTask;
    rz::types::CallId callId = rz::types::EMPTY_CALL_ID;
    std::shared_ptr<web::Subscription> subscription;
    ConferenceStartInput startVariant;
    std::string terminationReason;
    std::shared_ptr<Video::VideoController> video;
    std::shared_ptr<Attendee::AttendeeListController> attendeeList;
    std::shared_ptr<Attendee::RoomsController> rooms;
    int room = -1;
    std::shared_ptr<Attendee::AttendeeManager> attendeeManager;
    std::shared_ptr<AudioController> audio;
    std::shared_ptr<VideoCallController> videoCall;
    std::shared_ptr<ScreenSharingController> screenSharing;
    std::shared_ptr<InMeetingBubbleController> inMeetingBubble;
    std::shared_ptr<StatisticController> statistic;
    std::shared_ptr<Attendee::ConferenceLobbyController> conferenceLobby;
    std::shared_ptr<RecordingController> recording;
    std::shared_ptr<ScreenSpacesController> screenSpaces;
    std::unique_ptr<ConferenceStat> stat;
    std::optional<rz::types::LobbyMode> lobbyMode;
    // The recording the bridge reported before the session started, handed to the recording controller; 0 for none.
    uint32_t recordingConferenceId = 0;
    std::unique_ptr<Attendee::AttendeeIdList> attendeeIdList;
    std::shared_ptr<InMeetingInvite> invite;
    std::shared_ptr<async::deferTask> timeLimitCloseTimer;
    bool presentersChainReceived = false;
    // What the local user presents, from the screen-sharing controller of the running session: the video layout may
    // be made before that controller and outlasts none of it.
    boost::signals2::signal<void(int)> presentingModeChanged;
    boost::signals2::scoped_connection presentingModeForward;
    rz::types::SessionId screenSharingPresenter{};
    uint32_t remotePainterId = 0;
    uint32_t videoPolicy = 0;
    bool startVideo = false;
    uint32_t startTime = 0;

private:
    MeetingEvents& events();
    void startPostMeetingPopups(EndNotification notification);

    ConferenceServices m_services;
    bool videoDelegateRegistered = false;
    bool screenSharingDelegateRegistered = false;
};

}  // namespace Meeting
