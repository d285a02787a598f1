/*
 * Gives scripts access to the meeting's attendee list and to the list in the room dialog. Script
 * arguments are turned into enums, filters and 32-bit ids, passed on to the list controller,
 * attendee manager, lobby or conference, and the results come back as script values or wrapped
 * objects. Both lists share rowsValue, which answers a range of rows in one call and uses
 * RowValuesHeld to replace values the script already has with a short marker. For that the script
 * must pass back the serial of its last answer. The entry points check that they run on the main
 * thread, and a missing manager, lobby or conference gives an empty result or no action.
 */
#include "OM/Meeting/Attendee/AttendeeList.h"

#include "OM/Meeting/Attendee/LobbyHeader.h"
#include "OM/Meeting/Attendee/Rooms.h"
#include "OM/Meeting/MeetingRecords.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Attendee/ConferenceLobbyController.h"
#include "Meeting/Attendee/DialOutAttendeeManager.h"
#include "Meeting/Attendee/Room.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Attendee/RoomsList.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace OM {

using sciter::value;
using ListState = ::Meeting::Attendee::AttendeeListController::State;
using Panel = ListState::Panel;
using RoomsPanel = ListState::Rooms::Panel;

namespace {

::Meeting::IConference* attendeeListConference() {
    // Null when there is no meeting controller as well as when it has no conference. The pointer
    // is not owned; callers ask again for each action and do not keep it.
    const auto meetings = ::Meeting::getMeetingController();
    return meetings ? meetings->getConference() : nullptr;
}

// The kit's 32-bit integers: counts beyond them are not expected in a meeting.
value attendeeListCount(uint32_t n) { return value(static_cast<int>(n)); }

// Makes a new wrapper at each call, so two lookups of the same attendee give two script objects
// that share one attendee. A null attendee becomes undefined.
value attendeeObject(std::shared_ptr<::Meeting::Attendee::ConferenceAttendee> attendee) {
    if (!attendee) return value();
    return value::wrap_asset(new ConferenceAttendee(std::move(attendee)));
}

// Session id 0 is nobody's: the number of the no-row identifier, and what an unreadable argument reads as.
value attendeeBySessionId(uint32_t id) {
    if (id == 0) return value();
    const auto manager = ::Meeting::Attendee::getAttendeeManager();
    if (!manager) return value();
    return attendeeObject(manager->getConferenceAttendee(rz::types::SessionId(id)));
}

// Keeps "not given" apart from "false": undefined and null leave the flag unset, while a value
// that reads as 0 sets it to false.
std::optional<bool> filterFlagOf(const value& v) {
    if (v.is_undefined() || v.is_null()) return std::nullopt;
    return integerReading(v) != 0;
}

}  // namespace

// Reads an id that may arrive as a 32-bit integer, a 64-bit integer or a float. Ids above
// 2147483647 leave through attendeeIdItems as 64-bit values, so they must be readable here too. A
// negative number down to -2147483648 is taken as the same 32 bits, so -1 gives 4294967295. What
// lies outside both ranges gives 0: 4294967297 is not wrapped to 1, which would name some other
// attendee.
uint32_t rowNumberArgument(const value& v) {
    int64_t n = 0;
    if (v.is_int64()) {
        n = v.get_int64();
    } else if (v.is_float()) {
        // Drops the fraction towards zero, so 7.9 reads as 7.
        const double d = std::trunc(v.get_double());
        // The range is checked before the cast, because converting a double that does not fit is
        // undefined behaviour. Writing the test as a negation also catches NaN, for which both
        // comparisons are false.
        if (!(d >= -2147483648.0 && d <= 4294967295.0)) return 0;
        n = static_cast<int64_t>(d);
    } else {
        return static_cast<uint32_t>(integerReading(v));
    }
    return n >= -2147483648LL && n <= 4294967295LL ? static_cast<uint32_t>(n) : 0;
}

