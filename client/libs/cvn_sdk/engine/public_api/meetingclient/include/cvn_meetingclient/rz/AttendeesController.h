#pragma once

#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/MeetingControllerBase.h"
#include "cvn_meetingclient/rz/RTConstants.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/enable_shared_from_this.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace rz {

class AttendeesManager;
class AttendeeNotifications;
class IAttendeeNotificationsDelegate;

// The one place that turns attendee requests into in-call commands and the conference's attendee notifications
// into store changes and callbacks. Commands are fire-and-forget: a refusal comes back as a code, reported to the
// attendee delegate for the per-leg commands and otherwise only logged; success shows in later notifications.
// Each notification updates the leg's record, then the attendee delegate hears of it, then the store re-raises it
// for the participant view, then the meeting client's hook runs for the own leg. SDK io thread only.
class AttendeesController : public MeetingControllerBase, public boost::enable_shared_from_this<AttendeesController> {
public:
    explicit AttendeesController(const boost::shared_ptr<MeetingClient>& client);
    ~AttendeesController() override;

    // --- notifications ---
    void onAttendeeJoined(MeetingAttendee& attendee);
    // `distributed`: the drop reason was "Distributed conference ended".
    void onAttendeeLeft(types::SessionId id, bool distributed);
    void onAttendeeAssociate(types::SessionId id, types::AudioKey audioKey);
    void onAttendeeMediaChanged(types::SessionId id, uint32_t flags);
    void onAttendeeCustomNameChanged(types::SessionId id, const std::string& name);
    void onAttendeeCallingNumberChanged(types::SessionId id, const std::string& number);
    void updateAttendee(const types::SessionId& id, const std::string& name, const std::string& callingNumber);
    void onAttendeeRoleChanged(types::SessionId id, types::CallRole role);
    void onAttendeeTagsChanged(types::SessionId id, types::CallTags tags);
    void onAttendeeMuteStateChanged(types::SessionId id, bool muted, types::MutePolicy self,
                                    types::MutePolicy moderator, types::MutePolicy qa);
    void onAttendeeHoldStateChanged(types::SessionId id, bool self, bool moderator, bool held);
    void onAttendeeQAStatusChanged(types::SessionId id, bool request, bool talk);
    void onAttendeeSubConferenceEnter(types::SessionId id, int room);
    void onAttendeeSubConferenceLeave(types::SessionId id);
    void onAttendeeLobbyAdmit(types::SessionId id);
    void onAttendeeLobbyReject(types::SessionId id);
    void onAttendeeEmojiChanged(types::SessionId id, types::ReactionType reaction);

    // --- commands (session id 0 is refused silently where noted) ---
    void dropAttendee(types::SessionId id);                            // refused for 0
    void muteAttendee(types::SessionId id, types::MutePolicy policy);  // refused for 0
    // With noVoice the conference plays no prompt. Refused for 0.
    void muteSelf(types::SessionId id, types::MutePolicy policy, bool noVoice);
    void holdAttendee(types::SessionId id, bool hold);                    // refused for 0
    void holdSelfAttendee(types::SessionId id, bool hold, bool noVoice);  // refused for 0
    // A role other than moderator, speaker or listener holds the speakers.
    void holdGroup(bool hold, types::CallRole role);
    // A role other than moderator mutes the speakers.
    void muteGroup(types::MutePolicy policy, types::CallRole role);
    // Refused for 0. Line breaks are taken out of the name and the identifier: a line ends at either.
    void setAttendeeCustomName(types::SessionId id, const std::string& name, const std::string& identifier,
                               bool includeIdentifier);
    void setAttendeeCustomName(types::SessionId id, const std::string& name);
    // Refused for 0 and before bridge version 4.0.189. Line breaks are taken out of the number.
    void setAttendeeCallingNumber(types::SessionId id, const std::string& number);
    void setQAMode(bool on);
    // An unknown mode goes out without a mode word.
    void setLobbyMode(types::LobbyMode mode);
    void qaTalkNext();
    void qaClearQueue();
    void qaRequestAttendee(types::SessionId id, bool request);
    void qaTalkAttendee(types::SessionId id, bool allow);
    void setAttendeeEmoji(types::SessionId id, uint32_t reaction);
    // Only moderator, speaker, co-host and panelist are asked for; any other role is logged and dropped.
    void setAttendeeRole(types::SessionId id, types::CallRole role);
    void enterSubconferenceAttendee(types::SessionId id, int room);
    void leaveSubconferenceAttendee(types::SessionId id);
    void lobbyAdmitAttendee(types::SessionId id);
    void lobbyRejectAttendee(types::SessionId id);
    // Leaves the meeting: when the own participant is a bundle of several legs, drops its audio leg and stops the
    // call once the conference reports that leg gone; otherwise stops the call at once.
    void stopMeetingSession();

    // The result handlers, called once per command by the in-call protocol.
    void onDropAttendeeResult(uint32_t requestId, types::RTResponseCodes code, const std::string& description);
    void onMuteAttendeeResult(uint32_t requestId, types::RTResponseCodes code, const std::string& description);
    void onMuteSelfResult(uint32_t requestId, types::RTResponseCodes code, const std::string& description);
    void onHoldAttendeeResult(uint32_t requestId, types::RTResponseCodes code, const std::string& description);
    void onSetAttendeeCustomNameResult(uint32_t requestId, types::RTResponseCodes code, const std::string& description);
    void onSetAttendeeCallingNumber(uint32_t requestId, types::RTResponseCodes code, const std::string& description);

private:
    using Handler = void (AttendeesController::*)(uint32_t, types::RTResponseCodes, const std::string&);

    boost::shared_ptr<AttendeesManager> store() const;
    IAttendeeNotificationsDelegate& legs() const;
    bool isOwn(types::SessionId id) const;
    // Step R: the identifiers from a fresh decorator.
    static void refreshIdentifiers(MeetingAttendee& record);
    // Sends the command with the member handler bound to this controller; keeps `session` for the report.
    void send(const char* keyword, const std::string& arguments, Handler handler, types::SessionId session);
    // Sends a command whose refusal is only logged, under the handler's name.
    void sendLogged(const char* keyword, const std::string& arguments, const char* handler);
    // The per-leg result: logs with `logName` (none when null) and reports through `report`.
    void finishPending(uint32_t requestId, types::RTResponseCodes code, const std::string& description,
                       const char* logName,
                       void (AttendeeNotifications::*report)(const types::SessionId&, unsigned int));

    std::map<uint32_t, types::SessionId> m_pendingRequests;
    types::SessionId m_pendingOwnDrop;
};

}  // namespace rz
