#pragma once

#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/MeetingControllerBase.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/enable_shared_from_this.hpp>

#include <string>

namespace rz {

class AttendeesManager;

// Keeps the call's attendees up to date from the conference's notifications: each entry point updates the stored
// record and calls the attendee delegate's callback of the same name. An update for an attendee the store does not
// hold changes nothing and tells nobody. SDK io thread only.
class AttendeesController : public MeetingControllerBase, public boost::enable_shared_from_this<AttendeesController> {
public:
    explicit AttendeesController(const boost::shared_ptr<MeetingClient>& client);
    ~AttendeesController() override;

    // Stores the record (replacing one of the same id) and tells of the join and of its media; the own attendee
    // is marked local and its media reach the meeting client.
    void onAttendeeJoined(const MeetingAttendee& attendee);
    // `distributed`: the attendee left together with its bundle.
    void onAttendeeLeft(types::SessionId id, bool distributed);
    void onAttendeeAssociate(types::SessionId id, types::AudioKey audioKey);
    void onAttendeeMediaChanged(types::SessionId id, unsigned flags);
    void onAttendeeCustomNameChanged(types::SessionId id, const std::string& name);
    void onAttendeeCallingNumberChanged(types::SessionId id, const std::string& number);
    void updateAttendee(types::SessionId id, const std::string& customName, const std::string& callingNumber);
    void onAttendeeRoleChanged(types::SessionId id, types::CallRole role);
    void onAttendeeTagsChanged(types::SessionId id, types::CallTags tags);
    void onAttendeeEmojiChanged(types::SessionId id, types::ReactionType reaction);
    void onAttendeeMuteStateChanged(types::SessionId id, bool actuallyMuted, types::MutePolicy self,
                                    types::MutePolicy moderator, types::MutePolicy qa);
    void onAttendeeHoldStateChanged(types::SessionId id, bool self, bool moderator, bool actual);
    // Each flag that changed is told on its own.
    void onAttendeeQAStatusChanged(types::SessionId id, bool request, bool talk);
    void onAttendeeSubConferenceEnter(types::SessionId id, int room);
    void onAttendeeSubConferenceLeave(types::SessionId id);
    void onAttendeeLobbyAdmit(types::SessionId id);
    void onAttendeeLobbyReject(types::SessionId id);

    // Leaves the meeting. The store keeps no bundles yet, so the own leg is never one of several: the active call
    // stops at once.
    void stopMeetingSession();

    // The own audio leg that this controller drops when the meeting stops; 0 none.
    void setActiveCallLeg(types::SessionId id) { m_xActiveCallLeg = id; }

private:
    boost::shared_ptr<AttendeesManager> store() const;
    boost::shared_ptr<MeetingAttendee> stored(types::SessionId id) const;

    types::SessionId m_xActiveCallLeg;
};

}  // namespace rz
