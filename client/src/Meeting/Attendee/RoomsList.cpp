/*
 * Builds the item lists that show attendees by room. RoomsList mixes room headers with the
 * attendees of expanded rooms, while RoomAttendeeList is a flat list of those inside or outside
 * one room. Filter changes and room reports only mark a list dirty; the caller's next update()
 * queries the attendees again and rebuilds the items, and reads between updates return the
 * previous result. RoomsList also passes each existing room's expanded state and count on to the
 * rooms controller.
 */
#include "Meeting/Attendee/RoomsList.h"

#include "Meeting/Attendee/AttendeesQuery.h"
#include "Meeting/Attendee/Room.h"
#include "Meeting/Attendee/RoomsController.h"
#include "Meeting/Events/MeetingEvents.h"

#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/algorithm/string/find.hpp>

#include <algorithm>
#include <set>

namespace Meeting::Attendee {

namespace {

bool containsText(const std::string& text, const std::string& part) {
    return !boost::algorithm::ifind_first(text, part).empty();
}

bool nameMatches(const rz::MeetingAttendeeReadonly& a, const std::string& filter) {
    return filter.empty() || containsText(a.getPrimaryIdentifier(), filter) ||
           containsText(a.getSecondaryIdentifier(), filter);
}

}  // namespace

// Counts the attendees the view currently holds, so people removed by a filter are not included,
// while those in a collapsed room are.
uint32_t RoomsView::Room::count() const {
    const auto& all = m_view.m_attendees;
    return static_cast<uint32_t>(std::count_if(
        all.begin(), all.end(), [this](const Attendee& a) { return a.room == static_cast<uint32_t>(m_number); }));
}

// The headers are made once and live as long as the view. That is why a room stays expanded or
// collapsed when update() replaces the attendees.
RoomsView::RoomsView(const std::vector<Attendee>& attendees) {
    for (int n = 0; n < kRooms; ++n) m_rooms[n] = std::make_shared<Room>(n, *this);
    m_rooms[0]->m_existing = true;
    update(attendees);
}

void RoomsView::update(const std::vector<Attendee>& attendees) {
    m_attendees.clear();
    std::set<uint32_t> seen;
    // An id that appears twice keeps its first entry: id 7 listed in room 2 and then in room 3
    // stays in room 2 only, so nobody is shown or counted twice.
    for (const auto& a : attendees)
        if (seen.insert(a.id.value()).second) m_attendees.push_back(a);
}

void RoomsView::setExistingRooms(const std::vector<int>& rooms) {
    // The main room always exists, whatever the list says. Only existence is reset, so a room that
    // closes and comes back keeps its expanded state.
    for (const auto& room : m_rooms) room->m_existing = room->m_number == 0;
    for (const int n : rooms)
        if (n >= 0 && n < kRooms) m_rooms[n]->m_existing = true;
}

std::shared_ptr<RoomsView::Room> RoomsView::roomByNumber(uint32_t room) const {
    return room < kRooms ? m_rooms[room] : nullptr;
}

// Puts each header directly before its attendees, in room order. With the main room expanded and
// holding two people, and room 3 collapsed with four, the result is header 0, two attendees and
// header 3: four items. Attendees whose room does not exist get no item.
std::vector<RoomsView::Item> RoomsView::createItemsList() const {
    std::vector<Item> items;
    for (const auto& room : m_rooms) {
        if (!room->m_existing) continue;
        items.emplace_back(room);
        if (!room->m_opened) continue;
        for (const auto& a : m_attendees)
            if (a.room == static_cast<uint32_t>(room->m_number)) items.emplace_back(a);
    }
    return items;
}

// Headers and attendees carry different item types, so room 3 and an attendee with id 3 do not
// collide.
ID GetRoomItemID(const RoomsView::Item& item) {
    if (const auto* room = std::get_if<std::shared_ptr<RoomsView::Room>>(&item))
        return ID{ItemType::Room, static_cast<uint64_t>((*room)->roomNumber())};
    return ID{ItemType::Conference, std::get<RoomsView::Attendee>(item).id.value()};
}

RoomsList::RoomsList(const std::shared_ptr<AttendeeManager>&, MeetingEvents* events)
    : m_events(events ? events : &getMeetingEvents()) {
    CVN_DCHECK_MAIN_THREAD();
    m_events->bundledAttendee.addListener(this);
    m_events->session.addListener(this);
    // The view has to exist before the open rooms can be set on it. Later changes come through
    // sessionSubConferenceRoomsChanged. The item list itself stays empty until the first update().
    m_view = std::make_unique<RoomsView>(query());
    if (const auto rooms = getRooms()) m_view->setExistingRooms(rooms->getOpenedRooms());
}

RoomsList::~RoomsList() {
    m_events->session.removeListener(this);
    m_events->bundledAttendee.removeListener(this);
}

std::vector<RoomsView::Attendee> RoomsList::query() const {
    std::vector<RoomsView::Attendee> out;
    out.reserve(100);
    queryAttendees([&](const rz::MeetingAttendeeReadonly& a) {
        // A reaction filter of 0 means no reaction filter. When both filters are set, an attendee
        // must pass both.
        if (!m_nameFilter.empty() || m_reactionFilter != 0) {
            if (!nameMatches(a, m_nameFilter)) return true;
            if (m_reactionFilter != 0 && static_cast<int32_t>(a.reactionEmoji()) != m_reactionFilter) return true;
        }
        const int room = a.conferenceRoom();
        // A negative room number means the main room, so it is stored as 0 and the attendee
        // appears under that header.
        out.push_back({a.getId(), room < 0 ? 0u : static_cast<uint32_t>(room)});
        return true;
    });
    return out;
}

// Returns true only when the items were rebuilt, so a caller can skip redrawing on false.
bool RoomsList::update() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_dirty) return false;
    m_view->update(query());
    m_items = m_view->createItemsList();
    if (const auto rooms = getRooms()) {
        for (uint32_t n = 0; n < RoomsView::kRooms; ++n) {
            const auto header = m_view->roomByNumber(n);
            // Rooms that do not exist are skipped, so their entries in the controller keep the
            // last values they were given.
            if (header->isExisting())
                rooms->getRoom(static_cast<int>(n))->updateVisualInfo(header->isOpened(), header->count());
        }
    }
    m_dirty = false;
    return true;
}

