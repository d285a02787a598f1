#pragma once

#include "Account/Records/Credentials.h"

#include <boost/variant/variant.hpp>

#include <memory>

namespace web {
struct Subscription;
}
namespace Team {
class TeamChat;
}

namespace Meeting {

class TaskEnterConference;

// What a conference is started from: the signed-in account's plan, join, host or peer-meeting credentials, or a
// team chat whose call becomes the meeting.
using StartInput = boost::variant<std::shared_ptr<web::Subscription>, JoinCredentials, HostCredentials,
                                  PeerMeetingCredentials, Team::TeamChat*>;

// Makes the start task for a start input; the conference copies its start request into the task and schedules it.
// Main thread only. A chat without a team-chat call gets a task that has already ended with a web-service failure.
struct StartTask {
    using result_type = std::shared_ptr<TaskEnterConference>;

    result_type operator()(const std::shared_ptr<web::Subscription>& subscription) const;
    result_type operator()(const JoinCredentials& credentials) const;
    result_type operator()(const HostCredentials& credentials) const;
    result_type operator()(const PeerMeetingCredentials& credentials) const;
    result_type operator()(Team::TeamChat* chat) const;
};

}  // namespace Meeting
