#pragma once

#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <list>
#include <string>

namespace rz::types {
struct AttendeeQueryParams;
}

namespace rz::meeting {

// The session's attendee feature: reactions, self-hold, custom names, speaker levels and states, queries, the
// store's active speaker and the public attendee objects. Any thread; once the meeting has gone, actions do
// nothing and queries answer 0, idle, false or empty.
class MeetingAttendeeFeature : public MeetingFeature {
public:
    virtual void reactWithEmoji(types::ReactionType reaction) = 0;
    virtual void holdSelfAttendee(bool noVoice) = 0;
    virtual void unholdSelfAttendee(bool noVoice) = 0;
    // Sent with the identifier as the name's address.
    virtual void setAttendeeCustomName(types::SessionId id, const std::string& name, const std::string& identifier) = 0;
    virtual uint32_t getAttendeeSpeakerLevel(types::SessionId id) const = 0;
    virtual ActiveSpeakerState getAttendeeSpeakerState(types::SessionId id) const = 0;
    // On the caller's thread; a bundled participant passes it to all its legs.
    virtual void setAttendeeSpeakerState(types::SessionId id, ActiveSpeakerState state) = 0;
    // The pooled public object of the participant (its bundle when it has one); id 0 is the local attendee.
    virtual boost::shared_ptr<MeetingAttendeePublic> getAttendee(types::SessionId id) const = 0;
    // The pooled public object of the single conference leg.
    virtual boost::shared_ptr<MeetingAttendeePublic> getBridgeAttendee(types::SessionId id) const = 0;
    // The predicate sees a snapshot valid for that one call and returns false to stop; false without a meeting.
    virtual bool queryAttendees(const types::AttendeeQueryParams& params,
                                const boost::function<bool(const MeetingAttendeeReadonly*)>& predicate) = 0;
    virtual void announceActiveSpeaker(bool on, bool includeLocal) = 0;
    virtual types::SessionId getActiveSpeakerAttendee() const = 0;
    virtual std::list<types::SessionId> getActiveSpeakers(int count) const = 0;

    virtual ~MeetingAttendeeFeature() = default;
};

}  // namespace rz::meeting