namespace {

// Builds the two entries that identify a row. room is the number of entries to reserve: 2 for an
// identifier alone, 3 when the caller adds "held" or "values".
value::map_t attendeeIdItems(const ::Meeting::Attendee::ID& id, size_t room) {
    value::map_t m;
    m.reserve(room);
    m.emplace_back("type", value(static_cast<int>(id.type)));
    // Only the low half survives the trip; lookups from the scripts widen it again.
    const auto low = static_cast<uint32_t>(id.id & 0xffffffffu);
    // A low half above 2147483647 would turn negative as a 32-bit integer: 3000000000 would reach
    // the script as -1294967296. Such ids go out as 64-bit values and the rest as plain integers.
    m.emplace_back("id", low > 2147483647u ? value::make_int64(low) : value(static_cast<int>(low)));
    return m;
}

}  // namespace

value attendeeIdValue(const ::Meeting::Attendee::ID& id) { return value::make_map(attendeeIdItems(id, 2)); }

// None has no name of its own and becomes undefined, which panelOf reads back as None. The switch
// has no default, so a compiler that warns about unhandled enumerators can point out a new panel.
value panelValue(Panel panel) {
    switch (panel) {
        case Panel::Attendees:
            return value("attendees");
        case Panel::QA:
            return value("qa");
        case Panel::Rooms:
            return value("rooms");
        case Panel::None:
            break;
    }
    return value();
}

// The reverse of panelValue. A text that is none of the three names gives None and no error, so a
// new panel must be added to both functions.
Panel panelOf(const value& v) {
    if (v.is_undefined()) return Panel::None;
    const std::string text = textReading(v);
    if (text == "attendees") return Panel::Attendees;
    if (text == "qa") return Panel::QA;
    if (text == "rooms") return Panel::Rooms;
    return Panel::None;
}

value roomsPanelValue(RoomsPanel panel) {
    switch (panel) {
        case RoomsPanel::Start:
            return value("start");
        case RoomsPanel::Setup:
            return value("setup");
        case RoomsPanel::Rooms:
            return value("rooms");
    }
    return value();
}

// Falls back to Start, where panelOf falls back to None, since this enum has no empty state. The
// text "start" is not tested for because it ends at the same result.
RoomsPanel roomsPanelOf(const value& v) {
    const std::string text = textReading(v);
    if (text == "setup") return RoomsPanel::Setup;
    if (text == "rooms") return RoomsPanel::Rooms;
    return RoomsPanel::Start;
}

::Meeting::Attendee::Filter filterOf(const value& v) {
    ::Meeting::Attendee::Filter f;
    // Anything but a map gives a default filter, so a script can pass undefined to go back to it.
    // In a map, a key that is missing or null leaves its field at the default, while an empty name
    // is still set as a name.
    if (!v.is_map()) return f;
    const value name = v.get_item("name");
    if (!name.is_undefined() && !name.is_null()) f.name = textReading(name);
    const value reaction = v.get_item("reaction");
    if (!reaction.is_undefined() && !reaction.is_null()) f.reaction = integerReading(reaction);
    // These flags stay unset when their key is missing, which is not the same as asking for false.
    f.all = filterFlagOf(v.get_item("all"));
    f.in_room = filterFlagOf(v.get_item("in_room"));
    return f;
}

