#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <set>
#include <string>
#include <vector>

namespace Meeting {

// A group of attendees and their names, from which the summaries and the bubble build one text. Main thread only.
struct StatusInfo {
    std::set<rz::types::SessionId> ids;
    // Appended to by queryNames, in ascending session-id order.
    std::vector<std::string> names;

    // Looks the names up from the session; nothing for more than five attendees or without an active session.
    // Hosts add no name, broadcasters "Broadcaster".
    void queryNames();
    // The translated text for one attendee (its name), several (the names) or more than five (their count).
    std::string getMessage(const char* one, const char* several, const char* many) const;
    std::string getAllNamesWithComma() const;
};

}  // namespace Meeting
