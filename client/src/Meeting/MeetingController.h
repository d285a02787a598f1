#pragma once

#include "Account/Records/Credentials.h"
#include "Meeting/IMeetingControl.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/Start/ConferenceStartInput.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_meetingclient/rz/types/Types.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Controllers {
class IAccount;
}
namespace Meeting::Attendee {
enum ChangedReason : int32_t;
}

namespace Meeting {

class DialoutController;
class SecurityCodeController;

// The one object through which the application hosts, joins, watches and ends meetings. Owned by a shared pointer
// (its signal handlers hold one); main thread only.
class MeetingController final : public IMeetingController,
                                public std::enable_shared_from_this<MeetingController>,
                                public IMeetingControl,
                                public Controllers::WithStateChangedSignal {
public:
    using ConferenceInput = ConferenceStartInput;

    // What the controller reaches outside its module, filled by the composition root. An empty function means
    // the service is absent: its step is skipped and a getter answers "none".
    struct Environment {
        std::function<std::shared_ptr<Controllers::IAccount>()> account;
        // Makes a conference reporting to control; null when none can be made.
        std::function<std::shared_ptr<IMeeting>(IMeetingControl* control, bool host, const ConferenceInput& input)>
            createConference;
        // Makes the meeting that carries a telephone call.
        std::function<std::shared_ptr<IMeeting>(IMeetingControl* control, std::shared_ptr<Phone::Call> call)>
            createSoftPhoneCall;
        std::function<std::shared_ptr<ILobbyController>()> createLobby;
        // Binds the lobby to a meeting's plan, host flag and PIN (the lobby keeps the first binding), and unbinds it.
        std::function<void(ILobbyController&, std::shared_ptr<web::Subscription>, bool host, const std::string& pin)>
            initializeLobby;
        std::function<void(ILobbyController&)> cleanupLobby;
        std::function<std::shared_ptr<DialoutController>(bool host, std::shared_ptr<web::Subscription>)> createDialout;
        std::function<void(DialoutController&)> stopDialout;
        // The broadcaster's life cycle and whether its player control is wanted for a player state.
        struct Broadcaster {
            std::function<std::shared_ptr<BroadcasterController>()> create;
            std::function<void(BroadcasterController&)> startup, shutdown, start, stop;
            std::function<boost::signals2::connection(BroadcasterController&, std::function<void(int)>)>
                connectPlayerState;
            // The current broadcasting resource has a duration or pages.
            std::function<bool(BroadcasterController&)> currentHasContent;
        } broadcaster;

        // The screen controller's steps.
        std::function<void()> closeIncomingCall;
        std::function<void(const std::string& text, const std::string& title,
                           std::function<void(const std::string&)> answer)>
            confirmWithTitle;
        std::function<void(bool announce)> cancelModal;
        std::function<void(bool shown)> showDialpadWindow;
        std::function<void(bool bringForward)> showMainWindow;
        std::function<bool()> hasPostMeetingPopup;
        // A proxy window stands in for the main window on another desktop space.
        std::function<bool()> proxyWindowShown;
        // The home screen's join and sign-out.
        std::function<void(const JoinCredentials&, std::optional<MeetingStartRequest>)> joinWithCredentials;
        std::function<void()> logout;
        // The application's close(first, restart).
        std::function<void(bool, bool)> closeApplication;
        std::function<void(const std::string& number)> startPhoneCall;
        // Makes the meeting of a chat's call (skip lobby, start video); null when none can be made.
        std::function<std::shared_ptr<IMeeting>(IMeetingControl* control, Team::TeamChat* chat, bool, bool)>
            createChatCall;
        // The team chat is connected; empty: there is no team chat.
        std::function<bool()> teamChatConnected;
        // The team chat: accept or place the call of a chat id (skip lobby, start video).
        std::function<void(const std::string&chatId, bool, bool)> acceptChatCall, startTeamChatCall;
        // The type of the team chat bound to the running meeting; none without one.
        std::function<std::optional<int>()> meetingChatType;
        std::function<boost::signals2::connection(std::function<void()>)> connectChatMembers;

        // The current view mode of the video controller, as the number of its Video::ViewMode.
        std::function<int()> videoViewMode;
        std::function<void(const std::string& action, const std::string& label, const std::string& value)>
            trackInMeetingEvent;
        // Sends DTMF digits into the meeting SDK's current session, when there is one.
        std::function<void(const std::string&)> sendDTMF;
        // The session border controller's address given on the command line; empty: none.
        std::function<std::string()> signallingOverride;

        // The conference's attribute value of a type; none when the conference has not got it.
        std::function<std::optional<uint32_t>(IConference&, rz::types::ConferenceAttributeType)> attribute;
        // The attendee model of a started conference.
        struct Attendees {
            std::function<bool(IConference&)> isSelfHost;
            // The show-attendees attribute says "all".
            std::function<bool(IConference&)> showAttendees;
            std::function<boost::signals2::connection(
                IConference&, std::function<void(rz::types::SessionId, Attendee::ChangedReason)>)>
                connectAttendeeChanged;
            std::function<boost::signals2::connection(IConference&, std::function<void()>)> connectRoomsChanged,
                connectMyRoomChanged;
            std::function<bool()> roomTimeUIShown;
            // The conference has an attendee-list controller, and shows or hides its list.
            std::function<bool(IConference&)> hasAttendeeList;
            std::function<void(IConference&, bool)> showAttendeeList;
        } attendees;
    };
// The environment's members, leaves only, once, for the wiring's checks.
#define CVN_MEETING_ENVIRONMENT_MEMBERS(X) \
    X(account)                             \
    X(createConference)                    \
    X(createSoftPhoneCall)                 \
    X(createLobby)                         \
    X(initializeLobby)                     \
    X(cleanupLobby)                        \
    X(createDialout)                       \
    X(stopDialout)                         \
    X(broadcaster.create)                  \
    X(broadcaster.startup)                 \
    X(broadcaster.shutdown)                \
    X(broadcaster.start)                   \
    X(broadcaster.stop)                    \
    X(broadcaster.connectPlayerState)      \
    X(broadcaster.currentHasContent)       \
    X(closeIncomingCall)                   \
    X(confirmWithTitle)                    \
    X(cancelModal)                         \
    X(showDialpadWindow)                   \
    X(showMainWindow)                      \
    X(hasPostMeetingPopup)                 \
    X(proxyWindowShown)                    \
    X(joinWithCredentials)                 \
    X(logout)                              \
    X(closeApplication)                    \
    X(startPhoneCall)                      \
    X(createChatCall)                      \
    X(teamChatConnected)                   \
    X(acceptChatCall)                      \
    X(startTeamChatCall)                   \
    X(meetingChatType)                     \
    X(connectChatMembers)                  \
    X(videoViewMode)                       \
    X(trackInMeetingEvent)                 \
    X(sendDTMF)                            \
    X(signallingOverride)                  \
    X(attribute)                           \
    X(attendees.isSelfHost)                \
    X(attendees.showAttendees)             \
    X(attendees.connectAttendeeChanged)    \
    X(attendees.connectRoomsChanged)       \
    X(attendees.connectMyRoomChanged)      \
    X(attendees.roomTimeUIShown)           \
    X(attendees.hasAttendeeList)           \
    X(attendees.showAttendeeList)

    explicit MeetingController(Environment environment);
    ~MeetingController();
    MeetingController(const MeetingController&) = delete;
    MeetingController& operator=(const MeetingController&) = delete;

    // Once after construction (needs the shared owner), and once before destruction.
    void initialize();
    void cleanup();

    // IMeetingController
    const State* getState() override {
        CVN_DCHECK_MAIN_THREAD();
        return &stateRecord;
    }
    MeetingState getMeetingState() override;
    std::shared_ptr<IMeeting> getMeeting() override;
    IConference* getConference() override;
    // The current or pending meeting when it carries a softphone call.
    IChatCall* getChatCall() override;
    ISoftPhoneCall* getSoftPhoneCall() override;
    void notifySubscriptionLoaded(std::shared_ptr<web::Subscription> subscription, bool host) override;
    void showLobby(bool visible, bool withVoip) override;
    bool hostConference(const HostCredentials& credentials) override;
    bool hostConference(std::shared_ptr<web::Subscription> subscription,
                        std::optional<MeetingStartRequest> request) override;
    bool joinConference(const JoinCredentials& credentials, std::optional<MeetingStartRequest> request) override;
    bool joinConference(const PeerMeetingCredentials& credentials) override;
    void hostAdhocMeeting() override;
    // Place, respectively accept, a chat's call as a meeting; false when it cannot be (without a team chat, a
    // start always).
    bool startChatCall(Team::TeamChat* chat, bool skipLobby, bool startVideo) override;
    bool joinChatCall(Team::TeamChat* chat, bool skipLobby, bool startVideo) override;
    // Replaces a running meeting; the call is dropped when that meeting cannot be stopped.
    bool startSoftPhoneCallMeeting(std::shared_ptr<Phone::Call> call) override;
    bool stop(StopMeeting request) override;
    std::shared_ptr<ISecurityCodeController> getSecurityCodeController() override;
    void toggleAttendeeList(std::optional<bool> shown) override;
    void toggleAttendeeChat(std::optional<bool> shown) override;
    void toggleAttendeeChatsOff() override;
    void toggleBroadcasterControl(std::optional<bool> shown) override;
    void toggleAttendeeListRequest() override;
    void toggleAttendeeChatRequest() override;
    void sendInMeetingDTMF(const std::string& digits) override;
    std::shared_ptr<IDialoutController> getDialoutController() override;
    std::shared_ptr<ILobbyController> getLobby() override;
    void closeEndMeetingNotification() override;
    // Seconds since the meeting began on the main loop's clock, or -1 without a time limit.
    int getCurrentTime() const override;
    bool confirmAndEnterConference(std::function<void(std::optional<MeetingStartRequest>)> fn,
                                   std::optional<MeetingStartRequest> request) override;
    std::shared_ptr<BroadcasterController> getBroadcasterController() override {
        CVN_DCHECK_MAIN_THREAD();
        return broadcasterController;
    }
    boost::signals2::connection connectMeetingStatus(std::function<void(bool)> slot) override {
        CVN_DCHECK_MAIN_THREAD();
        return meetingStatusSignal.connect(std::move(slot));
    }
    boost::signals2::connection connectMeetingJoined(std::function<void()> slot) override {
        CVN_DCHECK_MAIN_THREAD();
        return meetingJoinedSignal.connect(std::move(slot));
    }
    boost::signals2::connection connectAttributeChanged(
        std::function<void(const rz::meeting::Attribute&)> slot) override {
        CVN_DCHECK_MAIN_THREAD();
        return attributeSignal.connect(std::move(slot));
    }
    boost::signals2::connection connectStateChanged(std::function<void()> slot) override {
        CVN_DCHECK_MAIN_THREAD();
        return stateChanged.connect(std::move(slot));
    }

    // IMeetingControl
    std::string signallingOverride() override;
    void notifyMeetingStarted(std::shared_ptr<IMeeting> meeting) override;
    void notifyMeetingStartFailed(std::shared_ptr<IMeeting> meeting, StartResult result) override;
    void notifyMeetingJoined(std::shared_ptr<IMeeting> meeting) override;
    void notifyMeetingEnded(std::shared_ptr<IMeeting> meeting) override;
    void notifyMeetingChange(std::shared_ptr<IMeeting> meeting, const rz::meeting::Attribute& attribute) override;
    void notifyMeetingChange(std::shared_ptr<IMeeting> meeting) override;
    void notifyMeetingStopCancelled(std::shared_ptr<IMeeting> meeting) override;
    bool hasNextPendingMeeting(std::shared_ptr<IMeeting> meeting) override;
    void notifyMeetingTimeLimitChanged(std::shared_ptr<IMeeting> meeting, int duration, int left) override;
    void notifyMeetingNotificationClose() override;

    // Fires with every conference attribute change, after the state record took it.
    boost::signals2::signal<void(const rz::meeting::Attribute&)> attributeSignal;
    boost::signals2::signal<void(bool)> meetingStatusSignal;
    boost::signals2::signal<void()> meetingJoinedSignal;

private:
    bool enterConference(bool host, ConferenceInput input, std::optional<MeetingStartRequest> request);
    void reJoinMeeting(std::shared_ptr<IMeeting> meeting, std::function<void(bool)> done,
                       std::optional<MeetingStartRequest> request);
    void startPending(std::shared_ptr<IMeeting> meeting, std::optional<MeetingStartRequest> request);
    bool withSubscriptionLoaded(std::function<void(std::shared_ptr<web::Subscription>)> handler);
    void onJoinSubscription(const std::shared_ptr<web::Subscription>& subscription, const JoinCredentials& credentials,
                            const std::optional<MeetingStartRequest>& request);
    // Runs the follow-up of a stop request once its meeting has ended.
    void processStop(const StopMeeting& request);
    void dropMeetingControllers();
    // A meeting can outlive this controller, or its place here (its tasks and timers hold it): it must not call back
    // into a controller gone.
    std::shared_ptr<IMeeting> made(std::shared_ptr<IMeeting> meeting);
    void detachMeetings();

    void showAttendeeListViewer(bool shown);
    void showAttendeeListCompact(bool shown);
    void showAttendeeChatViewer(bool shown);
    void showAttendeeChatCompact(bool shown);
    bool isChatEnabled() const;
    // The telephone-call meeting, pending or current, or null.
    std::shared_ptr<IMeeting> softPhoneMeeting() const;
    bool isCompactView() const;

    void onLobbyVisibilityChanged(bool shown);
    void onConferenceChatChange();
    void onAdhocSubscriptionStateChange(bool loading);
    void onLoginChange(bool signedIn);
    void onBroadcasterPlayerChange(rz::types::BroadcasterState playerState);
    void onAttendeeChanged(rz::types::SessionId id, Attendee::ChangedReason reason);
    void onRoomsChanged();
    void onMyRoomChanged();

    // Stores the value and notifies when it differs.
    void setFlag(bool State::*flag, bool value);
    void notify() { notifyStateChanged(true); }
    std::shared_ptr<Controllers::IAccount> account() const;

    Environment env;
    State stateRecord;
    std::shared_ptr<IMeeting> currentMeeting;
    std::shared_ptr<IMeeting> pendingMeeting;
    // Every meeting made here, for detaching them all when this controller goes.
    std::vector<std::weak_ptr<IMeeting>> madeMeetings;
    std::shared_ptr<ILobbyController> lobby;
    boost::signals2::scoped_connection lobbyConnection;
    std::shared_ptr<SecurityCodeController> securityCodeController;
    std::shared_ptr<DialoutController> dialoutController;
    std::shared_ptr<BroadcasterController> broadcasterController;
    // Main loop milliseconds at which the meeting's time limit started counting; none before the first report.
    std::optional<int64_t> meetingStartTime;
    boost::signals2::scoped_connection attendeeConnection, roomsConnection, myRoomConnection;
    boost::signals2::scoped_connection adhocConnection, loginConnection, broadcasterConnection, chatConnection;
};

}  // namespace Meeting