// Copies the controller's state into a new map of nested maps at each call, so a script holds a
// snapshot and has to ask again after a change. The keys are plain text: renaming a field in C++
// does not rename its key, and a new field stays invisible to scripts until it is added here.
value listStateValue(const ListState& s) {
    value m = value::make_map();
    value controls = value::make_map();
    controls.set_item("visible", value(s.conference_controls.visible));
    controls.set_item("muted", value(s.conference_controls.muted));
    controls.set_item("mute", value(s.conference_controls.mute));
    controls.set_item("qa", value(s.conference_controls.qa));
    controls.set_item("hold", value(s.conference_controls.hold));
    controls.set_item("lock", value(s.conference_controls.lock));
    controls.set_item("rooms", value(s.conference_controls.rooms));
    m.set_item("conference_controls", controls);
    value filter = value::make_map();
    filter.set_item("name", value(s.filter.name));
    filter.set_item("reaction", value(static_cast<int>(s.filter.reaction)));
    m.set_item("filter", filter);
    m.set_item("qa_controls_visible", value(s.qa_controls_visible));
    m.set_item("invite_button_visible", value(s.invite_button_visible));
    m.set_item("reactions_filter_visible", value(s.reactions_filter_visible));
    // Both panel entries are undefined when the panel is None, so a script can test them directly.
    m.set_item("panel", panelValue(s.panel));
    m.set_item("before_hide_panel", panelValue(s.before_hide_panel));
    m.set_item("search_visible", value(s.search_visible));
    m.set_item("active_speakers_switch_visible", value(s.active_speakers_switch_visible));
    m.set_item("lobby_progress_visible", value(s.lobby_progress_visible));
    m.set_item("qa_switch_visible", value(s.qa_switch_visible));
    m.set_item("rooms_label_visible", value(s.rooms_label_visible));
    value attendees = value::make_map();
    attendees.set_item("total", attendeeListCount(s.attendees.total));
    attendees.set_item("showAll", value(s.attendees.showAll));
    m.set_item("attendees", attendees);
    value qa = value::make_map();
    qa.set_item("mode", value(s.qa.mode));
    qa.set_item("queue_length", attendeeListCount(s.qa.queue_length));
    m.set_item("qa", qa);
    value title = value::make_map();
    title.set_item("text", value(s.title.text));
    title.set_item("count", attendeeListCount(s.title.count));
    title.set_item("filtered", value(s.title.filtered));
    title.set_item("number_visible", value(s.title.number_visible));
    title.set_item("qa_queue_number_visible", value(s.title.qa_queue_number_visible));
    title.set_item("attendees_counter", value(s.title.attendees_counter));
    m.set_item("title", title);
    value rooms = value::make_map();
    // Unlike the main panel, this one has a name for each of its states, with "start" as the
    // first.
    rooms.set_item("panel_index", roomsPanelValue(s.rooms.panel_index));
    rooms.set_item("on", value(s.rooms.on));
    rooms.set_item("selected", value(s.rooms.selected));
    rooms.set_item("controls_visible", value(s.rooms.controls_visible));
    rooms.set_item("add_new_enabled", value(s.rooms.add_new_enabled));
    value timer = value::make_map();
    timer.set_item("shown", value(s.rooms.timer_dialog.shown));
    timer.set_item("room_number", value(static_cast<int>(s.rooms.timer_dialog.room_number)));
    rooms.set_item("timer_dialog", timer);
    rooms.set_item("add_attendee_popup_started", value(s.rooms.add_attendee_popup_started));
    rooms.set_item("add_attendee_popup_room", value(static_cast<int>(s.rooms.add_attendee_popup_room)));
    m.set_item("rooms", rooms);
    return m;
}

// Turns the permissions into a map with one flag per key; make_presenter is the exception, being a
// nested map that may be absent.
value permissionsValue(const ::Meeting::Attendee::Permissions& p) {
    value m = value::make_map();
    m.set_item("chat", value(p.chat));
    m.set_item("drop", value(p.drop));
    m.set_item("mute", value(p.mute));
    m.set_item("hold", value(p.hold));
    m.set_item("lock", value(p.lock));
    m.set_item("set_extra_role", value(p.set_extra_role));
    // The key is left out when the permission is not there at all. When it is there, either flag
    // inside may still be false, so scripts have to tell a missing key from a false flag.
    if (p.make_presenter) {
        value presenter = value::make_map();
        presenter.set_item("context", value(p.make_presenter->context));
        presenter.set_item("context_rooms", value(p.make_presenter->context_rooms));
        m.set_item("make_presenter", presenter);
    }
    m.set_item("request_control", value(p.request_control));
    m.set_item("allow_control", value(p.allow_control));
    m.set_item("stop_control", value(p.stop_control));
    m.set_item("pick_question", value(p.pick_question));
    m.set_item("remove_question", value(p.remove_question));
    m.set_item("set_custom_name", value(p.set_custom_name));
    m.set_item("set_subconference", value(p.set_subconference));
    m.set_item("lobby_admit_deny", value(p.lobby_admit_deny));
    return m;
}

