/*
 * Gives scripts the breakout rooms as two kinds of object: one for the whole set and one for a
 * single room. The first keeps the controller it was constructed with, while the second keeps its
 * room for reading and looks up the current controller or attendee list for each action, passing
 * the room number. The helpers at the top translate between native structs and script maps.
 * Requests that can be refused travel through them both ways and come back as a map with "valid"
 * and "fields".
 */
#include "OM/Meeting/Attendee/Rooms.h"

#include "Account/Records/ValidationResult.h"
#include "Meeting/Attendee/AttendeeListController.h"
#include "Meeting/Attendee/ConferenceLobbyController.h"
#include "Meeting/Attendee/Room.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Attendee/SubconferencePolicy.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>
#include <vector>

namespace OM {

namespace {

using sciter::value;
using RoomsCtl = ::Meeting::Attendee::RoomsController;

// The map is built anew on each read, so a script follows the progress by reading the property
// again, not by keeping the map.
value roomsBatchValue(const ::Meeting::Attendee::BatchStatus& b) {
    value m = value::make_map();
    m.set_item("progress", value(b.progress));
    m.set_item("complete", value(static_cast<int>(b.complete)));
    m.set_item("total", value(static_cast<int>(b.total)));
    m.set_item("admit", value(b.admit));
    return m;
}

// "fields" stays undefined for a valid result.
value roomsResultValue(const Validation::Result& r) {
    value m = value::make_map();
    m.set_item("valid", value(r.valid));
    // The test is on the errors, not on r.valid: a refusal that lists no errors also leaves
    // "fields" undefined, which is the same shape roomsRefused builds.
    if (r.errors.empty()) {
        m.set_item("fields", value());
        return m;
    }
    // Messages are keyed by field name, so a script can put each one beside its input. If two
    // errors name the same field, the later message replaces the earlier one.
    value fields = value::make_map();
    for (const auto& e : r.errors) fields.set_item(e.field, value(e.message));
    m.set_item("fields", fields);
    return m;
}

// What a script gets without a controller to ask: refused, with no field to blame.
value roomsRefused() {
    value m = value::make_map();
    m.set_item("valid", value(false));
    m.set_item("fields", value());
    return m;
}

// The keys must match those roomsConfigurationOf reads. That lets a script take the default
// configuration, change a few entries and hand the same map to openRooms.
value roomsConfigurationValue(const RoomsCtl::OpenRoomsConfiguration& c) {
    value m = value::make_map();
    m.set_item("has_timeout", value(c.has_timeout));
    m.set_item("timeout", value(static_cast<int>(c.timeout)));
    m.set_item("nrooms", value(static_cast<int>(c.nrooms)));
    m.set_item("allow_switch", value(c.allow_switch));
    m.set_item("assign_participants", value(c.assign_participants));
    m.set_item("default_add_timeout", value(static_cast<int>(c.default_add_timeout)));
    return m;
}

// A key that holds no integer or boolean reads as 0 or false.
int32_t roomsIntOf(const value& v) {
    int32_t n = 0;
    return v.get_int(&n) ? n : 0;
}

// Missing keys are not filled from the defaults. A map holding only nrooms = 3 yields three rooms,
// a timeout of 0 and every flag false, so a script should start from
// getDefaultOpenRoomsConfiguration and edit that.
RoomsCtl::OpenRoomsConfiguration roomsConfigurationOf(const value& v) {
    RoomsCtl::OpenRoomsConfiguration c;
    c.has_timeout = roomsIntOf(v.get_item("has_timeout")) != 0;
    c.timeout = static_cast<uint32_t>(roomsIntOf(v.get_item("timeout")));
    c.nrooms = static_cast<uint32_t>(roomsIntOf(v.get_item("nrooms")));
    c.allow_switch = roomsIntOf(v.get_item("allow_switch")) != 0;
    c.assign_participants = roomsIntOf(v.get_item("assign_participants")) != 0;
    c.default_add_timeout = static_cast<uint32_t>(roomsIntOf(v.get_item("default_add_timeout")));
    return c;
}

::Meeting::IConference* roomsConference() {
    // The conference comes back as a raw pointer that the caller does not own; callers here use it
    // within a single call and do not store it.
    const auto meetings = ::Meeting::getMeetingController();
    return meetings ? meetings->getConference() : nullptr;
}

}  // namespace

// Each call makes a new script object around the shared native room, so two reads of the same room
// give different objects; compare their ids instead. The null check has to come first, because
// Room dereferences its pointer unchecked.
value roomValue(std::shared_ptr<::Meeting::Attendee::Room> room) {
    if (!room) return value();
    return value::wrap_asset(new Room(std::move(room)));
}

// --- the rooms --------------------------------------------------------------------------------------------------

Rooms::Rooms(std::shared_ptr<RoomsCtl> controller) : m_controller(std::move(controller)) {}

Rooms::~Rooms() = default;

value Rooms::getOpening() {
    CVN_DCHECK_MAIN_THREAD();
    // Undefined means that there is no controller; with one, a map comes back whatever the state
    // of the batch.
    return m_controller ? roomsBatchValue(m_controller->getOpening()) : value();
}

value Rooms::getOpenedRooms() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_controller) return value();
    std::vector<value> rooms;
    // The array holds plain room numbers, not room objects; a script passes a number to getRoom to
    // reach the room itself. With no room open it is an empty array, which differs from the
    // undefined of a missing controller.
    for (const int room : m_controller->getOpenedRooms()) rooms.emplace_back(room);
    return value::make_array(std::move(rooms));
}

