#pragma once

#include <memory>
#include <string>

namespace Meeting::Attendee {
class ConferenceAttendee;
}
namespace UCC::UI {
class AGuest;
class AMember;
}  // namespace UCC::UI

namespace Team {

// A chat member or guest together with the running meeting's attendee that is the same person, for the attendee
// lists of a meeting's chat. Made with no member (guest) it keeps nothing, the attendee included. Main thread only.
struct ChatAttendee {
    ChatAttendee(UCC::UI::AMember* member, const std::shared_ptr<Meeting::Attendee::ConferenceAttendee>& attendee);
    ChatAttendee(UCC::UI::AGuest* guest, const std::shared_ptr<Meeting::Attendee::ConferenceAttendee>& attendee);

    // The member's user id text or the guest's id text; empty with neither.
    std::string id() const;
    // The attendee's display name as it is; otherwise the member's (or guest's) name.
    std::string name() const;

    // Not owned.
    UCC::UI::AMember* member = nullptr;
    UCC::UI::AGuest* guest = nullptr;
    std::shared_ptr<Meeting::Attendee::ConferenceAttendee> attendee;
};

}  // namespace Team