// Decides whether the script still has the values it was sent earlier. known must be the serial of
// the last answer; on a match the held values stay and true is returned. Otherwise everything is
// forgotten and a new serial starts, so each row's values are sent again. With serial 5, a known
// of 4 or undefined clears the map and moves on to 6.
bool RowValuesHeld::resume(const value& known, size_t attendees) {
    CVN_DCHECK_MAIN_THREAD();
    // Attendees who left stay held until the list starts afresh; past a few times the list's length it does.
    int32_t serial = 0;
    // A serial of 0 means that no answer has been given yet, so even a known of 0 does not match.
    // The size limit bounds what departed attendees leave behind: with 10 attendees the list
    // starts afresh once more than 276 are held.
    if (m_serial != 0 && known.is_int() && known.get_int(&serial) && serial == m_serial &&
        m_values.size() <= 2 * attendees + 256)
        return true;
    m_values.clear();
    // Goes from the largest int back to 1, which avoids signed overflow and skips 0, the mark for
    // "nothing sent yet".
    m_serial = m_serial == std::numeric_limits<int>::max() ? 1 : m_serial + 1;
    return false;
}

// Compares an attendee's values with those last sent and records the new ones in the same step.
// True means that they are unchanged and the marker will do. After false the caller has to send
// the values, because from now on they count as known to the script.
bool RowValuesHeld::held(uint32_t sessionId, const value& values) {
    CVN_DCHECK_MAIN_THREAD();
    const auto [it, added] = m_values.try_emplace(sessionId, values);
    if (added) return false;
    if (it->second == values) return true;
    it->second = values;
    return false;
}

// Answers one range of rows with the row keys, the total and the serial to pass back next time.
// The serial in known decides whether unchanged rows can be shortened. A null list counts as
// empty.
value rowsValue(const ::Meeting::Attendee::IAttendeeList* list, unsigned first, unsigned count, RowValuesHeld& held,
                const value& known) {
    value answer = value::make_map();
    answer.set_item("keys", attendeeRowKeys());
    value rows = value::make_array();
    const uint32_t total = list ? list->getItemCount() : 0;
    // Runs before the range check, so an answer without rows also carries a valid serial. The
    // result is not needed: after a mismatch the map is empty, and held() then asks for all values
    // by itself.
    held.resume(known, total);
    answer.set_item("total", attendeeListCount(total));
    answer.set_item("serial", value(held.serial()));
    // Covers the null list too: its total is 0, so the code below does not touch the pointer. It
    // also keeps total - first from wrapping around.
    if (first >= total) {
        answer.set_item("rows", rows);
        return answer;
    }
    // count is cut to what is left before it is added, so a huge count cannot overflow the sum.
    // With first 40, count 50 and total 60, the rows 40 to 59 are returned.
    const uint32_t end = first + std::min<uint32_t>(count, total - first);
    const auto manager = ::Meeting::Attendee::getAttendeeManager();
    value::array_t items;
    items.reserve(end - first);
    for (uint32_t i = first; i < end; ++i) {
        const auto id = list->getItemAt(i);
        // Each row starts with its type and id. Rows of other kinds, and attendees the manager no
        // longer finds, stay at these two entries, so a row keeps its place in the range.
        value::map_t row = attendeeIdItems(id, 3);
        // Session id 0 is nobody's.
        if (id.type == ::Meeting::Attendee::ItemType::Conference && id.id != 0 && manager) {
            const auto session = static_cast<uint32_t>(id.id);
            if (const auto attendee = manager->getConferenceAttendee(rz::types::SessionId(session))) {
                value values = attendeeRowValues(*attendee);
                // An unchanged attendee gets the marker "held" and the script reuses the values it
                // has; otherwise the full values go out. If Ann's row is asked for twice with the
                // right serial and nothing changed, the second answer carries just the marker.
                if (held.held(session, values))
                    row.emplace_back("held", value(true));
                else
                    row.emplace_back("values", std::move(values));
            }
        }
        items.push_back(value::make_map(std::move(row)));
    }
    answer.set_item("rows", value::make_array(std::move(items)));
    return answer;
}

// Gives an empty string for a role that is not in the table. The lookup uses find because the map
// is const and an unknown role must not add an entry.
std::string extraRoleName(int role) {
    static const std::map<int, std::string> names = {{2, "participant"}, {129, "co-host"}, {130, "panelist"}};
    const auto it = names.find(role);
    return it == names.end() ? std::string() : it->second;
}

// --- the attendee list ------------------------------------------------------------------------------------------

