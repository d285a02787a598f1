#pragma once

#include "Account/Credentials.h"

#include <boost/variant/variant.hpp>

#include <memory>

namespace web {
struct Subscription;
}
namespace Team {
class TeamChat;
}

namespace Meeting {

// What a conference is entered from: the own plan (hosting), join, host or peer-meeting credentials, or a team chat.
using ConferenceStartInput = boost::variant<std::shared_ptr<web::Subscription>, JoinCredentials, HostCredentials,
                                            PeerMeetingCredentials, Team::TeamChat*>;

}  // namespace Meeting
