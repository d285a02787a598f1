#pragma once

#include "Account/Records/Credentials.h"
#include "Meeting/IMeeting.h"
#include "Utils/Signals/SignalConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace web {
struct Subscription;
}
namespace rz::meeting {
class Attribute;
}
namespace Team {
class TeamChat;
}
namespace Phone {
class Call;
}

namespace Meeting {

class IChatCall;
class IConference;
class ILobbyController;
class ISoftPhoneCall;
class ISecurityCodeController;
class IDialoutController;
class BroadcasterController;

// The meeting controller's interface for the pages and the other controllers. Main thread only.
class IMeetingController {
public:
    // What the meeting pages read. The members the pages see, and the order of their keys, are declared in
    // State/MeetingControllerStateFields.h.
    struct State {
        // The user is host now (follows role changes).
        bool host = false;
        // The user was host when the meeting started.
        bool hostExtra = false;
        bool inMeeting = false;
        // A meeting object is starting.
        bool joining = false;
        // A request waits for the account's subscription, or the ad hoc subscription is loading.
        bool subscriptionWait = false;
        // The running meeting is being stopped so that another one can start.
        bool switching = false;
        bool leaving = false;
        bool chatCall = false;
        bool outgoingCall = false;
        bool incomingCall = false;
        bool hasSubscription = false;
        bool attendeeListShownCompact = false;
        bool attendeeChatShownCompact = false;
        bool attendeeListShownViewer = false;
        bool attendeeChatShownViewer = false;
        bool chatEnabled = false;
        bool lobbyShown = false;
        bool roomTimerShown = false;
        bool endMeetingTimerShown = false;
        bool endMeetingNotificationShown = false;
        // Seconds; -1 when the meeting has no time limit.
        int totalTime = -1;
        // The stop request last passed to the meeting, kept until the meeting ends.
        std::optional<StopMeeting> pendingStop;
        bool attendeeCountShown = true;
        bool broadcasterControlShown = false;
    };

    virtual const State* getState() {
        static const State idle;
        return &idle;
    }
    // The state of the pending meeting, else of the current one, else Idle.
    virtual MeetingState getMeetingState() = 0;
    // The pending meeting, else the current one; null when there is none.
    virtual std::shared_ptr<IMeeting> getMeeting() = 0;
    // The current conference or chat call; null otherwise, also while the meeting is only pending.
    virtual IConference* getConference() = 0;
    virtual IChatCall* getChatCall() { return nullptr; }
    virtual ISoftPhoneCall* getSoftPhoneCall() { return nullptr; }
    virtual void notifySubscriptionLoaded(std::shared_ptr<web::Subscription>, bool /*host*/) {}
    virtual void showLobby(bool, bool) {}
    virtual bool hostConference(const HostCredentials& credentials) = 0;
    virtual bool hostConference(std::shared_ptr<web::Subscription> subscription,
                                std::optional<MeetingStartRequest> request) = 0;
    virtual bool joinConference(const JoinCredentials&, std::optional<MeetingStartRequest>) { return false; }
    virtual bool joinConference(const PeerMeetingCredentials&) { return false; }
    // Hosts in the current ad hoc meeting ID.
    virtual void hostAdhocMeeting() {}
    virtual bool startChatCall(Team::TeamChat*, bool /*skipLobby*/, bool /*startVideo*/) { return false; }
    virtual bool joinChatCall(Team::TeamChat*, bool /*skipLobby*/, bool /*startVideo*/) { return false; }
    virtual bool startSoftPhoneCallMeeting(std::shared_ptr<Phone::Call>) { return false; }
    virtual bool stop(StopMeeting request) = 0;
    virtual std::shared_ptr<ISecurityCodeController> getSecurityCodeController() { return nullptr; }
    virtual void toggleAttendeeList(std::optional<bool>) {}
    virtual void toggleAttendeeChat(std::optional<bool>) {}
    virtual void toggleAttendeeChatsOff() {}
    virtual void toggleBroadcasterControl(std::optional<bool>) {}
    virtual void toggleAttendeeListRequest() {}
    virtual void toggleAttendeeChatRequest() {}
    virtual void sendInMeetingDTMF(const std::string&) {}
    virtual std::shared_ptr<IDialoutController> getDialoutController() { return nullptr; }
    virtual std::shared_ptr<ILobbyController> getLobby() = 0;
    virtual void closeEndMeetingNotification() {}
    // Seconds.
    virtual int getCurrentTime() const { return 0; }
    // Asks the user to leave a running call or meeting first, then calls fn with the start options; fn is not
    // called when the user stays.
    virtual bool confirmAndEnterConference(std::function<void(std::optional<MeetingStartRequest>)> fn,
                                           std::optional<MeetingStartRequest> request) {
        fn(std::move(request));
        return true;
    }
    virtual std::shared_ptr<BroadcasterController> getBroadcasterController() { return nullptr; }

    // The meeting-status signal: true when a meeting has started, false when it has ended.
    virtual boost::signals2::connection connectMeetingStatus(std::function<void(bool)>) = 0;
    virtual boost::signals2::connection connectMeetingJoined(std::function<void()>) = 0;
    // Every conference attribute that changed, after the controller's own state took it in.
    virtual boost::signals2::connection connectAttributeChanged(std::function<void(const rz::meeting::Attribute&)>) = 0;
    // The "meeting-changed" state change.
    virtual boost::signals2::connection connectStateChanged(std::function<void()>) = 0;

    // A conference or chat call at least in meeting, a stopping one included; a telephone call does not count.
    bool isInConference() {
        if (getMeetingState() < InMeeting) return false;
        const auto meeting = getMeeting();
        return meeting &&
               (meeting->getType() == IMeeting::TypeConference || meeting->getType() == IMeeting::TypeChatCall);
    }

protected:
    ~IMeetingController() = default;
};

// Kept for the controllers that name the record on its own.
using MeetingControllerState = IMeetingController::State;

// The application's meeting controller; null while there is none. Main thread only. Defined by the composition
// root.
std::shared_ptr<IMeetingController> getMeetingController();

}  // namespace Meeting
