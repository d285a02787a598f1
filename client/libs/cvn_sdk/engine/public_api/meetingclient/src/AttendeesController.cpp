/*
 * Applies conference notifications to the stored attendee records and turns requests about
 * attendees into text commands. A typical notification looks up the leg, updates its record, then
 * tells the per-leg delegate, the store and, for the client's own leg, the meeting client.
 * Commands leave in two ways: send remembers the session under the request id so that
 * finishPending can name it in a failure report, while sendLogged only logs a failure. The halves
 * meet when a meeting ends: stopMeetingSession may drop a leg by command and leave it to
 * onAttendeeLeft to stop the call.
 */
#include "cvn_meetingclient/rz/AttendeesController.h"

#include "MeetingClient.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/AttendeeDecorator.h"
#include "cvn_meetingclient/rz/AttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/BridgeDetails.h"
#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/RTConstants.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"

#include <algorithm>
#include <string>

namespace rz {

namespace {

// Bridges from this version on take calling numbers and the plain identifier form.
constexpr const char kCallingNumberVersion[] = "4.0.189";

const char* flagWord(bool on) { return on ? RT_TRUE : RT_FALSE; }

// A policy other than Strict or Relaxed gives RT_FALSE, the same word flagWord uses for off, so a
// mute command with such a policy carries that word in place of a policy name.
const char* policyWord(types::MutePolicy policy) {
    switch (policy) {
        case types::MutePolicy::Strict:
            return "Strict";
        case types::MutePolicy::Relaxed:
            return "Relaxed";
        default:
            return RT_FALSE;
    }
}

std::string idText(types::SessionId session) { return std::to_string(session.value()); }

// A line ends at CR or LF, so either inside a text would start a second command.
std::string oneLine(std::string text) {
    // The breaks are removed without a space in their place, so "a", CR, LF, "b" becomes "ab".
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    return text;
}

}  // namespace

AttendeesController::AttendeesController(const boost::shared_ptr<MeetingClient>& client)
    : MeetingControllerBase(client) {}

AttendeesController::~AttendeesController() {
    LOGF(Log::EVT, "AttendeesController::~AttendeesController - %p", static_cast<const void*>(this));
}

// Fetched from the client on each call and not kept in a member. Without a client the result is
// empty, which is why the callers test it before use.
boost::shared_ptr<AttendeesManager> AttendeesController::store() const {
    return meetingClient ? meetingClient->getAttendeesManager() : boost::shared_ptr<AttendeesManager>();
}

IAttendeeNotificationsDelegate& AttendeesController::legs() const {
    // The meeting client refuses a call without delegates; a client read without a call may have none.
    static AttendeeNotificationsNullDelegate none;
    IAttendeeNotificationsDelegate* d = meetingClient ? meetingClient->getAttendeeNotificationsDelegate() : nullptr;
    return d ? *d : none;
}

// False without a client, so code behind this test may use meetingClient without checking it
// again.
bool AttendeesController::isOwn(types::SessionId id) const {
    return meetingClient && id == meetingClient->getClientId();
}

// Writes both identifiers back into the record the decorator was built on. It has to run after a
// new name or number is set, or the identifiers would be worked out from the old values.
void AttendeesController::refreshIdentifiers(MeetingAttendee& record) {
    const AttendeeDecorator decorator(record);
    record.setPrimaryIdentifier(decorator.getPrimaryIdentifier());
    record.setSecondaryIdentifier(decorator.getSecondaryIdentifier());
}

// --- notifications ----------------------------------------------------------------------------------------

void AttendeesController::onAttendeeJoined(MeetingAttendee& record) {
    // Must come before addAttendee: the store keeps a copy of the record, so identifiers set on
    // this one afterwards would not reach it.
    refreshIdentifiers(record);
    const auto attendees = store();
    // The store comes first, so a delegate told of the join below can already look the leg up by
    // its id.
    if (attendees) attendees->addAttendee(record);
    const types::SessionId id = record.getId();
    if (auto* d = meetingClient->getAttendeeNotificationsDelegate()) d->onAttendeeJoined(id);
    // The own leg may join with media already running. The client is handed 0 as the previous
    // flags, so joining with flags 3 looks to it like a change from 0 to 3.
    if (isOwn(id) && record.getMediaFlags() != 0) meetingClient->onClientMediaFlagsChanged(0);
    meetingClient->onAttendeeJoined(id);
}

// The per-leg delegate hears of the departure only if the store held the leg, while the meeting
// client is told in either case.
void AttendeesController::onAttendeeLeft(types::SessionId id, bool distributed) {
    const auto attendees = store();
    const bool held = attendees && attendees->removeAttendee(id, distributed);
    if (held) legs().onAttendeeLeft(id);
    meetingClient->onAttendeeLeft(id);
    // This is the second step of stopMeetingSession: the leg it dropped is now gone, so the call
    // can end. A departure marked as distributed does not count and leaves the mark in place for a
    // later one.
    if (!m_pendingOwnDrop.is_empty() && id == m_pendingOwnDrop && !distributed) {
        // Cleared before the call is stopped, so that a further departure reported while stopping
        // finds nothing pending and does not stop the call twice.
        m_pendingOwnDrop = types::SessionId();
        meetingClient->stopActiveCall();
    }
}

// Here the store goes first and changes the record itself, so the bundles are already regrouped
// when the per-leg delegate is told of the new key.
void AttendeesController::onAttendeeAssociate(types::SessionId id, types::AudioKey audioKey) {
    if (const auto attendees = store()) attendees->onAttendeeAssociate(id, audioKey);
    legs().onAttendeeAssociate(id, audioKey);
}

// Setting the flags returns the old ones, which serve twice: to drop a notification that changes
// nothing, and to tell the client what its own leg had before. With flags going from 1 to 3, the
// delegate gets 3 and the client gets 1.
void AttendeesController::onAttendeeMediaChanged(types::SessionId id, uint32_t flags) {
    const auto attendees = store();
    const auto record = attendees ? attendees->getAttendee(id) : nullptr;
    if (!record) return;
    const uint32_t previous = record->setMediaFlags(flags);
    if (previous == flags) return;
    legs().onAttendeeMediaChanged(id, flags);
    // The record must hold the new flags by now, because for a known leg the store reads them from
    // the record or its bundle and not from this argument.
    attendees->onAttendeeMediaChanged(id, flags);
    if (isOwn(id)) meetingClient->onClientMediaFlagsChanged(previous);
}

// The name is read back from the record after setName, and not taken from the argument, so the
// listeners are told what the record really holds.
void AttendeesController::onAttendeeCustomNameChanged(types::SessionId id, const std::string& name) {
    const auto attendees = store();
    const auto record = attendees ? attendees->getAttendee(id) : nullptr;
    if (!record) return;
    const bool wasCustomised = record->hasCustomizedName();
    const std::string previous = record->setName(name);
    refreshIdentifiers(*record);
    // Both the name and the customised state are compared: the same text still counts as a change
    // if it went from customised to not, or back.
    if (record->hasCustomizedName() == wasCustomised && record->getName() == previous) return;
    const std::string now = record->getName();
    // The flag handed on is the inverse of the record's customised state, and the own-client call
    // below inverts the earlier state in the same way.
    const bool quoted = !record->hasCustomizedName();
    legs().onAttendeeCustomNameChanged(id, now, quoted);
    attendees->onAttendeeCustomNameChanged(id, now, quoted);
    if (isOwn(id)) meetingClient->onClientCustomNameChanged(previous, !wasCustomised);
}

// There is no comparison with the old number, so a repeated number for a known leg is reported
// again.
void AttendeesController::onAttendeeCallingNumberChanged(types::SessionId id, const std::string& number) {
    const auto attendees = store();
    const auto record = attendees ? attendees->getAttendee(id) : nullptr;
    if (!record) return;
    record->setPhoneNumber(number);
    refreshIdentifiers(*record);
    legs().onAttendeeCallingNumberChanged(id, number);
    attendees->onAttendeeCallingNumberChanged(id, number);
}

// Takes a name and a number together and reports only what differs from the record. Both are
// stored and the identifiers refreshed before the first report, so a listener told of the name
// already finds the new number in the record.
void AttendeesController::updateAttendee(const types::SessionId& id, const std::string& name,
                                         const std::string& callingNumber) {
    const auto attendees = store();
    const auto record = attendees ? attendees->getAttendee(id) : nullptr;
    // The local attendee's record is left untouched here, as is a leg the store does not know.
    if (!record || record->isLocalAttendee()) return;
    const bool nameChanged = record->getName() != name;
    if (nameChanged) record->setName(name);
    const bool numberChanged = record->getPhoneNumber() != callingNumber;
    if (numberChanged) record->setPhoneNumber(callingNumber);
    refreshIdentifiers(*record);
    auto* d = &legs();
    if (nameChanged) {
        // Read back after setName for the same reason as in onAttendeeCustomNameChanged: the
        // record decides which name results.
        const std::string now = record->getName();
        const bool quoted = !record->hasCustomizedName();
        d->onAttendeeCustomNameChanged(id, now, quoted);
        attendees->onAttendeeCustomNameChanged(id, now, quoted);
    }
    if (numberChanged) {
        d->onAttendeeCallingNumberChanged(id, callingNumber);
        attendees->onAttendeeCallingNumberChanged(id, callingNumber);
    }
}

// The record is written only on a real change, but the listeners are told even if the role is the
// same. The client may therefore get a previous role equal to the current one.
void AttendeesController::onAttendeeRoleChanged(types::SessionId id, types::CallRole role) {
    const auto attendees = store();
    const auto record = attendees ? attendees->getAttendee(id) : nullptr;
    if (!record) return;
    // Saved before the role is overwritten, since the own client is told what it was.
    const types::CallRole previous = record->getRole();
    if (previous != role) record->setRole(role);
    legs().onAttendeeRoleChanged(id, role);
    attendees->onAttendeeRoleChanged(id, role);
    if (isOwn(id)) meetingClient->onClientRoleChanged(previous);
}

// Works like the role change: an equal value skips the write but not the two reports.
void AttendeesController::onAttendeeTagsChanged(types::SessionId id, types::CallTags tags) {
    const auto attendees = store();
    const auto record = attendees ? attendees->getAttendee(id) : nullptr;
    if (!record) return;
    if (record->getTags() != tags) record->setTags(tags);
    legs().onAttendeeTagsChanged(id, tags);
    attendees->onAttendeeTagsChanged(id, tags);
}

void AttendeesController::onAttendeeMuteStateChanged(types::SessionId id, bool muted, types::MutePolicy self,
                                                     types::MutePolicy moderator, types::MutePolicy qa) {
    const auto attendees = store();
    const auto record = attendees ? attendees->getAttendee(id) : nullptr;
    if (!record) return;
    // All four values go into the record before the store is told. For a leg behind another one in
    // a bundle, the store reads the mute state from the bundle and ignores the arguments.
    record->mute(muted);
    record->setSelfMute(self);
    record->setModerMute(moderator);
    record->setQAMute(qa);
    // A telephone leg's new state is carried over to the computer leg it is bundled with.
    if (record->getOrigin() == types::CallOrigin::Other) {
        // The abstract attendee is the bundle if the leg has one, otherwise the leg itself, so a
        // differing id means that another leg leads. Say telephone leg 8 is muted behind leg 5 and
        // the bundle still counts as unmuted: a MUTE-SELF command for 5 goes out with the policy
        // of 8.
        const auto abstract = attendees->getAbstractAttendee(id);
        if (abstract && abstract->getId() != id && abstract->isMuted() != record->isMuted())
            muteSelf(abstract->getId(), self, false);
    }
    legs().onAttendeeMuteStateChanged(id, self, moderator, qa, muted);
    attendees->onAttendeeMuteStateChanged(id, self, moderator, qa, muted);
}

// The record is updated before the store is told, because the store asks the bundle for its own
// hold state when another leg leads it.
void AttendeesController::onAttendeeHoldStateChanged(types::SessionId id, bool self, bool moderator, bool held) {
    const auto attendees = store();
    const auto record = attendees ? attendees->getAttendee(id) : nullptr;
    if (!record) return;
    record->setHold(held);
    record->setSelfHold(self);
    record->setModeratorHold(moderator);
    legs().onAttendeeHoldStateChanged(id, self, moderator, held);
    attendees->onAttendeeHoldStateChanged(id, self, moderator, held);
}

// One message carries two independent flags, and each is compared and reported by itself. If
// request goes from true to false while talk goes from false to true, two changes are reported,
// the request first. An unchanged flag is not reported.
void AttendeesController::onAttendeeQAStatusChanged(types::SessionId id, bool request, bool talk) {
    const auto attendees = store();
    const auto record = attendees ? attendees->getAttendee(id) : nullptr;
    if (!record) return;
    auto* d = &legs();
    if (request != record->hasQARequest()) {
        record->setQARequest(request);
        d->onAttendeeQARequestChanged(id, request);
        attendees->onAttendeeQARequestChanged(id, request);
    }
    if (talk != record->hasQATalk()) {
        record->setQATalk(talk);
        d->onAttendeeQATalkChanged(id, talk);
        attendees->onAttendeeQATalkChanged(id, talk);
    }
}

// The room is stored on the record, where the store's count, snapshot and query look when they
// filter by room.
void AttendeesController::onAttendeeSubConferenceEnter(types::SessionId id, int room) {
    const auto attendees = store();
    const auto record = attendees ? attendees->getAttendee(id) : nullptr;
    if (!record) return;
    record->setConferenceRoom(room);
    legs().onAttendeeSubConferenceEnter(id, room);
    attendees->onAttendeeSubConferenceEnter(id, room);
}

void AttendeesController::onAttendeeSubConferenceLeave(types::SessionId id) {
    const auto attendees = store();
    const auto record = attendees ? attendees->getAttendee(id) : nullptr;
    if (!record) return;
    // Read before the reset to -1, because the report has to name the room that was left. A leg in
    // room 2 ends with -1 in its record while the listeners get 2.
    const int previous = record->conferenceRoom();
    record->setConferenceRoom(-1);
    legs().onAttendeeSubConferenceLeave(id, previous);
    attendees->onAttendeeSubConferenceLeave(id, previous);
}

// Admission only clears the lobby flag on the record. The leg stays in the store, and its id does
// not change.
void AttendeesController::onAttendeeLobbyAdmit(types::SessionId id) {
    const auto attendees = store();
    const auto record = attendees ? attendees->getAttendee(id) : nullptr;
    if (!record) return;
    record->setInLobby(false);
    legs().onAttendeeLobbyAdmit(id);
    attendees->onAttendeeLobbyAdmit(id);
}

// The record changes exactly as on admission, and only the report differs. A rejected leg stays in
// the store until onAttendeeLeft removes it.
void AttendeesController::onAttendeeLobbyReject(types::SessionId id) {
    const auto attendees = store();
    const auto record = attendees ? attendees->getAttendee(id) : nullptr;
    if (!record) return;
    record->setInLobby(false);
    legs().onAttendeeLobbyReject(id);
    attendees->onAttendeeLobbyReject(id);
}

// The bundled delegate is called directly and not through the store, so it gets the leg's own id
// even if another leg leads the bundle.
void AttendeesController::onAttendeeEmojiChanged(types::SessionId id, types::ReactionType reaction) {
    const auto attendees = store();
    const auto record = attendees ? attendees->getAttendee(id) : nullptr;
    if (!record) return;
    record->setReactionEmoji(reaction);
    legs().onAttendeeReactionChanged(id, reaction);
    // A record was found, so meetingClient is set here: store() returns nothing without it.
    if (auto* bundled = meetingClient->getBundledAttendeeNotificationsDelegate())
        bundled->onAttendeeReactionChanged(id, reaction);
}

// --- commands ----------------------------------------------------------------------------------------------

void AttendeesController::send(const char* keyword, const std::string& arguments, Handler handler,
                               types::SessionId session) {
    // Without a client or an RT controller the command is dropped quietly: nothing is remembered
    // and no failure is reported.
    const auto rt = meetingClient ? meetingClient->getRTNotificationsController() : nullptr;
    if (!rt) return;
    // The callback holds a shared pointer to this controller, which keeps it alive until the reply
    // has been handled. The handler is a member function pointer, so each command picks its own
    // result method.
    const uint32_t requestId = rt->sendRTCommand(
        keyword, arguments,
        [self = shared_from_this(), handler](uint32_t id, types::RTResponseCodes code, const std::string& text) {
            ((*self).*handler)(id, code, text);
        });
    // The id is known only once the command has been handed over. The reply carries the same id,
    // which leads finishPending back to this session.
    m_pendingRequests[requestId] = session;
}

// For commands whose outcome concerns no pending request: nothing is stored in m_pendingRequests
// and the delegate hears of no failure.
void AttendeesController::sendLogged(const char* keyword, const std::string& arguments, const char* handler) {
    const auto rt = meetingClient ? meetingClient->getRTNotificationsController() : nullptr;
    if (!rt) return;
    // The callback keeps the handler text as a bare pointer, so it must outlive the reply. The
    // callers pass string literals, which do; the buffer of a temporary string would not.
    rt->sendRTCommand(
        keyword, arguments,
        [self = shared_from_this(), handler](uint32_t, types::RTResponseCodes code, const std::string& description) {
            if (code == types::RT_RESPONSE_OK) return;
            LOGF(Log::WRN, "AttendeesController::%s - request failed with description: %s", handler,
                 description.c_str());
        });
}

// Common end of the requests made through send. Success only removes the entry. Failure is logged
// if a log name is given, then passed to the delegate through the member function in report, along
// with the session the request was about.
void AttendeesController::finishPending(uint32_t requestId, types::RTResponseCodes code, const std::string& description,
                                        const char* logName,
                                        void (AttendeeNotifications::*report)(const types::SessionId&, unsigned int)) {
    auto it = m_pendingRequests.find(requestId);
    if (code == types::RT_RESPONSE_OK) {
        if (it != m_pendingRequests.end()) m_pendingRequests.erase(it);
        return;
    }
    if (logName)
        LOGF(Log::WRN, "AttendeesController::%s - request failed with result=%u and description: %s", logName,
             static_cast<unsigned>(code), description.c_str());
    // Without an entry there is no session to name, so the failure goes no further than the log.
    if (it == m_pendingRequests.end()) return;
    const types::SessionId session = it->second;
    // The session is copied out first because erasing ends the iterator's life. The entry is gone
    // before the delegate runs, so a delegate that sends a new command from its callback does not
    // disturb this one.
    m_pendingRequests.erase(it);
    if (!meetingClient) return;
    if (auto* d = meetingClient->getAttendeeNotificationsDelegate()) (d->*report)(session, static_cast<unsigned>(code));
}

void AttendeesController::onDropAttendeeResult(uint32_t requestId, types::RTResponseCodes code,
                                               const std::string& description) {
    // No log name is passed, so a failed drop is reported to the delegate without a log line from
    // here.
    finishPending(requestId, code, description, nullptr, &AttendeeNotifications::onAttendeeDropFailed);
}

void AttendeesController::onMuteAttendeeResult(uint32_t requestId, types::RTResponseCodes code,
                                               const std::string& description) {
    finishPending(requestId, code, description, "onMuteAttendeeResult", &AttendeeNotifications::onAttendeeMuteFailed);
}

void AttendeesController::onMuteSelfResult(uint32_t requestId, types::RTResponseCodes code,
                                           const std::string& description) {
    // Reports through the same delegate method as muteAttendee; only the log name tells the two
    // apart.
    finishPending(requestId, code, description, "onMuteSelfResult", &AttendeeNotifications::onAttendeeMuteFailed);
}

// Serves both HOLD and HOLD-SELF, so neither the log nor the delegate shows which of them failed.
void AttendeesController::onHoldAttendeeResult(uint32_t requestId, types::RTResponseCodes code,
                                               const std::string& description) {
    finishPending(requestId, code, description, "onHoldAttendeeResult", &AttendeeNotifications::onAttendeeHoldFailed);
}

void AttendeesController::onSetAttendeeCustomNameResult(uint32_t requestId, types::RTResponseCodes code,
                                                        const std::string& description) {
    finishPending(requestId, code, description, "onSetAttendeeCustomNameResult",
                  &AttendeeNotifications::onAttendeeSetCustomNameFailed);
}

void AttendeesController::onSetAttendeeCallingNumber(uint32_t requestId, types::RTResponseCodes code,
                                                     const std::string& description) {
    // The name in the log is shorter than that of this method, which matters when searching logs
    // for it.
    finishPending(requestId, code, description, "onSetCallingNumber",
                  &AttendeeNotifications::onAttendeeSetCallingNumberFailed);
}

void AttendeesController::dropAttendee(types::SessionId session) {
    if (session.is_empty()) return;
    send("DROP", idText(session), &AttendeesController::onDropAttendeeResult, session);
}

// The policy word comes before the id: Strict for session 7 gives "MUTE Strict 7".
void AttendeesController::muteAttendee(types::SessionId session, types::MutePolicy policy) {
    if (session.is_empty()) return;
    send("MUTE", std::string(policyWord(policy)) + " " + idText(session), &AttendeesController::onMuteAttendeeResult,
         session);
}

// The optional word is added last, so Relaxed for session 7 without voice has the arguments
// "Relaxed 7 novoice". onAttendeeMuteStateChanged also uses this method, to carry a telephone
// leg's state over.
void AttendeesController::muteSelf(types::SessionId session, types::MutePolicy policy, bool noVoice) {
    if (session.is_empty()) return;
    std::string arguments = std::string(policyWord(policy)) + " " + idText(session);
    if (noVoice) arguments += " novoice";
    send("MUTE-SELF", arguments, &AttendeesController::onMuteSelfResult, session);
}

void AttendeesController::holdAttendee(types::SessionId session, bool hold) {
    if (session.is_empty()) return;
    send("HOLD", std::string(flagWord(hold)) + " " + idText(session), &AttendeesController::onHoldAttendeeResult,
         session);
}

void AttendeesController::holdSelfAttendee(types::SessionId session, bool hold, bool noVoice) {
    if (session.is_empty()) return;
    std::string arguments = std::string(flagWord(hold)) + " " + idText(session);
    if (noVoice) arguments += " novoice";
    send("HOLD-SELF", arguments, &AttendeesController::onHoldAttendeeResult, session);
}

// Moderator and Listener have words of their own, and any other role is sent as Speaker.
void AttendeesController::holdGroup(bool hold, types::CallRole role) {
    const char* word = role == types::CallRole::Moderator  ? "Moderator"
                       : role == types::CallRole::Listener ? "Listener"
                                                           : "Speaker";
    sendLogged("HOLD-GROUP", std::string(flagWord(hold)) + " " + word, "onHoldGroupResult");
}

// Only Moderator is told apart here. Listener, which holdGroup names separately, goes out as
// Speaker.
void AttendeesController::muteGroup(types::MutePolicy policy, types::CallRole role) {
    const char* word = role == types::CallRole::Moderator ? "Moderator" : "Speaker";
    sendLogged("MUTE-GROUP", std::string(policyWord(policy)) + " " + word, "onMuteGroupResult");
}

// Builds the name block in single quotes with the name in double quotes inside. For session 7 and
// the name Guest the arguments are 7 '"Guest"'. With the identifier x a newer bridge gets 7
// '"Guest" <sip: x>' and an older one 7 '"Guest" <sip: "x">'.
void AttendeesController::setAttendeeCustomName(types::SessionId session, const std::string& name,
                                                const std::string& identifier, bool includeIdentifier) {
    if (session.is_empty()) return;
    std::string block = "'\"" + oneLine(name) + "\"";
    if (includeIdentifier) {
        const auto rt = meetingClient ? meetingClient->getRTNotificationsController() : nullptr;
        const auto bridge = rt ? rt->getBridgeDetails() : nullptr;
        // If the bridge details are not known, the bridge is treated as an older one and gets the
        // quoted form.
        const bool older = !bridge || bridge->isVersionBelow(kCallingNumberVersion);
        const std::string address = oneLine(identifier);
        block += older ? " <sip: \"" + address + "\">" : " <sip: " + address + ">";
    }
    block += "'";
    send("SET-CUSTOMNAME", idText(session) + " " + block, &AttendeesController::onSetAttendeeCustomNameResult, session);
}

// Leaves the identifier out, so the bridge version plays no part in the command.
void AttendeesController::setAttendeeCustomName(types::SessionId session, const std::string& name) {
    setAttendeeCustomName(session, name, std::string(), false);
}

void AttendeesController::setAttendeeCallingNumber(types::SessionId session, const std::string& number) {
    if (session.is_empty()) return;
    const auto rt = meetingClient ? meetingClient->getRTNotificationsController() : nullptr;
    const auto bridge = rt ? rt->getBridgeDetails() : nullptr;
    // A bridge that is older or not yet known gets no command at all, and the caller is not told.
    // The custom name differs here: for such a bridge it only changes its form.
    if (!bridge || bridge->isVersionBelow(kCallingNumberVersion)) return;
    send("SET-CALLINGNUMBER", idText(session) + " \"" + oneLine(number) + "\"",
         &AttendeesController::onSetAttendeeCallingNumber, session);
}

// The last argument is just the label for the log line on failure; it does not select a method to
// call, as the handler in send does.
void AttendeesController::setQAMode(bool on) { sendLogged("QA-MODE", flagWord(on), "onSetQAModeResult"); }

// The mode words come from the RT constants, unlike the role and policy words, which are spelled
// out in this code.
void AttendeesController::setLobbyMode(types::LobbyMode mode) {
    const char* word = "";
    switch (mode) {
        case types::LobbyMode::Off:
            word = RT_LOBBY_MODE_OFF;
            break;
        case types::LobbyMode::Wait:
            word = RT_LOBBY_MODE_WAIT;
            break;
        case types::LobbyMode::Reject:
            word = RT_LOBBY_MODE_REJECT;
            break;
        case types::LobbyMode::Team:
            word = RT_LOBBY_MODE_TEAM;
            break;
        default:
            break;
    }
    sendLogged("LOBBY-MODE", word, "onSetLobbyModeResult");
}

void AttendeesController::qaTalkNext() { sendLogged("QA-TALK-NEXT", "", "onQATalkNextResult"); }

void AttendeesController::qaClearQueue() { sendLogged("QA-CLEAR-QUEUE", "", "onQAClearQueueResult"); }

// The id comes first and the flag second, the reverse of HOLD, where the flag leads.
void AttendeesController::qaRequestAttendee(types::SessionId session, bool request) {
    sendLogged("QA-REQUEST", idText(session) + " " + flagWord(request), "onQARequestAttendeeResult");
}

void AttendeesController::qaTalkAttendee(types::SessionId session, bool allow) {
    sendLogged("QA-TALK", idText(session) + " " + flagWord(allow), "onQATalkAttendeeResult");
}

// The reaction travels as a decimal number: reaction 3 for session 7 gives "7 3".
void AttendeesController::setAttendeeEmoji(types::SessionId session, uint32_t reaction) {
    sendLogged("SET-TELEMOJI", idText(session) + " " + std::to_string(reaction), "onAttendeeSetEmojiResult");
}

// Only the four roles listed can be assigned. Others, Listener among them, are logged and nothing
// is sent, so word is set whenever the command is reached.
void AttendeesController::setAttendeeRole(types::SessionId session, types::CallRole role) {
    const char* word = nullptr;
    switch (role) {
        case types::CallRole::Moderator:
            word = "Moderator";
            break;
        case types::CallRole::Speaker:
            word = "Speaker";
            break;
        case types::CallRole::CoHost:
            word = "CoHost";
            break;
        case types::CallRole::Panelist:
            word = "Panelist";
            break;
        default:
            LOGF(Log::WRN, "Invalid CallRole specified, setAttendeeRole request ignored");
            return;
    }
    sendLogged("SET-ROLE", idText(session) + " " + word, "onSetAttendeeRoleResult");
}

// Entering and leaving share one command and differ in the word after the id: "7 Attach 2" against
// "7 Detach". Their failures are logged under the same label as SET-ROLE, so that label alone does
// not tell which command failed.
void AttendeesController::enterSubconferenceAttendee(types::SessionId session, int room) {
    sendLogged("SUBCONFERENCE", idText(session) + " Attach " + std::to_string(room), "onSetAttendeeRoleResult");
}

void AttendeesController::leaveSubconferenceAttendee(types::SessionId session) {
    sendLogged("SUBCONFERENCE", idText(session) + " Detach", "onSetAttendeeRoleResult");
}

// Only sends the request. The record's lobby flag is cleared when onAttendeeLobbyAdmit arrives.
void AttendeesController::lobbyAdmitAttendee(types::SessionId session) {
    sendLogged("LOBBY-ADMIT", idText(session), "onLobbyAttendeeResult");
}

void AttendeesController::lobbyRejectAttendee(types::SessionId session) {
    sendLogged("LOBBY-REJECT", idText(session), "onLobbyAttendeeResult");
}

// Ends the meeting in one step or two. If the own leg shares a bundle with an audio call leg, that
// leg is dropped first and the call stops when its departure is reported; otherwise the call stops
// at once.
void AttendeesController::stopMeetingSession() {
    if (!meetingClient) return;
    const auto attendees = store();
    const auto bundle = attendees ? attendees->getBundledAttendee(meetingClient->getClientId()) : nullptr;
    types::SessionId leg;
    // A bundle can hold a single leg, so finding one does not yet mean that there is a second leg
    // to drop.
    if (bundle && bundle->bundleSize() > 1)
        if (const auto audio = bundle->getAudioCallAttendee()) leg = audio->getId();
    if (leg.is_empty()) {
        meetingClient->stopActiveCall();
        return;
    }
    // The call ends once the conference reports this leg gone.
    m_pendingOwnDrop = leg;
    // The leg is marked as pending before the command goes out, so its departure is recognised
    // however soon it is reported.
    dropAttendee(leg);
}

}  // namespace rz