value Rooms::canAddNew() {
    CVN_DCHECK_MAIN_THREAD();
    // Wrapped in a value rather than returned as bool, so that a script can tell "no" (false) from
    // "no controller" (undefined).
    return m_controller ? value(m_controller->canAddNew()) : value();
}

value Rooms::getMyRoom() {
    CVN_DCHECK_MAIN_THREAD();
    // The controller's null answer and a missing controller both end up as undefined, the first
    // through roomValue.
    return m_controller ? roomValue(m_controller->getMyRoom()) : value();
}

value Rooms::getLowestTimeRemainRoom() {
    CVN_DCHECK_MAIN_THREAD();
    return m_controller ? roomValue(m_controller->getLowestTimeRemainRoom()) : value();
}

value Rooms::getMaxRoomTime() {
    CVN_DCHECK_MAIN_THREAD();
    return m_controller ? value(static_cast<int>(m_controller->getMaxRoomTime())) : value();
}

value Rooms::getRoom(int number) {
    CVN_DCHECK_MAIN_THREAD();
    // The number is not checked here. If the controller returns null for it, roomValue turns that
    // into undefined.
    return m_controller ? roomValue(m_controller->getRoom(number)) : value();
}

value Rooms::addNewRoom() {
    CVN_DCHECK_MAIN_THREAD();
    return m_controller ? value(m_controller->addNewRoom()) : value();
}

// True says the request reached the controller; the controller's own outcome is not reported.
bool Rooms::closeAllRooms() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_controller) return false;
    m_controller->closeAllRooms();
    return true;
}

value Rooms::getDefaultOpenRoomsConfiguration() {
    CVN_DCHECK_MAIN_THREAD();
    return m_controller ? roomsConfigurationValue(m_controller->getDefaultOpenRoomsConfiguration()) : value();
}

value Rooms::calcOpenRoomsStat(unsigned rooms) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_controller) return value();
    // The controller answers zeros for no rooms rather than divide by them.
    const auto stat = m_controller->calcOpenRoomsStat(rooms);
    // Both keys repeat the names of the stat's fields letter for letter, and scripts have to read
    // them in that spelling.
    value m = value::make_map();
    m.set_item("participnats", value(static_cast<int>(stat.participnats)));
    m.set_item("participants_per_room", value(static_cast<int>(stat.participants_per_room)));
    return m;
}

// The script's map becomes a native configuration, the controller judges it, and its verdict
// returns as a map. No range is checked on the way, so any limit on rooms or timeout shows up only
// in the "fields" of the answer. Without a controller the answer is an invalid result rather than
// undefined, so a script can read "valid" in either case.
value Rooms::openRooms(value configuration) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_controller) return roomsRefused();
    return roomsResultValue(m_controller->openRooms(roomsConfigurationOf(configuration)));
}

void Rooms::cancelOpenRooms() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_controller) m_controller->cancelOpenRooms();
}

// Takes the room by number, so a script needs no room object. This hands the minutes over as the
// timeout, while addRoomTimeoutMinutes hands them over as an addition; both leave validation to
// the controller.
value Rooms::setRoomTimeout(int room, unsigned minutes) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_controller) return roomsRefused();
    return roomsResultValue(m_controller->setRoomTimeout(room, minutes));
}

value Rooms::addRoomTimeoutMinutes(int room, unsigned minutes) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_controller) return roomsRefused();
    return roomsResultValue(m_controller->addRoomTimeoutMinutes(room, minutes));
}

