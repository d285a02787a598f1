/*
 * Rebuilds the attendee rows in update() from three sources: the speaker model's ordered
 * collection, the dial-out entries and the state remembered from session and lobby events. Event
 * handlers store what they were told and set m_dirty; the rows themselves change only in update().
 * It picks one of three layouts, with lobby headers, flat or speakers only, and each of them
 * passes the conference attendees through matches(). The constructor registers this object with
 * its sources, and the destructor takes back the registrations that hold a bare pointer.
 */
#include "Meeting/Attendee/AttendeeList.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/ConferenceLobbyController.h"
#include "Meeting/Attendee/DialOutAttendeeManager.h"
#include "Meeting/Attendee/LobbyHeader.h"
#include "Meeting/Events/MeetingEvents.h"

#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/ActiveSpeakerManager.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/algorithm/string/find.hpp>

#include <algorithm>

namespace Meeting::Attendee {

namespace {

// Ignores case. An empty part is never found, so callers check that the filter is not empty first.
bool contains(const std::string& text, const std::string& part) {
    return !boost::algorithm::ifind_first(text, part).empty();
}

// Groups levels into bands, so that small changes of level do not reorder the speakers: 5 and 7
// both give rank 2, 8 gives rank 3, and 12 or more gives 4.
int speakerRank(uint32_t level) {
    if (level == 0) return 0;
    if (level <= 3) return 1;
    if (level <= 7) return 2;
    if (level <= 11) return 3;
    return 4;
}

constexpr size_t kShownSpeakers = 3;

}  // namespace

AttendeeList::AttendeeList(const std::shared_ptr<AttendeeManager>& manager, MeetingEvents* events)
    : m_events(events ? events : &getMeetingEvents()),
      m_lobbyHeader(std::make_shared<LobbyHeader>(true, true, 0)),
      m_inMeetingHeader(std::make_shared<LobbyHeader>(false, true, 0)) {
    // Both the manager and its self may be null; role, id and room then keep their defaults until
    // events set them.
    if (const auto self = manager ? manager->getSelf() : nullptr) {
        m_myRole = self->getRole();
        m_mySessionId = self->getSessionId();
        m_myRoom = self->conferenceRoom();
    }
    if (manager) {
        m_activeSpeakerManager = manager->getActiveSpeakerManager();
        m_dialOutManager = manager->getDialOutManager();
    }
    if (m_dialOutManager) m_dialOutsConnection = m_dialOutManager->changed.connect([this] { m_dirty = true; });
    if (m_activeSpeakerManager) m_activeSpeakerManager->setNotificationsDelegate(this);
    // The cast selects the base that is registered. With several bases their addresses differ, so
    // the destructor has to pass the same base to remove it.
    m_events->bundledAttendee.addListener(static_cast<rz::BundledAttendeeNotificationsNullDelegate*>(this));
    m_events->session.addListener(static_cast<rz::SessionNotificationsNullDelegate*>(this));
    m_events->screenSharing.addListener(static_cast<rz::ScreenSharingNotificationsNullDelegate*>(this));
    if (const auto lobby = getConferenceLobby()) {
        m_lobbyConnection = lobby->changed.connect([this] { onConferenceLobbyChanged(); });
        // The signal reports only later changes, so the current lobby settings are read once here.
        onConferenceLobbyChanged();
    }
}

AttendeeList::~AttendeeList() {
    // The speaker manager is shared and may outlive this list, so it must not keep the pointer.
    // The two signal connections are scoped and end by themselves.
    if (m_activeSpeakerManager) m_activeSpeakerManager->setNotificationsDelegate(nullptr);
    m_events->bundledAttendee.removeListener(static_cast<rz::BundledAttendeeNotificationsNullDelegate*>(this));
    m_events->session.removeListener(static_cast<rz::SessionNotificationsNullDelegate*>(this));
    m_events->screenSharing.removeListener(static_cast<rz::ScreenSharingNotificationsNullDelegate*>(this));
}

ID AttendeeList::getItemAt(uint32_t index) const {
    CVN_DCHECK_MAIN_THREAD();
    // An index past the end, possible when the rows shrank since the count was read, gives a
    // default ID.
    return index < m_items.size() ? m_items[index] : ID{};
}

bool AttendeeList::toggleLobbyHeader(uint32_t header) {
    CVN_DCHECK_MAIN_THREAD();
    // Bit 0 belongs to header 0, bit 1 to any other number. From 3, both open, toggling header 0
    // gives 2: the waiting list is folded, the other part stays open.
    m_headerFlags ^= header == 0 ? 1u : 2u;
    m_dirty = true;
    return true;
}

std::shared_ptr<LobbyHeader> AttendeeList::getLobbyHeader(uint32_t header) const {
    CVN_DCHECK_MAIN_THREAD();
    if (header == 0) return m_lobbyHeader;
    if (header == 1) return m_inMeetingHeader;
    return nullptr;
}

void AttendeeList::setFilter(const Filter& filter) {
    CVN_DCHECK_MAIN_THREAD();
    // Absent fields leave their filter as it is. An empty name or a reaction of 0 switches that
    // filter off.
    if (filter.all) m_showAll = *filter.all;
    if (filter.name) m_nameFilter = *filter.name;
    if (filter.reaction) m_reactionFilter = *filter.reaction;
    m_dirty = true;
}

void AttendeeList::sessionAttributeChanged(const rz::meeting::Attribute& attribute) {
    if (attribute.type() == rz::types::ConferenceAttributeType::ShowAttendees) m_dirty = true;
}

void AttendeeList::sessionRoleChanged(rz::types::CallRole role) {
    m_myRole = role;
    m_dirty = true;
}

void AttendeeList::sessionSubconferenceEnter(int room) {
    m_myRoom = room;
    m_dirty = true;
}

void AttendeeList::sessionSubconferenceLeave() {
    m_myRoom = -1;
    m_dirty = true;
}

void AttendeeList::onConferenceLobbyChanged() {
    const auto lobby = getConferenceLobby();
    if (!lobby) return;
    // Without a difference in these two settings the rows would come out the same, so no rebuild
    // is asked for.
    if (lobby->waitingListHost == m_lobbyHeadersMode && lobby->waitingListParticipant == m_hideLobbyAttendees) return;
    m_lobbyHeadersMode = lobby->waitingListHost;
    m_hideLobbyAttendees = lobby->waitingListParticipant;
    m_dirty = true;
}

bool AttendeeList::matches(const rz::meeting::MeetingAttendeeData& a, int room, bool hideLobby,
                           rz::types::SessionId self) const {
    // One of the two identifiers has to contain the search text.
    if (!m_nameFilter.empty() && !contains(a.getPrimaryIdentifier(), m_nameFilter) &&
        !contains(a.getSecondaryIdentifier(), m_nameFilter))
        return false;
    if (m_reactionFilter != 0 && m_reactionFilter != static_cast<int32_t>(a.reactionEmoji())) return false;
    if (room != -1 && room != a.conferenceRoom()) return false;
    // The local user's own row stays even while waiting in the lobby.
    return !hideLobby || a.getId() == self || !a.isInLobby();
}

void AttendeeList::filterAttendees(const std::vector<rz::meeting::MeetingAttendeeData>& all, int room) {
    for (const auto& a : all)
        if (matches(a, room, m_hideLobbyAttendees, m_mySessionId))
            m_items.push_back(ID{ItemType::Conference, a.getId().value()});
    appendDialOuts();
}

// Only the search text applies to these entries; reaction, room and lobby state are not looked at.
void AttendeeList::appendDialOuts() {
    if (!m_dialOutManager) return;
    for (const auto& entry : m_dialOutManager->getAll()) {
        if (!m_nameFilter.empty() && !contains(entry->name, m_nameFilter) && !contains(entry->email, m_nameFilter))
            continue;
        m_items.push_back(ID{entry->getType() == 1 ? ItemType::PSTNDialOut : ItemType::TeamChatDialOut, entry->id});
    }
}

void AttendeeList::filterLobbyAttendees(const std::vector<rz::meeting::MeetingAttendeeData>& all) {
    std::vector<ID> waiting;
    std::vector<ID> inMeeting;
    waiting.reserve(100);
    inMeeting.reserve(100);
    for (const auto& a : all) {
        // With hideLobby false the session id is never compared, so an empty one will do. A room
        // of -1 lets every room through.
        if (!matches(a, m_myRoom, false, rz::types::SessionId())) continue;
        (a.isInLobby() ? waiting : inMeeting).push_back(ID{ItemType::Conference, a.getId().value()});
    }
    const size_t w = waiting.size();
    // The flag keeps the user's choice while nobody waits, so a folded header comes back folded.
    // The expanded state has to be set before it is read for the rows below.
    m_lobbyHeader->setExpanded(w > 0 && (m_headerFlags & 1u) != 0);
    m_lobbyHeader->setCount(static_cast<unsigned>(w));
    if (w > 0) m_items.push_back(m_lobbyHeader->getId());
    if (m_lobbyHeader->isExpanded()) m_items.insert(m_items.end(), waiting.begin(), waiting.end());
    // With nobody waiting there is no header to unfold, so the rows always show. With 2 waiting, 3
    // in the meeting and both open there are 7 rows; with the waiting part folded 5; with nobody
    // waiting just the 3.
    m_inMeetingHeader->setExpanded(w == 0 || (m_headerFlags & 2u) != 0);
    m_inMeetingHeader->setCount(static_cast<unsigned>(inMeeting.size()));
    if (w > 0) m_items.push_back(m_inMeetingHeader->getId());
    if (m_inMeetingHeader->isExpanded()) m_items.insert(m_items.end(), inMeeting.begin(), inMeeting.end());
    appendDialOuts();
}

void AttendeeList::filterAndSortSpeakers(const std::vector<rz::meeting::MeetingAttendeeData>& speakers, int room) {
    // Points into the caller's vector, which stays unchanged until the rows are written.
    std::vector<const rz::meeting::MeetingAttendeeData*> taken;
    for (const auto& a : speakers) {
        // The first three that match are taken in the given order; the sort below only arranges
        // those three.
        if (taken.size() == kShownSpeakers) break;
        if (!matches(a, room, m_hideLobbyAttendees, m_mySessionId)) continue;
        if (a.getActiveSpeakerState() == rz::ActiveSpeakerState::Idle) continue;
        taken.push_back(&a);
    }
    std::sort(taken.begin(), taken.end(), [](const auto* x, const auto* y) {
        const int rx = speakerRank(x->getSpeakerLevel());
        const int ry = speakerRank(y->getSpeakerLevel());
        // Lower ranks come first, and equal ranks go by primary identifier.
        if (rx != ry) return rx < ry;
        return x->getPrimaryIdentifier() < y->getPrimaryIdentifier();
    });
    for (const auto* a : taken) m_items.push_back(ID{ItemType::Conference, a->getId().value()});
}

bool AttendeeList::update() {
    CVN_DCHECK_MAIN_THREAD();
    // The speaker states age in whole seconds: a second refresh within one scheduler beat finds what the first did,
    // at the cost of a walk over every attendee. A change of who is in always refreshes: the ordered collection
    // read below is the one the last refresh made.
    bool reordered = false;
    const uint64_t now = cvn::mainloop::nowMs();
    // Refreshed at 1000 and not dirty, a call at 1060 skips the model and one at 1100 asks it
    // again.
    if (m_activeSpeakerManager &&
        (m_dirty || !m_speakersRefreshedAt || now - *m_speakersRefreshedAt >= kSpeakersRefreshMs)) {
        reordered = m_activeSpeakerManager->update(true);
        m_speakersRefreshedAt = now;
    }
    // The old rows stay valid, and false tells the caller that there is nothing to redraw.
    if (!reordered && !m_dirty) return false;
    const auto all = m_activeSpeakerManager ? m_activeSpeakerManager->getOrderedCollection()
                                            : std::vector<rz::meeting::MeetingAttendeeData>();
    // Counted before any filter, so it can exceed the number of rows.
    m_totalCount = static_cast<uint32_t>(all.size() + (m_dialOutManager ? m_dialOutManager->getAll().size() : 0));
    // A moderator sees all rooms. For others a negative room also becomes -1, which matches()
    // takes as no restriction.
    const int room = m_myRole == rz::types::CallRole::Moderator ? -1 : (m_myRoom >= 0 ? m_myRoom : -1);
    m_items.clear();
    if (m_showAll && m_lobbyHeadersMode) {
        filterLobbyAttendees(all);
    } else if (m_showAll) {
        filterAttendees(all, room);
    } else if (m_activeSpeakerManager) {
        filterAndSortSpeakers(m_activeSpeakerManager->getPresenceActiveSpeakers(), room);
    }
    m_dirty = false;
    return true;
}

}  // namespace Meeting::Attendee
