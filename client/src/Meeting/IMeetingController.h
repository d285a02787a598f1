#pragma once

#include "Account/Credentials.h"
#include "Meeting/IMeeting.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace web {
struct Subscription;
}

namespace Meeting {

class IConference;
class ILobbyController;

enum MeetingState : int32_t { Idle = 0, Starting = 1, InMeeting = 2, Stopping = 3 };

struct MeetingStartRequest {
    bool replaceCurrent = true;
    bool skipLobby = false;
    bool startVideo = false;
    bool welcomePrompt = true;
    bool joinedOwnMeeting = false;
};

// A stop request; kind 4 with a telephone number as target calls that number once the meeting has stopped.
struct StopMeeting {
    int32_t kind = 0;
    uint32_t flags = 0;
    std::string target;
};

// The meeting controller's state flags that the shortcuts follow.
struct MeetingControllerState {
    bool host = false;
    bool lobbyShown = false;
    bool joining = false;
    // The subscription of an ad hoc meeting is being loaded.
    bool loadingAdhocSubscription = false;
};

// The meeting controller, as far as the command line and the shortcuts use it. Main thread only.
class IMeetingController {
public:
    virtual MeetingState getMeetingState() = 0;
    // The pending meeting, else the current one; null when there is none.
    virtual std::shared_ptr<IMeeting> getMeeting() = 0;
    // The current conference or chat call; null otherwise.
    virtual IConference* getConference() = 0;
    virtual bool hostConference(const HostCredentials& credentials) = 0;
    virtual bool hostConference(std::shared_ptr<web::Subscription> subscription,
                                std::optional<MeetingStartRequest> request) = 0;
    virtual bool stop(StopMeeting request) = 0;
    virtual std::shared_ptr<ILobbyController> getLobby() = 0;

    virtual MeetingControllerState getState() { return {}; }
    // A conference or chat call at least in meeting; a telephone call does not count.
    virtual bool isInConference() {
        if (getMeetingState() < InMeeting) return false;
        const auto meeting = getMeeting();
        return meeting && (meeting->getType() == 0 || meeting->getType() == 1);
    }
    // Asks the user to leave a running call or meeting first, then calls fn with the start options; fn is not
    // called when the user stays.
    virtual void confirmAndEnterConference(std::function<void(std::optional<MeetingStartRequest>)> fn,
                                           std::optional<MeetingStartRequest> request) {
        fn(std::move(request));
    }
    // Hosts in the current ad hoc meeting ID.
    virtual void hostAdhocMeeting() {}
    virtual void joinConference(const JoinCredentials&, std::optional<MeetingStartRequest>) {}
    virtual void toggleAttendeeListRequest() {}
    virtual void toggleAttendeeChatRequest() {}
    // The meeting-status signal: true when a meeting has started, false when it has ended.
    virtual boost::signals2::connection connectMeetingStatus(std::function<void(bool)>) { return {}; }
    virtual boost::signals2::connection connectStateChanged(std::function<void()>) { return {}; }

protected:
    ~IMeetingController() = default;
};

// The application's meeting controller; null while there is none. Main thread only. Defined by the composition
// root.
std::shared_ptr<IMeetingController> getMeetingController();

}  // namespace Meeting