void Rooms::allowSwitchRooms(bool allow) {
    CVN_DCHECK_MAIN_THREAD();
    // Switching is held by a policy object of the controller, not by the controller itself. Either
    // may be absent, and then the call changes nothing and the script is not told.
    const auto policy = m_controller ? m_controller->getPolicy() : nullptr;
    if (policy) policy->updateValue(allow);
}

void Rooms::manageTimer() {
    CVN_DCHECK_MAIN_THREAD();
    // Passes 0 in the place where Room::showTimerDialog passes its own room number.
    if (m_controller) m_controller->showTimerDialog(0);
}

void Rooms::removeTimer() {
    CVN_DCHECK_MAIN_THREAD();
    // Addresses the timers of the whole set; Room::removeTimer deletes the timer of one room.
    if (m_controller) m_controller->removeTimers();
}

som_passport_t* Rooms::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // Built once, on the first call, and shared by all instances. Methods are called with
    // parentheses, while the entries of the second list are read-only properties: canAddNew is one
    // of them despite its verb, so a script reads it without calling it.
    static sciter::om::passport_def def(
        "Rooms",
        {
            method<&Rooms::getRoom>("getRoom"),
            method<&Rooms::addNewRoom>("addNewRoom"),
            method<&Rooms::closeAllRooms>("closeAllRooms"),
            method<&Rooms::getDefaultOpenRoomsConfiguration>("getDefaultOpenRoomsConfiguration"),
            method<&Rooms::calcOpenRoomsStat>("calcOpenRoomsStat"),
            method<&Rooms::openRooms>("openRooms"),
            method<&Rooms::cancelOpenRooms>("cancelOpenRooms"),
            method<&Rooms::setRoomTimeout>("setRoomTimeout"),
            method<&Rooms::addRoomTimeoutMinutes>("addRoomTimeoutMinutes"),
            method<&Rooms::allowSwitchRooms>("allowSwitchRooms"),
            method<&Rooms::manageTimer>("manageTimer"),
            method<&Rooms::removeTimer>("removeTimer"),
        },
        {
            ro_property<&Rooms::getOpening>("opening"),
            ro_property<&Rooms::getOpenedRooms>("openedRooms"),
            ro_property<&Rooms::canAddNew>("canAddNew"),
            ro_property<&Rooms::getNEW_ROOM_NUMBER>("NEW_ROOM_NUMBER"),
            ro_property<&Rooms::getMyRoom>("myRoom"),
            ro_property<&Rooms::getLowestTimeRemainRoom>("lowestTimeRemainRoom"),
            ro_property<&Rooms::getMaxRoomTime>("maxRoomTime"),
        });
    return def.get();
}

// --- one room -----------------------------------------------------------------------------------------------------

Room::Room(std::shared_ptr<::Meeting::Attendee::Room> room) : m_room(std::move(room)) {}

Room::~Room() = default;

int Room::getId() {
    CVN_DCHECK_MAIN_THREAD();
    // This number is also what the actions below pass on, so it ties the object to its room in the
    // controller and the attendee list.
    return m_room->getRoomNumber();
}

std::string Room::getName() {
    CVN_DCHECK_MAIN_THREAD();
    return m_room->getDisplayName();
}

bool Room::isExpanded() {
    CVN_DCHECK_MAIN_THREAD();
    return m_room->isExpanded();
}

unsigned Room::getCount() {
    CVN_DCHECK_MAIN_THREAD();
    return m_room->getCount();
}

bool Room::isMainRoom() {
    CVN_DCHECK_MAIN_THREAD();
    return m_room->isMainRoom();
}

bool Room::isMyRoom() {
    CVN_DCHECK_MAIN_THREAD();
    return m_room->isMyRoom();
}

bool Room::hasTimer() {
    CVN_DCHECK_MAIN_THREAD();
    return m_room->hasTimer();
}

std::string Room::getRemainTimeFormatted() {
    CVN_DCHECK_MAIN_THREAD();
    // The timer is fetched only after hasTimer has confirmed it, because its pointer is used
    // unchecked. A room without a timer gives an empty string.
    return m_room->hasTimer() ? m_room->getTimer()->getRemainTimeFormatted() : std::string();
}

void Room::toggleExpanded() {
    CVN_DCHECK_MAIN_THREAD();
    // Expansion belongs to the attendee list of the running conference, not to the rooms
    // controller, so this goes through the conference. It returns nothing, and a missing
    // conference or list is passed over silently.
    auto* conference = roomsConference();
    const auto list = conference ? conference->getAttendeeList() : nullptr;
    if (list) list->toggleRoom(m_room->getRoomNumber());
}