uint32_t RoomsList::getTotalCount() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_view->totalCount();
}

uint32_t RoomsList::getItemCount() const {
    CVN_DCHECK_MAIN_THREAD();
    return static_cast<uint32_t>(m_items.size());
}

ID RoomsList::getItemAt(uint32_t index) const {
    CVN_DCHECK_MAIN_THREAD();
    // An index past the end, for example one kept from before a rebuild, gives a default ID
    // instead of reading outside the list.
    return index < m_items.size() ? GetRoomItemID(m_items[index]) : ID{};
}

void RoomsList::setFilter(const Filter& filter) {
    CVN_DCHECK_MAIN_THREAD();
    // An unset member leaves that filter as it was, so name and reaction can be changed
    // separately. An empty name or a reaction of 0 switches its filter off.
    if (filter.name) m_nameFilter = *filter.name;
    if (filter.reaction) m_reactionFilter = *filter.reaction;
    m_dirty = true;
}

bool RoomsList::openRoom(int room) {
    CVN_DCHECK_MAIN_THREAD();
    // A negative number means the main room, and a number past the table finds no header.
    const auto header = m_view->roomByNumber(static_cast<uint32_t>(std::max(room, 0)));
    if (!header) return false;
    m_dirty = !header->isOpened();
    header->open();
    return true;
}

// Returns the new state, so true means now expanded. False means either collapsed or no such room.
bool RoomsList::toggleRoom(int room) {
    CVN_DCHECK_MAIN_THREAD();
    const auto header = m_view->roomByNumber(static_cast<uint32_t>(std::max(room, 0)));
    if (!header) return false;
    header->toggle();
    m_dirty = true;
    return header->isOpened();
}

void RoomsList::sessionSubConferenceRoomsChanged(const std::vector<int>& rooms) {
    m_view->setExistingRooms(rooms);
    m_dirty = true;
}

RoomAttendeeList::RoomAttendeeList(int room, MeetingEvents* events)
    : m_events(events ? events : &getMeetingEvents()), m_room(room) {
    CVN_DCHECK_MAIN_THREAD();
    m_events->bundledAttendee.addListener(this);
}

RoomAttendeeList::~RoomAttendeeList() { m_events->bundledAttendee.removeListener(this); }

bool RoomAttendeeList::update() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_dirty) return false;
    m_items.clear();
    m_items.reserve(100);
    queryAttendees([&](const rz::MeetingAttendeeReadonly& a) {
        const bool in = a.conferenceRoom() == m_room;
        // m_inRoom chooses the side: true keeps people in the room, false everyone else. For room
        // 3 with m_inRoom false, someone in room 2 gives false on both sides and is listed if the
        // name matches.
        if (in == m_inRoom && nameMatches(a, m_nameFilter))
            m_items.push_back(ID{ItemType::Conference, a.getId().value()});
        return true;
    });
    m_dirty = false;
    return true;
}

uint32_t RoomAttendeeList::getTotalCount() const {
    CVN_DCHECK_MAIN_THREAD();
    return static_cast<uint32_t>(m_items.size());
}

ID RoomAttendeeList::getItemAt(uint32_t index) const {
    CVN_DCHECK_MAIN_THREAD();
    return index < m_items.size() ? m_items[index] : ID{};
}

void RoomAttendeeList::setFilter(const Filter& filter) {
    CVN_DCHECK_MAIN_THREAD();
    // Members left unset keep their earlier value, so the name and the side can be changed
    // independently. The items change only at the next update().
    if (filter.name) m_nameFilter = *filter.name;
    if (filter.in_room) m_inRoom = *filter.in_room;
    m_dirty = true;
}

}  // namespace Meeting::Attendee
