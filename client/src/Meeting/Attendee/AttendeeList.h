/*
 * Declares the list model that the attendees view reads by index. The readers return what the last
 * update() built, so a new filter, a toggled header or an event shows only after the next
 * update(). The notification bases are private: events arrive through the registrations made in
 * the constructor, not through calls from the list's users. No member is locked, because
 * everything runs on one thread.
 */
#pragma once

#include "Meeting/Attendee/IAttendeeList.h"

#include "cvn_meetingclient/rz/ActiveSpeakerNotificationsDelegate.h"
#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class DialOutAttendeeManager;

namespace rz::meeting {
class ActiveSpeakerManager;
class MeetingAttendeeData;
}  // namespace rz::meeting
namespace Meeting {
class MeetingEvents;
}

namespace Meeting::Attendee {

class AttendeeManager;

// The rows of the attendees view: the conference's attendees in the speaker order, filtered by search text,
// reaction and the local user's room, under two collapsible lobby headers for a host who manages a waiting list,
// or the three most active speakers. Notifications only mark it dirty; the controller's refresh rebuilds it.
// Main thread only.
class AttendeeList final : public IAttendeeList,
                           private rz::BundledAttendeeNotificationsNullDelegate,
                           private rz::SessionNotificationsNullDelegate,
                           private rz::ScreenSharingNotificationsNullDelegate,
                           private rz::IActiveSpeakerNotificationsDelegate {
public:
    // events: null for the process's adaptors.
    explicit AttendeeList(const std::shared_ptr<AttendeeManager>& manager, MeetingEvents* events = nullptr);
    // Has to run on a complete object that is still registered, since it withdraws the
    // registrations one by one.
    ~AttendeeList() override;
    // The event sources hold this object's address, and a copy would not be registered with them.
    AttendeeList(const AttendeeList&) = delete;
    AttendeeList& operator=(const AttendeeList&) = delete;

    // True when the rows were rebuilt, even if they came out the same.
    bool update() override;
    // Includes attendees and dial-outs that the filters hide, but not the header rows.
    uint32_t getTotalCount() const override { return m_totalCount; }
    uint32_t getItemCount() const override { return static_cast<uint32_t>(m_items.size()); }
    ID getItemAt(uint32_t index) const override;
    bool toggleLobbyHeader(uint32_t header) override;
    std::shared_ptr<LobbyHeader> getLobbyHeader(uint32_t header) const override;
    void setFilter(const Filter& filter) override;

private:
    void onAttendeeJoined(const rz::types::SessionId&) override { m_dirty = true; }
    void onAttendeeLeft(const rz::types::SessionId&) override { m_dirty = true; }
    void onAttendeeMediaChanged(const rz::types::SessionId&, unsigned int) override { m_dirty = true; }
    void onAttendeeRoleChanged(const rz::types::SessionId&, rz::types::CallRole) override { m_dirty = true; }
    void onAttendeeCustomNameChanged(const rz::types::SessionId&, const std::string&, bool) override { m_dirty = true; }
    void onAttendeeLobbyAdmit(const rz::types::SessionId&) override { m_dirty = true; }
    void onAttendeeLobbyReject(const rz::types::SessionId&) override { m_dirty = true; }
    void onAttendeeActiveSpeakerUpdated(const rz::types::SessionId&, unsigned int) override { m_dirty = true; }
    void onAttendeeReactionChanged(const rz::types::SessionId&, rz::types::ReactionType) override {
        // Reactions decide about rows only while a reaction filter is set; otherwise a rebuild
        // would change nothing.
        if (m_reactionFilter != 0) m_dirty = true;
    }
    void sessionAttributeChanged(const rz::meeting::Attribute& attribute) override;
    void sessionRoleChanged(rz::types::CallRole role) override;
    void sessionSubconferenceEnter(int room) override;
    void sessionSubconferenceLeave() override;
    void screenSharingStarted() override { m_dirty = true; }
    void screenSharingStopped() override { m_dirty = true; }
    void activeSpeakerStatusUpdated(const std::vector<rz::types::SessionId>&) override {
        // Who is speaking selects rows only in the speakers layout. A changed order matters to the
        // full list too, so the next handler has no such condition.
        if (!m_showAll) m_dirty = true;
    }
    void activeSpeakerOrderUpdated(const std::map<int, rz::types::SessionId>&) override { m_dirty = true; }
    void onConferenceLobbyChanged();

    // room -1 accepts every room; self is exempt from hideLobby but not from the other filters.
    bool matches(const rz::meeting::MeetingAttendeeData& a, int room, bool hideLobby, rz::types::SessionId self) const;
    // This and the next two append to m_items and rely on update() having cleared it.
    void filterAttendees(const std::vector<rz::meeting::MeetingAttendeeData>& all, int room);
    void filterLobbyAttendees(const std::vector<rz::meeting::MeetingAttendeeData>& all);
    void filterAndSortSpeakers(const std::vector<rz::meeting::MeetingAttendeeData>& speakers, int room);
    // The matching dial-out entries, in the dial-out manager's order.
    void appendDialOuts();

    // Below the scheduler's beat, so that every periodic refresh asks the speaker model again.
    static constexpr uint64_t kSpeakersRefreshMs = 100;

    // Not owned; it is used again in the destructor and so must outlive the list.
    MeetingEvents* m_events;
    // Starts true, so the first update() always builds the rows.
    bool m_dirty = true;
    // Empty until the speaker model has been asked once.
    std::optional<uint64_t> m_speakersRefreshedAt;
    uint32_t m_totalCount = 0;
    std::string m_nameFilter;
    // 0 means no reaction filter.
    int32_t m_reactionFilter = 0;
    // False shows only the speakers, without headers or dial-outs.
    bool m_showAll = true;
    // Takes effect only together with m_showAll.
    bool m_lobbyHeadersMode = false;
    // Not used in the layout with headers, which shows those waiting on purpose.
    bool m_hideLobbyAttendees = false;
    // -1 while the local user is in no room.
    int32_t m_myRoom = -1;
    boost::shared_ptr<rz::meeting::ActiveSpeakerManager> m_activeSpeakerManager;
    std::vector<ID> m_items;
    rz::types::CallRole m_myRole = rz::types::CallRole::None;
    rz::types::SessionId m_mySessionId;
    // Bit 0: waiting list open, bit 1: in-meeting part open. 3 starts with both open.
    uint32_t m_headerFlags = 3;
    // The two header objects live as long as the list; a rebuild only updates their count and
    // expanded state, so a pointer from getLobbyHeader stays current.
    std::shared_ptr<LobbyHeader> m_lobbyHeader;
    std::shared_ptr<LobbyHeader> m_inMeetingHeader;
    boost::signals2::scoped_connection m_lobbyConnection;
    std::shared_ptr<DialOutAttendeeManager> m_dialOutManager;
    // Declared after the manager it listens to, so it is destroyed first and disconnects before
    // the list lets go of the manager.
    boost::signals2::scoped_connection m_dialOutsConnection;
};

}  // namespace Meeting::Attendee
