#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <functional>
#include <vector>

namespace rz {

class MeetingClient;

namespace types {
// Which attendees a query runs over: a room below -1 selects every room.
struct AttendeeQueryParams {
    int room = -2;
};
}  // namespace types

// The attendee store of one call, in join order. Any thread: the store's own lock guards the list, and no
// predicate or other code is called while it is held.
class AttendeesManager {
public:
    using Predicate = std::function<bool(const boost::shared_ptr<IMeetingAttendeePrivate>&)>;

    // The meeting client is held weakly: it owns the store.
    explicit AttendeesManager(const boost::shared_ptr<MeetingClient>& client);
    AttendeesManager(const AttendeesManager&) = delete;
    AttendeesManager& operator=(const AttendeesManager&) = delete;
    ~AttendeesManager();

    // Replaces a stored attendee of the same session id in its place, or appends.
    void addAttendee(const boost::shared_ptr<MeetingAttendee>& attendee);
    // The removed attendee, null when none was stored.
    boost::shared_ptr<MeetingAttendee> removeAttendee(types::SessionId id);
    void removeAllAttendees();

    // Null when unknown.
    boost::shared_ptr<IMeetingAttendeePrivate> getAttendee(types::SessionId id) const;
    boost::shared_ptr<MeetingAttendee> getAbstractAttendee(types::SessionId id) const;
    // A room below -1 counts (or copies) every attendee, otherwise those of that room.
    int getAttendeesCount(int room) const;
    std::vector<MeetingAttendee> getAttendeesSnapshot(int room) const;
    // The attendees selected by the parameters for which the predicate holds, in join order.
    std::vector<boost::shared_ptr<IMeetingAttendeePrivate>> queryAbstractAttendees(
        const Predicate& predicate, const types::AttendeeQueryParams& params) const;

    // Stores both flags; turning announcements off also forgets the active speakers.
    void announceActiveSpeaker(bool announce, bool levels);
    void setActiveSpeakers(const std::vector<types::SessionId>& speakers);
    types::SessionId getActiveSpeakerAttendee() const;
    // A copy of the whole list for a count of 3 or more, else the first `count` entries.
    std::vector<types::SessionId> getActiveSpeakers(int count) const;

private:
    std::vector<boost::shared_ptr<MeetingAttendee>> copyList() const;

    boost::weak_ptr<MeetingClient> m_pMeetingClient;
    mutable Utils::SharedMutex m_xMutex;
    std::vector<boost::shared_ptr<MeetingAttendee>> m_xAttendees GUARDED_BY(m_xMutex);
    bool m_bAnnounceActiveSpeaker GUARDED_BY(m_xMutex) = false;
    bool m_bAnnounceSpeakerLevels GUARDED_BY(m_xMutex) = false;
    types::SessionId m_xActiveSpeaker GUARDED_BY(m_xMutex);
    std::vector<types::SessionId> m_xActiveSpeakers GUARDED_BY(m_xMutex);
};

}  // namespace rz