// The controller is looked up at the call, not remembered from when the object was made. A script
// may keep a room object past its conference: reads still work on the held room, while actions use
// its number with whatever controller exists by then. True means only that the request was passed
// on.
bool Room::joinMe() {
    CVN_DCHECK_MAIN_THREAD();
    const auto rooms = ::Meeting::Attendee::getRooms();
    if (!rooms) return false;
    rooms->joinMeToRoom(m_room->getRoomNumber());
    return true;
}

bool Room::close() {
    CVN_DCHECK_MAIN_THREAD();
    const auto rooms = ::Meeting::Attendee::getRooms();
    if (!rooms) return false;
    rooms->closeRoom(m_room->getRoomNumber());
    return true;
}

void Room::showTimerDialog() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto rooms = ::Meeting::Attendee::getRooms()) rooms->showTimerDialog(m_room->getRoomNumber());
}

void Room::removeTimer() {
    CVN_DCHECK_MAIN_THREAD();
    // Deletes by number through the controller, so m_room is not touched here; hasTimer goes on
    // reporting whatever the held room says.
    if (const auto rooms = ::Meeting::Attendee::getRooms()) rooms->deleteTimer(m_room->getRoomNumber());
}

value Room::addRoomTimeoutMinutes(unsigned minutes) {
    CVN_DCHECK_MAIN_THREAD();
    const auto rooms = ::Meeting::Attendee::getRooms();
    // Same refusal shape as in Rooms::addRoomTimeoutMinutes, so a script can handle both answers
    // with the same code.
    if (!rooms) return roomsRefused();
    return roomsResultValue(rooms->addRoomTimeoutMinutes(m_room->getRoomNumber(), minutes));
}

bool Room::showManageRoomDialog() {
    CVN_DCHECK_MAIN_THREAD();
    auto* conference = roomsConference();
    if (!conference) return false;
    // True is returned even when the conference has no attendee list and no dialog was asked for;
    // false means there is no conference.
    if (const auto list = conference->getAttendeeList()) list->showRoomDialog(m_room->getRoomNumber());
    return true;
}

// Elements keep their order and count: [12, undefined, 7] becomes {12, 0, 7}, since an element
// that is no integer reads as 0 and is not dropped. An argument that is no array gives an empty
// list, which is still passed to the controller. The cast to unsigned keeps the bits, so an id
// above 2147483647 that arrives as a negative integer regains its value: -2 becomes 4294967294.
void Room::moveAttendees(value ids) {
    CVN_DCHECK_MAIN_THREAD();
    std::vector<unsigned> list;
    if (ids.is_array())
        for (size_t i = 0; i < ids.length(); ++i) list.push_back(static_cast<unsigned>(roomsIntOf(ids.get_item(i))));
    if (const auto rooms = ::Meeting::Attendee::getRooms()) rooms->moveToRoom(list, m_room->getRoomNumber());
}

void Room::setName(std::string name) {
    CVN_DCHECK_MAIN_THREAD();
    // The held room is not renamed here; getName shows the new name only once that room itself
    // reports it.
    if (const auto rooms = ::Meeting::Attendee::getRooms()) rooms->setRoomName(m_room->getRoomNumber(), name);
}

som_passport_t* Room::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    using sciter::om::ro_property;
    // One static table serves every room object. Its strings are the script interface, so renaming
    // a C++ method leaves scripts working only while its string stays the same.
    static sciter::om::passport_def def("Room",
                                        {
                                            method<&Room::toggleExpanded>("toggleExpanded"),
                                            method<&Room::joinMe>("joinMe"),
                                            method<&Room::close>("close"),
                                            method<&Room::showTimerDialog>("showTimerDialog"),
                                            method<&Room::removeTimer>("removeTimer"),
                                            method<&Room::addRoomTimeoutMinutes>("addRoomTimeoutMinutes"),
                                            method<&Room::showManageRoomDialog>("showManageRoomDialog"),
                                            method<&Room::moveAttendees>("moveAttendees"),
                                            method<&Room::setName>("setName"),
                                        },
                                        {
                                            ro_property<&Room::getId>("id"),
                                            ro_property<&Room::getName>("name"),
                                            ro_property<&Room::isExpanded>("isExpanded"),
                                            ro_property<&Room::getCount>("count"),
                                            ro_property<&Room::isMainRoom>("isMainRoom"),
                                            ro_property<&Room::isMyRoom>("isMyRoom"),
                                            ro_property<&Room::hasTimer>("hasTimer"),
                                            ro_property<&Room::getRemainTimeFormatted>("remainTimeFormatted"),
                                        });
    return def.get();
}

}  // namespace OM
