#pragma once

#include "Account/Plan/SubscriptionQuery.h"

#include <string>
#include <vector>

namespace Meeting {

// The conference's invitation box. Main thread only.
class IInMeetingInvite {
public:
    // What the invitation box shows.
    struct State {
        MeetingAccessInfo meeting_access_info;
        bool dialout_available = false;
    };

    // A default record for an invitation that knows no plan.
    virtual State getState() const { return State(); }
    // Opens the box on its dial-out page with the number; false, and nothing shown, when dial-out is not allowed.
    virtual bool showDialout(const std::string& number) = 0;
    // Opens the box, or closes it with false.
    virtual void show(bool) {}
    // The box was opened from the named place ("attendee_list"); empty: from the meeting page.
    virtual void trackShow(const std::string&) {}
    // Copy the invitation text, or open the mail client with it, once the text is at hand.
    virtual void copyToClipboard() {}
    virtual void inviteByEmail() {}
    virtual void copyNumberToClipboard(const std::string&) {}
    virtual void copyAccessCodeToClipboard() {}
    // Invites team-chat users, by their ids as the pages write them, to the running meeting.
    virtual void inviteToMeeting(const std::vector<std::string>&) {}

protected:
    ~IInMeetingInvite() = default;
};

}  // namespace Meeting
