#pragma once

#include "Meeting/Attendee/ID.h"

#include <memory>
#include <optional>
#include <string>

namespace Meeting::Attendee {

class ConferenceAttendee;
class LobbyHeader;
class Room;

// What the local user may do to one attendee; the pages show only the allowed entries.
struct Permissions {
    // Present only when a presenter action is offered.
    struct MakePresenter {
        // "switch_presenter", "stop_presenter" or "cancel".
        std::string context;
        // Empty, "switch_presenter" or "assign_presenter".
        std::string context_rooms;

        bool operator==(const MakePresenter&) const = default;
    };

    bool chat = false;
    bool drop = false;
    bool mute = false;
    bool hold = false;
    bool lock = false;
    bool request_control = false;
    bool allow_control = false;
    bool stop_control = false;
    bool pick_question = false;
    bool remove_question = false;
    bool set_extra_role = false;
    bool set_custom_name = false;
    bool set_subconference = false;
    bool lobby_admit_deny = false;
    std::optional<MakePresenter> make_presenter;

    bool operator==(const Permissions&) const = default;
};

class AbstractAttendeeVisitor {
public:
    virtual void visit(ConferenceAttendee& attendee) = 0;
    virtual void visit(LobbyHeader& header) = 0;
    virtual void visit(Room& room) = 0;

protected:
    ~AbstractAttendeeVisitor() = default;
};

// A row of the attendee list that is an object: a conference attendee, a lobby header or a room. Main thread only.
class AbstractAttendee {
public:
    virtual ~AbstractAttendee() = default;
    virtual ID getId() const = 0;
    virtual bool isValidAttendee() const = 0;
    virtual bool isVisibleAttendee() const = 0;
    virtual std::string getDisplayName() const = 0;
    virtual std::string getPrimaryIdentifier() const = 0;
    virtual std::string getSecondaryIdentifier() const = 0;
    // `self` is the local user's attendee; a row that offers nothing answers the empty record.
    virtual Permissions getPermissions(const std::shared_ptr<ConferenceAttendee>& /*self*/) const { return {}; }
    virtual void drop() = 0;
    virtual void accept(AbstractAttendeeVisitor& visitor) = 0;
};

}  // namespace Meeting::Attendee
