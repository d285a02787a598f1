#pragma once

#include "Account/Records/Credentials.h"

#include <memory>
#include <string>
#include <vector>

namespace web {
struct Subscription;
}
namespace Team {
class TeamChat;
}

namespace Meeting {

// Visitors over a conference's start input (a subscription, join, host or peer credentials, or a team chat).
// Main thread only.

// The command-line options with which a restarted client enters the same meeting. They carry tokens and passwords:
// hand them to the updater only, never to a log line.
struct ToCommandLine {
    using result_type = std::vector<std::string>;

    result_type operator()(const std::shared_ptr<web::Subscription>& subscription) const;
    result_type operator()(const JoinCredentials& credentials) const { return credentials.toCommandLine(); }
    result_type operator()(const HostCredentials& credentials) const { return credentials.toCommandLine(); }
    result_type operator()(const PeerMeetingCredentials& credentials) const { return credentials.toCommandLine(); }
    result_type operator()(Team::TeamChat*) const { return {}; }
};

// Remembers join input in the preferences and saves them; true when the input was to be remembered.
struct SaveCredentials {
    using result_type = bool;

    result_type operator()(const JoinCredentials& credentials) const;
    template <class Other>
    result_type operator()(const Other&) const {
        return false;
    }
};

}  // namespace Meeting
