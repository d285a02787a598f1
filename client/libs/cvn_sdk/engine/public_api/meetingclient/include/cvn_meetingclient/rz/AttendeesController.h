#pragma once

#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/MeetingControllerBase.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/enable_shared_from_this.hpp>

#include <cstdint>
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

    // The own audio leg that this controller drops when the meeting stops; 0 none.
    void setActiveCallLeg(types::SessionId id) { m_xActiveCallLeg = id; }

    // Commands to the conference. Each sends at most one in-call command and returns at once; the conference's
    // notifications report the new state, and a refusal is only logged. SDK io thread only.
    // A role other than moderator, speaker or listener holds the speakers.
    void holdGroup(bool hold, types::CallRole role);
    // A role other than moderator mutes the speakers.
    void muteGroup(types::MutePolicy policy, types::CallRole role);
    // Nothing for the empty session id.
    void holdSelfAttendee(types::SessionId id, bool hold, bool noVoice);
    // Nothing for the empty session id. A refusal is also told to the attendee delegate (onAttendeeMuteFailed).
    void muteAttendee(types::SessionId id, types::MutePolicy policy);
    // The own line: with noVoice the conference plays no prompt.
    void muteSelf(types::SessionId id, types::MutePolicy policy, bool noVoice);
    // Nothing for the empty session id. The name and the SIP address go out unescaped; bridges before 4.0.189 want
    // the address quoted.
    void setAttendeeCustomName(types::SessionId id, const std::string& name, const std::string& sipAddress,
                               bool withSipAddress);
    // Sent for the empty session id too.
    void setAttendeeEmoji(types::SessionId id, uint32_t reaction);
    void setQAMode(bool on);
    void qaTalkNext();
    void qaClearQueue();
    void qaRequestAttendee(types::SessionId id, bool request);
    void qaTalkAttendee(types::SessionId id, bool allow);
    // An unknown mode is sent without a mode word.
    void setLobbyMode(types::LobbyMode mode);
    // The host's decision on an attendee waiting in the lobby.
    void lobbyAdmitAttendee(types::SessionId id);
    void lobbyRejectAttendee(types::SessionId id);
    // Leaves the meeting: when the own participant is a bundle of several legs, drops only its audio leg (the call
    // ends when the conference reports that leg gone); otherwise stops the call at once.
    void stopMeetingSession();

private:
    boost::shared_ptr<AttendeesManager> store() const;
    boost::shared_ptr<MeetingAttendee> stored(types::SessionId id) const;
    // The audio leg of the own participant's bundle when that bundle has more than one leg; 0 otherwise.
    types::SessionId ownBundleAudioLeg() const;
    // Sends the command; a non-zero answer is logged under the handler's name, with the code when `withCode`.
    void sendCommand(const char* keyword, const std::string& arguments, const char* handler, bool withCode);
    // As sendCommand with the code; a refusal is also told as a failed mute of the session.
    void sendMuteCommand(const char* keyword, const std::string& arguments, const char* handler,
                         types::SessionId session);

    types::SessionId m_xActiveCallLeg;
};

}  // namespace rz
