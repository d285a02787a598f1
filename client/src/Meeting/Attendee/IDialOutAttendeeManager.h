#pragma once

#include <string>
#include <vector>

namespace Meeting::Attendee {

// The current meeting's manager of dial-out invitees, as far as team-chat invitations reach it. Main thread only.
class IDialOutAttendeeManager {
public:
    // Invites the team-chat users to the meeting; each invitation carries the JSON text payload. Does nothing while
    // no team-chat client is connected.
    virtual void dialOut(const std::vector<unsigned long long>& userIds, const std::string& payload) = 0;

protected:
    ~IDialOutAttendeeManager() = default;
};

}  // namespace Meeting::Attendee
