#pragma once

#include "Account/Records/Credentials.h"
#include "Meeting/IMeeting.h"
#include "Meeting/Start/StartResultInfo.h"
#include "Meeting/Start/TaskCheckUpdates.h"
#include "Meeting/Start/TaskMeetingStartSession.h"
#include "Utils/Text/Util.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/Task.h"

#include "cvn_meetingclient/rz/MeetingSessionParameters.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Meeting {

class TaskSecurityCode;

// Turns a conference's start input into a running meeting session: checks the web configuration, gets the
// meeting's plan, refuses a suspended one, runs the security-code step, picks the dial-in number and the session
// border controller, fills the session parameters and starts the session. Once done the conference reads `result`,
// `errorCode`, `isHost`, `updateConfig`, `subscription`, `securityCode`, `quorvexUrl` and, from `startSession`, the
// client id and the failure message. Main thread only; never restarted.
//
// The subclasses differ in how the plan is loaded, what follows the load and the session parameters of their kind.
// Owned through a shared pointer made for the concrete class, hence the protected destructor.
class TaskEnterConference : public async::task<TaskEnterConference> {
public:
    TaskEnterConference(const TaskEnterConference&) = delete;
    TaskEnterConference& operator=(const TaskEnterConference&) = delete;

    int run();

    // Adds this kind of start's own to the parameters every start fills alike.
    virtual void fillMeetingSessionParameters(rz::MeetingSessionParameters& parameters) = 0;
    virtual void onLoadSubscriptionComplete(std::shared_ptr<web::Subscription> subscription) = 0;
    // A task that loads the plan when none was given; none when there is no way to load one.
    virtual std::shared_ptr<async::job> createLoadSubscriptionTask() = 0;

    bool isHost;
    std::shared_ptr<web::Subscription> subscription;
    // The session border controller's WebSocket address.
    std::string wsUrl;
    web::Number dialInNumber;
    Names names;
    // The host's own meeting password, or the code a joiner entered and had verified. Never logged.
    std::string securityCode;
    // The post-meeting popup decision service, from the web configuration.
    std::string quorvexUrl;
    std::optional<MeetingStartRequest> startRequest;
    // The session border controller's address given from outside; when set, the equipment call is skipped.
    std::string signallingOverride;
    WebAPI::TaskWSCall_getEquipment equipmentCall;
    std::shared_ptr<async::job> loadSubscriptionTask;
    std::shared_ptr<TaskSecurityCode> securityCodeTask;
    TaskCheckUpdates checkUpdates;
    TaskMeetingStartSession startSession;
    // Wall-clock milliseconds of the first step.
    int64_t startTimeMs = 0;
    // The failed step's code: the web service's status, the security-code task's code; -2 otherwise.
    int errorCode = -2;
    StartResult result = StartIncomplete;
    // The loaded configuration, for an update or an alert.
    boost::optional<Update::Config> updateConfig;

protected:
    TaskEnterConference(bool isHost, std::shared_ptr<web::Subscription> subscription, Names names);
    ~TaskEnterConference();

private:
    // What every start fills alike, completed by the kind's own.
    rz::MeetingSessionParameters sessionParameters();
    // Logs the outcome line with the time since the first step.
    void logOutcome() const;
    void trackEnterMeeting() const;
};

// Hosts a meeting: the signed-in account's plan, or the plan of credentials given from outside.
class TaskHostConference final : public TaskEnterConference {
public:
    TaskHostConference(std::shared_ptr<web::Subscription> subscription, Names names,
                       std::optional<HostCredentials> credentials = std::nullopt);
    ~TaskHostConference();

    void fillMeetingSessionParameters(rz::MeetingSessionParameters& parameters) override;
    void onLoadSubscriptionComplete(std::shared_ptr<web::Subscription> subscription) override;
    std::shared_ptr<async::job> createLoadSubscriptionTask() override;

    // Present only when the meeting is hosted with credentials from outside (command line, link).
    std::optional<HostCredentials> hostCredentials;
};

// Joins a meeting by the meeting id or One Number the user typed.
class TaskJoinConference final : public TaskEnterConference {
public:
    // The names shown in the meeting are the credentials' name and e-mail.
    explicit TaskJoinConference(JoinCredentials credentials);
    ~TaskJoinConference();

    void fillMeetingSessionParameters(rz::MeetingSessionParameters& parameters) override;
    void onLoadSubscriptionComplete(std::shared_ptr<web::Subscription> subscription) override;
    std::shared_ptr<async::job> createLoadSubscriptionTask() override;

    JoinCredentials credentials;
};

// Joins the meeting that a softphone call turns into, known by its dial-in number and access code.
class TaskJoinPeerMeeting final : public TaskEnterConference {
public:
    TaskJoinPeerMeeting(const PeerMeetingCredentials& credentials, Names names);
    ~TaskJoinPeerMeeting();

    void fillMeetingSessionParameters(rz::MeetingSessionParameters& parameters) override;
    void onLoadSubscriptionComplete(std::shared_ptr<web::Subscription> subscription) override;
    std::shared_ptr<async::job> createLoadSubscriptionTask() override;

    std::string peerDialInNumber;
    // Never logged.
    std::string peerAccessCode;
};

// Runs a team chat's call as a meeting hosted by the user.
class TaskJoinChatCall final : public TaskEnterConference {
public:
    TaskJoinChatCall(std::string onlineId, std::string accessCode, std::string pin, Names names);
    ~TaskJoinChatCall();

    // A chat without a team-chat call: the start ends at once with a web-service failure, loading nothing.
    static std::shared_ptr<TaskJoinChatCall> refused(Names names);
    // How long a call rings for its caller before it ends unanswered; 0 restores the 30 s. Main thread.
    static void setRingingTimeoutForTesting(uint32_t seconds);

    void fillMeetingSessionParameters(rz::MeetingSessionParameters& parameters) override;
    void onLoadSubscriptionComplete(std::shared_ptr<web::Subscription> subscription) override;
    std::shared_ptr<async::job> createLoadSubscriptionTask() override;

    std::string onlineId;
    // The call's access code and host PIN. Never logged.
    std::string accessCode;
    std::string pin;
};

}  // namespace Meeting
