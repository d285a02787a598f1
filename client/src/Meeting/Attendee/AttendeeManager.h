#pragma once

#include "Meeting/Attendee/IAttendeeManager.h"

#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <set>

class DialOutAttendeeManager;

namespace Meeting::Attendee {

// A snapshot of one attendee as the session's attendee feature knew it when it was asked.
class ConferenceAttendee {
public:
    ConferenceAttendee(rz::types::SessionId id, uint32_t mediaFlags) : m_id(id), m_mediaFlags(mediaFlags) {}

    rz::types::SessionId getId() const { return m_id; }
    // Bits: 1 audio, 2 screen sharing, 4 video, 8 screen-sharing presenter, 0x10 video presenter.
    uint32_t getMediaFlags() const { return m_mediaFlags; }
    bool isScreenSharingPresenter() const { return (m_mediaFlags & 0x08) != 0; }

private:
    rz::types::SessionId m_id;
    uint32_t m_mediaFlags;
};

// The meeting's attendees as far as the meeting's own tasks need them: the local attendee, how many attendees the
// conference has (followed through the bundled-attendee notifications between start and stop) and the dial-out
// invitees. Main thread only; held by a shared pointer.
class AttendeeManager : public IAttendeeManager, private rz::BundledAttendeeNotificationsNullDelegate {
public:
    AttendeeManager(rz::types::SessionId self, const std::list<rz::types::SessionId>& known);
    AttendeeManager(const AttendeeManager&) = delete;
    AttendeeManager& operator=(const AttendeeManager&) = delete;
    // Stops following first.
    ~AttendeeManager() override;

    void start(bool waitingListHost);
    void stop();

    // The local attendee as the session's attendee feature has it now; null until its record exists, and without
    // a session.
    std::shared_ptr<ConferenceAttendee> getSelf() const;
    rz::types::SessionId getSelfId() const { return m_self; }
    unsigned getAttendeesCount() const { return static_cast<unsigned>(m_attendees.size()); }
    std::shared_ptr<DialOutAttendeeManager> getDialOutManager() const { return m_dialOut; }

    boost::signals2::connection connectAttendeeChanged(
        std::function<void(rz::types::SessionId, ChangedReason)> slot) override;
    boost::signals2::connection connectCountChanged(std::function<void()> slot);

private:
    void onAttendeeJoined(const rz::types::SessionId& id) override;
    void onAttendeeLeft(const rz::types::SessionId& id) override;
    void onAttendeeMediaChanged(const rz::types::SessionId& id, unsigned int media) override;
    void attendeesCountChanged();

    rz::types::SessionId m_self;
    std::set<rz::types::SessionId> m_attendees;
    std::shared_ptr<DialOutAttendeeManager> m_dialOut;
    bool m_started = false;
    boost::signals2::signal<void(rz::types::SessionId, ChangedReason)> m_attendeeChanged;
    boost::signals2::signal<void()> m_countChanged;
};

// The attendee manager of the meeting controller's current conference; null when there is none.
std::shared_ptr<AttendeeManager> getAttendeeManager();

}  // namespace Meeting::Attendee