AttendeeList::AttendeeList(std::shared_ptr<::Meeting::Attendee::AttendeeListController> controller)
    : ControllerAdaptor(std::move(controller)) {}

AttendeeList::~AttendeeList() { LOGS(Log::EVT, "OM::Attendee list dtor"); }

value AttendeeList::getState() {
    CVN_DCHECK_MAIN_THREAD();
    return listStateValue(controller()->state);
}

// The list answers with a default identifier when it has no such row; that becomes undefined here,
// so a script does not take it for a real row.
value AttendeeList::itemAt(unsigned index) {
    CVN_DCHECK_MAIN_THREAD();
    const auto list = controller()->getItems();
    if (!list) return value();
    const auto id = list->getItemAt(index);
    if (id == ::Meeting::Attendee::ID{}) return value();
    return attendeeIdValue(id);
}

unsigned AttendeeList::totalItems() {
    CVN_DCHECK_MAIN_THREAD();
    const auto list = controller()->getItems();
    return list ? list->getItemCount() : 0;
}

int AttendeeList::indexOf(value /*item*/) {
    CVN_DCHECK_MAIN_THREAD();
    return 0;
}

// Takes the id as getRows and itemAt hand it out, including the 64-bit form used for large ids.
value AttendeeList::getConferenceAttendee(value number) {
    CVN_DCHECK_MAIN_THREAD();
    const uint32_t id = rowNumberArgument(number);
    return attendeeBySessionId(id);
}

// Undefined without a manager, and also when the manager has no attendee for the user yet.
value AttendeeList::getSelfConferenceAttendee() {
    CVN_DCHECK_MAIN_THREAD();
    const auto manager = ::Meeting::Attendee::getAttendeeManager();
    return manager ? attendeeObject(manager->getSelf()) : value();
}

value AttendeeList::getRoom(int number) {
    CVN_DCHECK_MAIN_THREAD();
    const auto rooms = ::Meeting::Attendee::getRooms();
    return rooms ? roomValue(rooms->getRoom(number)) : value();
}

// Asks the current list itself, not the attendee manager, so the header must belong to the list
// being shown. An id of 0 is passed on like any other and gives undefined if no header is found.
value AttendeeList::getLobbyHeader(value number) {
    CVN_DCHECK_MAIN_THREAD();
    const uint32_t id = rowNumberArgument(number);
    const auto list = controller()->getItems();
    auto header = list ? list->getLobbyHeader(id) : nullptr;
    if (!header) return value();
    return value::wrap_asset(new LobbyHeader(std::move(header)));
}

// Goes from the attendee manager to its dial-out manager and then to the entry. Any of them may be
// missing, and the null is carried along to the one check at the end.
value AttendeeList::getPSTNDialoutStub(value number) {
    CVN_DCHECK_MAIN_THREAD();
    const uint32_t id = rowNumberArgument(number);
    const auto manager = ::Meeting::Attendee::getAttendeeManager();
    const auto dialOuts = manager ? manager->getDialOutManager() : nullptr;
    auto entry = dialOuts ? dialOuts->getPSTNDialout(rz::types::SessionId(id)) : nullptr;
    if (!entry) return value();
    return value::wrap_asset(new DialoutStub(std::move(entry)));
}

value AttendeeList::getTeamChatDialoutStub(value number) {
    CVN_DCHECK_MAIN_THREAD();
    const uint32_t id = rowNumberArgument(number);
    const auto manager = ::Meeting::Attendee::getAttendeeManager();
    const auto dialOuts = manager ? manager->getDialOutManager() : nullptr;
    // This lookup takes a 64-bit id, so the 32-bit number is widened with zeros in its upper half.
    auto entry = dialOuts ? dialOuts->getTeamChatDialout(static_cast<uint64_t>(id)) : nullptr;
    if (!entry) return value();
    return value::wrap_asset(new DialoutStub(std::move(entry)));
}

value AttendeeList::getAdmitRejectBatch() {
    CVN_DCHECK_MAIN_THREAD();
    const auto lobby = ::Meeting::Attendee::getConferenceLobby();
    // Without a lobby a default status is used, so the script gets a map with the same four keys
    // either way.
    const auto b = lobby ? lobby->batchStatus : ::Meeting::Attendee::BatchStatus{};
    value m = value::make_map();
    m.set_item("progress", value(b.progress));
    m.set_item("complete", attendeeListCount(b.complete));
    m.set_item("total", attendeeListCount(b.total));
    m.set_item("admit", value(b.admit));
    return m;
}

