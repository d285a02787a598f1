#include "cvn_meetingclient/rz/AttendeesController.h"

#include "MeetingClient.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/AttendeeNotificationsDelegate.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/BridgeDetails.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"

#include <boost/make_shared.hpp>

#include <string>
#include <vector>

namespace rz {

AttendeesController::AttendeesController(const boost::shared_ptr<MeetingClient>& client)
    : MeetingControllerBase(client) {}

AttendeesController::~AttendeesController() = default;

boost::shared_ptr<AttendeesManager> AttendeesController::store() const {
    return meetingClient ? meetingClient->getAttendeesManager() : boost::shared_ptr<AttendeesManager>();
}

boost::shared_ptr<MeetingAttendee> AttendeesController::stored(types::SessionId id) const {
    auto s = store();
    return s ? s->getAbstractAttendee(id) : boost::shared_ptr<MeetingAttendee>();
}

namespace {

// The application's attendee delegate, fetched anew for every notification; never null while the client lives.
IAttendeeNotificationsDelegate* attendeeDelegate(const boost::shared_ptr<MeetingClient>& client) {
    return client ? client->getAttendeeNotificationsDelegate() : nullptr;
}

bool isOwn(const boost::shared_ptr<MeetingClient>& client, types::SessionId id) {
    return client && id != types::SessionId() && id == client->getClientId();
}

}  // namespace

void AttendeesController::onAttendeeJoined(const MeetingAttendee& record) {
    auto attendees = store();
    if (!attendees) return;
    auto attendee = boost::make_shared<MeetingAttendee>(record);
    const types::SessionId id = attendee->getSessionId();
    const bool own = isOwn(meetingClient, id);
    attendee->setLocalAttendee(own);
    attendees->addAttendee(attendee);
    const unsigned media = attendee->getMediaFlags();
    if (auto* d = attendeeDelegate(meetingClient)) {
        d->onAttendeeJoined(id);
        d->onAttendeeMediaChanged(id, media);
    }
    if (own && media != 0) meetingClient->onClientMediaFlagsChanged(0);
    meetingClient->onAttendeeJoined(id);
}

void AttendeesController::onAttendeeLeft(types::SessionId id, bool distributed) {
    auto attendees = store();
    if (!attendees) return;
    const bool wasStored = attendees->removeAttendee(id) != nullptr;
    if (wasStored)
        if (auto* d = attendeeDelegate(meetingClient)) d->onAttendeeLeft(id);
    meetingClient->onAttendeeLeft(id);
    if (id != types::SessionId() && id == m_xActiveCallLeg && !distributed) {
        m_xActiveCallLeg = types::SessionId();
        meetingClient->stopActiveCall();
    }
}

void AttendeesController::onAttendeeAssociate(types::SessionId id, types::AudioKey audioKey) {
    auto attendee = stored(id);
    if (!attendee) return;
    attendee->setAudioKey(audioKey);
    if (auto* d = attendeeDelegate(meetingClient)) d->onAttendeeAssociate(id, audioKey);
}

void AttendeesController::onAttendeeMediaChanged(types::SessionId id, unsigned flags) {
    auto attendee = stored(id);
    if (!attendee) return;
    const unsigned previous = attendee->getMediaFlags();
    attendee->setMediaFlags(flags);
    if (auto* d = attendeeDelegate(meetingClient)) d->onAttendeeMediaChanged(id, flags);
    if (isOwn(meetingClient, id) && previous != flags) meetingClient->onClientMediaFlagsChanged(previous);
}

void AttendeesController::onAttendeeCustomNameChanged(types::SessionId id, const std::string& name) {
    auto attendee = stored(id);
    if (!attendee) return;
    attendee->setCustomName(name);
    if (auto* d = attendeeDelegate(meetingClient)) d->onAttendeeCustomNameChanged(id, name, true);
    if (isOwn(meetingClient, id)) meetingClient->onClientCustomNameChanged(name, true);
}

void AttendeesController::onAttendeeCallingNumberChanged(types::SessionId id, const std::string& number) {
    auto attendee = stored(id);
    if (!attendee) return;
    attendee->setCallingNumber(number);
    if (auto* d = attendeeDelegate(meetingClient)) d->onAttendeeCallingNumberChanged(id, number);
}

void AttendeesController::updateAttendee(types::SessionId id, const std::string& customName,
                                         const std::string& callingNumber) {
    onAttendeeCustomNameChanged(id, customName);
    onAttendeeCallingNumberChanged(id, callingNumber);
}

void AttendeesController::onAttendeeRoleChanged(types::SessionId id, types::CallRole role) {
    auto attendee = stored(id);
    if (!attendee) return;
    attendee->setRole(role);
    if (auto* d = attendeeDelegate(meetingClient)) d->onAttendeeRoleChanged(id, role);
    if (isOwn(meetingClient, id)) meetingClient->onClientRoleChanged(role);
}

void AttendeesController::onAttendeeTagsChanged(types::SessionId id, types::CallTags tags) {
    auto attendee = stored(id);
    if (!attendee) return;
    attendee->setTags(tags);
    if (auto* d = attendeeDelegate(meetingClient)) d->onAttendeeTagsChanged(id, tags);
}

void AttendeesController::onAttendeeEmojiChanged(types::SessionId id, types::ReactionType reaction) {
    auto attendee = stored(id);
    if (!attendee) return;
    attendee->setReaction(reaction);
    if (auto* d = attendeeDelegate(meetingClient)) d->onAttendeeReactionChanged(id, reaction);
}

void AttendeesController::onAttendeeMuteStateChanged(types::SessionId id, bool actuallyMuted, types::MutePolicy self,
                                                     types::MutePolicy moderator, types::MutePolicy qa) {
    auto attendee = stored(id);
    if (!attendee) return;
    attendee->setMuteState(actuallyMuted, self, moderator, qa);
    if (auto* d = attendeeDelegate(meetingClient))
        d->onAttendeeMuteStateChanged(id, self, qa, moderator, actuallyMuted);
}

void AttendeesController::onAttendeeHoldStateChanged(types::SessionId id, bool self, bool moderator, bool actual) {
    auto attendee = stored(id);
    if (!attendee) return;
    attendee->setSelfHold(self);
    attendee->setModeratorHold(moderator);
    attendee->setHold(actual);
    if (auto* d = attendeeDelegate(meetingClient)) d->onAttendeeHoldStateChanged(id, self, moderator, actual);
}

void AttendeesController::onAttendeeQAStatusChanged(types::SessionId id, bool request, bool talk) {
    auto attendee = stored(id);
    if (!attendee) return;
    const bool requestChanged = attendee->isQARequest() != request;
    const bool talkChanged = attendee->isQATalk() != talk;
    attendee->setQARequest(request);
    attendee->setQATalk(talk);
    auto* d = attendeeDelegate(meetingClient);
    if (!d) return;
    if (requestChanged) d->onAttendeeQARequestChanged(id, request);
    if (talkChanged) d->onAttendeeQATalkChanged(id, talk);
}

void AttendeesController::onAttendeeSubConferenceEnter(types::SessionId id, int room) {
    auto attendee = stored(id);
    if (!attendee) return;
    attendee->setRoom(room);
    if (auto* d = attendeeDelegate(meetingClient)) d->onAttendeeSubConferenceEnter(id, room);
}

void AttendeesController::onAttendeeSubConferenceLeave(types::SessionId id) {
    auto attendee = stored(id);
    if (!attendee) return;
    const int room = attendee->getRoom();
    attendee->setRoom(0);
    if (auto* d = attendeeDelegate(meetingClient)) d->onAttendeeSubConferenceLeave(id, room);
}

void AttendeesController::onAttendeeLobbyAdmit(types::SessionId id) {
    auto attendee = stored(id);
    if (!attendee) return;
    attendee->setInLobby(false);
    if (auto* d = attendeeDelegate(meetingClient)) d->onAttendeeLobbyAdmit(id);
}

void AttendeesController::onAttendeeLobbyReject(types::SessionId id) {
    auto attendee = stored(id);
    if (!attendee) return;
    attendee->setInLobby(false);
    if (auto* d = attendeeDelegate(meetingClient)) d->onAttendeeLobbyReject(id);
}

// --- commands to the conference ------------------------------------------------------------------------------

namespace {

const char* flagWord(bool on) { return on ? RT_TRUE : RT_FALSE; }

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

std::string id(types::SessionId session) { return std::to_string(session.value()); }

}  // namespace

void AttendeesController::sendCommand(const char* keyword, const std::string& arguments, const char* handler,
                                      bool withCode) {
    const auto rt =
        meetingClient ? meetingClient->getRTNotificationsController() : boost::shared_ptr<RTNotificationsController>();
    if (!rt) return;
    rt->sendRTCommand(keyword, arguments,
                      [self = shared_from_this(), handler, withCode](uint32_t, types::RTResponseCodes code,
                                                                     const std::string& description) {
                          if (code == types::RT_RESPONSE_OK) return;
                          if (withCode)
                              LOGF(Log::WRN,
                                   "AttendeesController::%s - request failed with result=%u and description: %s",
                                   handler, static_cast<unsigned>(code), description.c_str());
                          else
                              LOGF(Log::WRN, "AttendeesController::%s - request failed with description: %s", handler,
                                   description.c_str());
                      });
}

void AttendeesController::sendMuteCommand(const char* keyword, const std::string& arguments, const char* handler,
                                          types::SessionId session) {
    const auto rt =
        meetingClient ? meetingClient->getRTNotificationsController() : boost::shared_ptr<RTNotificationsController>();
    if (!rt) return;
    rt->sendRTCommand(keyword, arguments,
                      [self = shared_from_this(), handler, session](uint32_t, types::RTResponseCodes code,
                                                                    const std::string& description) {
                          if (code == types::RT_RESPONSE_OK) return;
                          LOGF(Log::WRN, "AttendeesController::%s - request failed with result=%u and description: %s",
                               handler, static_cast<unsigned>(code), description.c_str());
                          if (auto* d = attendeeDelegate(self->meetingClient))
                              d->onAttendeeMuteFailed(session, static_cast<unsigned>(code));
                      });
}

void AttendeesController::muteAttendee(types::SessionId session, types::MutePolicy policy) {
    if (session == types::SessionId()) return;
    sendMuteCommand("MUTE", std::string(policyWord(policy)) + " " + id(session), "onMuteAttendeeResult", session);
}

void AttendeesController::muteSelf(types::SessionId session, types::MutePolicy policy, bool noVoice) {
    if (session == types::SessionId()) return;
    std::string arguments = std::string(policyWord(policy)) + " " + id(session);
    if (noVoice) arguments += " novoice";
    sendMuteCommand("MUTE-SELF", arguments, "onMuteSelfResult", session);
}

void AttendeesController::holdGroup(bool hold, types::CallRole role) {
    const char* word = role == types::CallRole::Moderator  ? "Moderator"
                       : role == types::CallRole::Listener ? "Listener"
                                                           : "Speaker";
    sendCommand("HOLD-GROUP", std::string(flagWord(hold)) + " " + word, "onHoldGroupResult", false);
}

void AttendeesController::muteGroup(types::MutePolicy policy, types::CallRole role) {
    const char* word = role == types::CallRole::Moderator ? "Moderator" : "Speaker";
    sendCommand("MUTE-GROUP", std::string(policyWord(policy)) + " " + word, "onMuteGroupResult", false);
}

void AttendeesController::holdSelfAttendee(types::SessionId session, bool hold, bool noVoice) {
    if (session == types::SessionId()) return;
    std::string arguments = std::string(flagWord(hold)) + " " + id(session);
    if (noVoice) arguments += " novoice";
    sendCommand("HOLD-SELF", arguments, "onHoldAttendeeResult", true);
}

void AttendeesController::setAttendeeCustomName(types::SessionId session, const std::string& name,
                                                const std::string& sipAddress, bool withSipAddress) {
    if (session == types::SessionId()) return;
    std::string block = "'\"" + name + "\"";
    if (withSipAddress) {
        const auto rt = meetingClient ? meetingClient->getRTNotificationsController()
                                      : boost::shared_ptr<RTNotificationsController>();
        const auto bridge = rt ? rt->getBridgeDetails() : boost::shared_ptr<BridgeDetails>();
        const bool older = !bridge || bridge->isVersionBelow("4.0.189");
        block += older ? " <sip: \"" + sipAddress + "\">" : " <sip: " + sipAddress + ">";
    }
    block += "'";
    sendCommand("SET-CUSTOMNAME", id(session) + " " + block, "onSetAttendeeCustomNameResult", true);
}

void AttendeesController::setAttendeeEmoji(types::SessionId session, uint32_t reaction) {
    sendCommand("SET-TELEMOJI", id(session) + " " + std::to_string(reaction), "onAttendeeSetEmojiResult", false);
}

void AttendeesController::setQAMode(bool on) { sendCommand("QA-MODE", flagWord(on), "onSetQAModeResult", false); }

void AttendeesController::qaTalkNext() { sendCommand("QA-TALK-NEXT", "", "onQATalkNextResult", false); }

void AttendeesController::qaClearQueue() { sendCommand("QA-CLEAR-QUEUE", "", "onQAClearQueueResult", false); }

void AttendeesController::qaRequestAttendee(types::SessionId session, bool request) {
    sendCommand("QA-REQUEST", id(session) + " " + flagWord(request), "onQARequestAttendeeResult", false);
}

void AttendeesController::qaTalkAttendee(types::SessionId session, bool allow) {
    sendCommand("QA-TALK", id(session) + " " + flagWord(allow), "onQATalkAttendeeResult", false);
}

void AttendeesController::setLobbyMode(types::LobbyMode mode) {
    const char* word = "";
    switch (mode) {
        case types::LobbyMode::Off:
            word = "off";
            break;
        case types::LobbyMode::Wait:
            word = "wait";
            break;
        case types::LobbyMode::Reject:
            word = "reject";
            break;
        case types::LobbyMode::Team:
            word = "team";
            break;
        default:
            break;
    }
    sendCommand("LOBBY-MODE", word, "onSetLobbyModeResult", false);
}

void AttendeesController::lobbyAdmitAttendee(types::SessionId session) {
    sendCommand("LOBBY-ADMIT", id(session), "onLobbyAttendeeResult", false);
}

void AttendeesController::lobbyRejectAttendee(types::SessionId session) {
    sendCommand("LOBBY-REJECT", id(session), "onLobbyAttendeeResult", false);
}

types::SessionId AttendeesController::ownBundleAudioLeg() const {
    const types::SessionId own = meetingClient ? meetingClient->getClientId() : types::SessionId();
    const auto self = own == types::SessionId() ? nullptr : stored(own);
    auto attendees = store();
    // Legs that share a non-zero audio key are one participant.
    if (!self || !attendees || self->getAudioKey() == 0) return types::SessionId();
    std::vector<MeetingAttendee> legs;
    for (const MeetingAttendee& leg : attendees->getAttendeesSnapshot(-2))
        if (leg.getAudioKey() == self->getAudioKey()) legs.push_back(leg);
    if (legs.size() < 2) return types::SessionId();
    for (const MeetingAttendee& leg : legs)
        if (leg.hasAudio()) return leg.getSessionId();
    return types::SessionId();
}

void AttendeesController::stopMeetingSession() {
    if (!meetingClient) return;
    const types::SessionId leg = ownBundleAudioLeg();
    if (leg == types::SessionId()) {
        meetingClient->stopActiveCall();
        return;
    }
    // The call ends once the conference reports this leg gone.
    m_xActiveCallLeg = leg;
    sendCommand("DROP", id(leg), "onDropAttendeeResult", true);
}

}  // namespace rz
