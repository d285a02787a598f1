/*
 * Fills the meeting controller's environment with small functions that look their target up again
 * at every call and keep nothing in between. A part that the conference lacks at that moment
 * becomes a neutral answer: no value, false, an unconnected connection or no action.
 */
#include "Meeting/Conference/ConferenceAttendees.h"

#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Conference/IConference.h"

#include "cvn_meetingclient/rz/meeting/Attribute.h"

#include <utility>

namespace Meeting {

void readAttendeesFromConference(MeetingController::Environment& e) {
    e.attribute = [](IConference& conference, rz::types::ConferenceAttributeType type) -> std::optional<uint32_t> {
        const auto attribute = conference.getAttribute(type);
        if (!attribute) return std::nullopt;
        // The number wins when the attribute carries one; the unread marker means it has to be
        // parsed from the text for this type.
        if (attribute.numericValue() != rz::meeting::ATTRIBUTE_VALUE_UNREAD) return attribute.numericValue();
        return rz::meeting::details::getParsedValue(type, attribute.textValue());
    };
    auto& a = e.attendees;
    a.isSelfHost = [](IConference& conference) {
        const auto manager = conference.getAttendeeManager();
        return manager && manager->isSelfHost();
    };
    a.showAttendees = [](IConference& conference) {
        const auto manager = conference.getAttendeeManager();
        return manager && manager->getState().displayAll;
    };
    a.connectAttendeeChanged = [](IConference& conference,
                                  std::function<void(rz::types::SessionId, Attendee::ChangedReason)> slot) {
        const auto manager = conference.getAttendeeManager();
        // Without a manager the slot is dropped, not queued: the caller gets an empty connection
        // and has to connect again once the manager exists.
        return manager ? manager->connectAttendeeChanged(std::move(slot)) : boost::signals2::connection();
    };
    a.connectRoomsChanged = [](IConference& conference, std::function<void()> slot) {
        const auto rooms = conference.getRooms();
        return rooms ? rooms->roomsChanged.connect(std::move(slot)) : boost::signals2::connection();
    };
    a.connectMyRoomChanged = [](IConference& conference, std::function<void()> slot) {
        const auto rooms = conference.getRooms();
        return rooms ? rooms->myRoomChanged.connect(std::move(slot)) : boost::signals2::connection();
    };
    // Takes no conference, so it goes through the free getRooms() and its answer does not depend
    // on one the caller holds.
    a.roomTimeUIShown = [] {
        const auto rooms = Attendee::getRooms();
        return rooms && rooms->getTimeUIShown();
    };
    // An implementation that makes its list on first use makes it here, just by being asked.
    a.hasAttendeeList = [](IConference& conference) { return conference.getAttendeeList() != nullptr; };
    a.showAttendeeList = [](IConference& conference, bool shown) {
        if (const auto list = conference.getAttendeeList()) list->show(shown);
    };
}

}  // namespace Meeting