void AttendeeList::cancelAdmitRejectBatch() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto lobby = ::Meeting::Attendee::getConferenceLobby()) lobby->cancelAdmitReject();
}

// Looks the conference up at the moment of the call and does nothing without one. The hold and
// question actions below work in the same way.
void AttendeeList::toggleLock() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* conference = attendeeListConference()) conference->toggleLock();
}

void AttendeeList::toggleHold() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* conference = attendeeListConference()) conference->toggleHold();
}

void AttendeeList::setMuteMode(std::string mode) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->setMuteMode(mode);
}

// A panel name that is not known arrives as None and is still passed to the controller, not
// ignored.
void AttendeeList::selectPanel(value panel) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->selectPanel(panelOf(panel));
}

void AttendeeList::togglePanel(value panel) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->togglePanel(panelOf(panel));
}

void AttendeeList::show(bool visible) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->show(visible);
}

// The filter is built anew from the argument, so it replaces the earlier one as a whole: keys the
// script leaves out are not carried over from the last call.
void AttendeeList::setFilter(value filter) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->setFilter(filterOf(filter));
}

// An unknown or missing name selects the start panel.
void AttendeeList::selectRoomsPanel(value panel) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->selectRoomsPanel(roomsPanelOf(panel), true);
}

void AttendeeList::toggleRoom(int number) {
    CVN_DCHECK_MAIN_THREAD();
    controller()->toggleRoom(number);
}

void AttendeeList::qaTalkNext() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* conference = attendeeListConference()) conference->qaTalkNext();
}

void AttendeeList::toggleQA() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* conference = attendeeListConference()) conference->toggleQA();
}

void AttendeeList::qaClearQueue() {
    CVN_DCHECK_MAIN_THREAD();
    if (auto* conference = attendeeListConference()) conference->qaClearQueue();
}

// The counts are told apart by position alone, so the array keeps the order of the manager's
// statistics. Without a manager the default statistics are used.
value AttendeeList::getReactionsStat() {
    CVN_DCHECK_MAIN_THREAD();
    const auto manager = ::Meeting::Attendee::getAttendeeManager();
    const auto stat = manager ? manager->getReactionsStat() : ::Meeting::Attendee::AttendeeManager::ReactionsStat{};
    value array = value::make_array();
    for (const int32_t count : stat) array.append(value(count));
    return array;
}

// Each call wraps the controller's room list in a new object. That object has its own held values,
// so its serials have nothing to do with those of the main list.
value AttendeeList::getRoomAttendeeList() {
    CVN_DCHECK_MAIN_THREAD();
    return value::wrap_asset(new RoomsAttendeeList(controller()->getRoomAttendeeList()));
}

// The local variable keeps hold of the list while rowsValue works with the plain pointer. m_held
// lives in this object, so scripts that share the object also share its serial.
value AttendeeList::getRows(unsigned first, unsigned count, value known) {
    CVN_DCHECK_MAIN_THREAD();
    const auto list = controller()->getItems();
    return rowsValue(list.get(), first, count, m_held, known);
}

// The table of names that scripts can call. It is a function-local static, built at the first call
// and shared by all instances. A method missing from it cannot be reached from scripts, and a
// quoted name has to stay the same when its C++ method is renamed. The empty second list means
// that there are no properties.
som_passport_t* AttendeeList::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    static sciter::om::passport_def def(
        "AttendeeList",
        {
            method<&AttendeeList::getState>("getState"),
            method<&AttendeeList::itemAt>("itemAt"),
            method<&AttendeeList::totalItems>("totalItems"),
            method<&AttendeeList::indexOf>("indexOf"),
            method<&AttendeeList::getConferenceAttendee>("getConferenceAttendee"),
            method<&AttendeeList::getSelfConferenceAttendee>("getSelfConferenceAttendee"),
            method<&AttendeeList::getRoom>("getRoom"),
            method<&AttendeeList::getLobbyHeader>("getLobbyHeader"),
            method<&AttendeeList::getPSTNDialoutStub>("getPSTNDialoutStub"),
            method<&AttendeeList::getTeamChatDialoutStub>("getTeamChatDialoutStub"),
            method<&AttendeeList::getAdmitRejectBatch>("getAdmitRejectBatch"),
            method<&AttendeeList::cancelAdmitRejectBatch>("cancelAdmitRejectBatch"),
            method<&AttendeeList::toggleLock>("toggleLock"),
            method<&AttendeeList::toggleHold>("toggleHold"),
            method<&AttendeeList::setMuteMode>("setMuteMode"),
            method<&AttendeeList::selectPanel>("selectPanel"),
            method<&AttendeeList::togglePanel>("togglePanel"),
            method<&AttendeeList::show>("show"),
            method<&AttendeeList::setFilter>("setFilter"),
            method<&AttendeeList::selectRoomsPanel>("selectRoomsPanel"),
            method<&AttendeeList::toggleRoom>("toggleRoom"),
            method<&AttendeeList::qaTalkNext>("qaTalkNext"),
            method<&AttendeeList::toggleQA>("toggleQA"),
            method<&AttendeeList::qaClearQueue>("qaClearQueue"),
            method<&AttendeeList::getReactionsStat>("getReactionsStat"),
            method<&AttendeeList::getRoomAttendeeList>("getRoomAttendeeList"),
            method<&AttendeeList::getRows>("getRows"),
        },
        {});
    return def.get();
}

// --- the room dialog's list -------------------------------------------------------------------------------------

RoomsAttendeeList::RoomsAttendeeList(std::shared_ptr<::Meeting::Attendee::RoomAttendeeList> list)
    : m_list(std::move(list)) {}

RoomsAttendeeList::~RoomsAttendeeList() = default;

// Gives a map in any case: without a list it holds the type and id of a default identifier, where
// AttendeeList::itemAt answers undefined. Callers should go by totalItems to know which rows
// exist.
value RoomsAttendeeList::itemAt(unsigned index) {
    CVN_DCHECK_MAIN_THREAD();
    return attendeeIdValue(m_list ? m_list->getItemAt(index) : ::Meeting::Attendee::ID{});
}

unsigned RoomsAttendeeList::totalItems() {
    CVN_DCHECK_MAIN_THREAD();
    return m_list ? m_list->getItemCount() : 0;
}

int RoomsAttendeeList::indexOf(value /*item*/) {
    CVN_DCHECK_MAIN_THREAD();
    return 0;
}

// Filters just the room dialog's list; the main list keeps its own filter in its controller.
// Without a list the filter is dropped.
void RoomsAttendeeList::setFilter(value filter) {
    CVN_DCHECK_MAIN_THREAD();
    if (m_list) m_list->setFilter(filterOf(filter));
}

value RoomsAttendeeList::getConferenceAttendee(value number) {
    CVN_DCHECK_MAIN_THREAD();
    const uint32_t id = rowNumberArgument(number);
    return attendeeBySessionId(id);
}

// Uses the same row format and serial exchange as the main list, but with this object's own held
// values. A null list gives a total of 0 and no rows.
value RoomsAttendeeList::getRows(unsigned first, unsigned count, value known) {
    CVN_DCHECK_MAIN_THREAD();
    return rowsValue(m_list.get(), first, count, m_held, known);
}

// Built once like the table of AttendeeList, with the smaller set of methods that the room
// dialog's list offers.
som_passport_t* RoomsAttendeeList::asset_get_passport() const {
    CVN_DCHECK_MAIN_THREAD();
    using sciter::om::method;
    static sciter::om::passport_def def("RoomsAttendeeList",
                                        {
                                            method<&RoomsAttendeeList::itemAt>("itemAt"),
                                            method<&RoomsAttendeeList::totalItems>("totalItems"),
                                            method<&RoomsAttendeeList::indexOf>("indexOf"),
                                            method<&RoomsAttendeeList::setFilter>("setFilter"),
                                            method<&RoomsAttendeeList::getConferenceAttendee>("getConferenceAttendee"),
                                            method<&RoomsAttendeeList::getRows>("getRows"),
                                        },
                                        {});
    return def.get();
}

}  // namespace OM
