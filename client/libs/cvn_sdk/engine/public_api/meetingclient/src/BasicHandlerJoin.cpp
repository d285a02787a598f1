// Joining, welcome, drop and termination lines of the conference handler.
#include "BasicHandler.h"
#include "BasicHandlerSupport.h"
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesController.h"
#include "cvn_meetingclient/rz/BridgeDetails.h"
#include "cvn_meetingclient/rz/ChatController.h"
#include "cvn_meetingclient/rz/ConferenceDescriptor.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VideoController.h"
#include "cvn_meetingclient/rz/VoIPNotificationsDelegate.h"
#include "cvn_meetingclient/rz/meeting/Attribute.h"

#include "cvn_common/Log/Logger.h"

#include <boost/lexical_cast.hpp>

namespace rz {

namespace {

// Bridges from this version on add the tags token to NOTIFY-JOIN.
constexpr const char kJoinTagsVersion[] = "4.0.188";
// Below this version handleNotifyEndOfJoining asks for the app-specific attribute group; from it
// on, for the chat-enabled and show-attendees attributes instead.
constexpr const char kChatStatusVersion[] = "4.0.175";
// Bridges from this version on are also asked for eleven policy, start/stop and chat message
// attributes.
constexpr const char kPoliciesVersion[] = "4.0.176";
// Compared with the whole drop reason, so case and spaces count, and the reason must arrive as a
// single token.
constexpr const char kDistributedEnd[] = "Distributed conference ended";

}  // namespace

// Turns one positional line into a MeetingAttendee and announces it, first to the attendee
// controller and then to the video controller. A line that is too short or has no usable session
// id is logged and dropped.
void BasicHandler::handleNotifyJoin(const Tokens& tokens) const {
    const bool withTags = !m_pBridgeDetails->isVersionBelow(kJoinTagsVersion);
    // Positions count from 0, so 22 tokens end at index 21. The tags sit at index 22, which is why
    // they get a size test of their own below and may be absent even on a newer bridge.
    const size_t minimum = withTags ? 22 : 21;
    if (tokens.size() < minimum) {
        LOGS(Log::FLT, "handleNotifyJoin: Invalid number of tokens " + std::to_string(tokens.size()));
        return;
    }
    // The value 0 means that no usable id was found, and the line is given up before the client is
    // touched.
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, handler is stopped!");
        return;
    }
    // Strict conversions first: a bad number leaves before anything changes.
    const types::AudioKey audioKey(boost::lexical_cast<int32_t>(tokens[RT_NOTIFY_JOIN_AUDIOKEY_TOKEN]));
    const unsigned media = getCallMediaFlags(tokens[RT_NOTIFY_JOIN_MEDIA_TOKEN]);
    const types::CallOrigin origin = getCallOrigin(tokens[RT_NOTIFY_JOIN_ORIGIN_TOKEN]);
    const std::string& calledNumber = tokens[RT_NOTIFY_JOIN_CALLEDNUMBER_TOKEN];
    const std::string& phoneNumber = tokens[RT_NOTIFY_JOIN_PHONENUMBER_TOKEN];
    const std::string& name = tokens[RT_NOTIFY_JOIN_NAME_TOKEN];
    const auto created = boost::lexical_cast<uint32_t>(tokens[RT_NOTIFY_JOIN_CREATETIME_TOKEN]);
    const types::MutePolicy selfMute = getMutePolicy(tokens[RT_NOTIFY_JOIN_MUTE_SELF_TOKEN]);
    const types::MutePolicy moderatorMute = getMutePolicy(tokens[RT_NOTIFY_JOIN_MUTE_MODERATOR_TOKEN]);
    const types::MutePolicy qaMute = getMutePolicy(tokens[RT_NOTIFY_JOIN_MUTE_QA_TOKEN]);
    // Only an exact RT_TRUE switches one of these flags on; another word reads as false and is not
    // an error.
    const bool actuallyMuted = tokens[RT_NOTIFY_JOIN_MUTE_ACTUAL_TOKEN] == RT_TRUE;
    const bool selfHold = tokens[RT_NOTIFY_JOIN_HOLD_SELF_TOKEN] == RT_TRUE;
    const bool moderatorHold = tokens[RT_NOTIFY_JOIN_HOLD_MODERATOR_TOKEN] == RT_TRUE;
    const bool hold = tokens[RT_NOTIFY_JOIN_HOLD_ACTUAL_TOKEN] == RT_TRUE;
    const bool videoAllowed = tokens[RT_NOTIFY_JOIN_VIDEO_POLICY_TOKEN] == RT_TRUE;
    const uint64_t userId =
        tokens.size() > RT_NOTIFY_JOIN_UID_TOKEN ? boost::lexical_cast<uint64_t>(tokens[RT_NOTIFY_JOIN_UID_TOKEN]) : 0;
    // A 21-token line ends at index 20, so an attendee from such a line counts as not in the
    // lobby.
    const bool inLobby =
        tokens.size() > RT_NOTIFY_JOIN_IN_LOBBY_TOKEN && tokens[RT_NOTIFY_JOIN_IN_LOBBY_TOKEN] == RT_TRUE;
    // Both the version and the length must allow tags. An older bridge's extra token at index 22
    // is ignored, and a newer bridge's 22-token line gives 0.
    const types::CallTags tags = withTags && tokens.size() > RT_NOTIFY_JOIN_TAGS_TOKEN
                                     ? boost::lexical_cast<uint32_t>(tokens[RT_NOTIFY_JOIN_TAGS_TOKEN])
                                     : 0;
    const types::CallRole role = getCallRole(tokens[RT_NOTIFY_JOIN_ROLE_TOKEN]);

    MeetingAttendee attendee(id, name, role, audioKey, origin, media, phoneNumber, calledNumber, created, actuallyMuted,
                             selfMute, moderatorMute, qaMute, userId);
    // The states the constructor does not take are set here, before onAttendeeJoined, so the
    // controller is handed a complete attendee.
    attendee.setLocalAttendee(isOwn(id));
    attendee.setHold(hold);
    attendee.setSelfHold(selfHold);
    attendee.setModeratorHold(moderatorHold);
    attendee.setInLobby(inLobby);
    attendee.setTags(tags);
    attendee.setMeetingClient(m_pMeetingClient);

    if (const auto attendees = m_pMeetingClient->getAttendeesController()) attendees->onAttendeeJoined(attendee);
    if (const auto video = m_pMeetingClient->getVideoController()) {
        video->handleAttendeeJoined(id);
        video->handleVideoProposal(id, videoAllowed);
    }
}

void BasicHandler::handleNotifyEndOfJoining(const Tokens&) const {
    // The delegate learns of the join before the attributes are requested, so their values cannot
    // be counted on inside sessionJoined.
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionJoined();
    std::vector<std::string> names = {
        meeting::ATTRIBUTE_NAME_ANNOUNCE_PARTICIPANTS_COUNT,
        meeting::ATTRIBUTE_NAME_ENTRY_TONES,
        meeting::ATTRIBUTE_NAME_EXIT_TONES,
        meeting::ATTRIBUTE_NAME_ASK_JOB_CODE,
        meeting::ATTRIBUTE_NAME_RECORDING,
        meeting::ATTRIBUTE_SUBCONFERENCE_POLICY,
    };
    // The six common names grow by one below 4.0.175 and by two from there on; 4.0.176 adds eleven
    // more. A 4.0.175 bridge is thus asked for 8 names, a 4.0.180 bridge for 19.
    if (m_pBridgeDetails->isVersionBelow(kChatStatusVersion)) {
        names.push_back(meeting::ATTRIBUTE_GROUP_APP_SPECIFIC);
    } else {
        names.push_back(meeting::ATTRIBUTE_NAME_CHAT_ENABLED);
        names.push_back(meeting::ATTRIBUTE_NAME_SHOW_ATTENDEES);
    }
    if (!m_pBridgeDetails->isVersionBelow(kPoliciesVersion)) {
        for (const char* name :
             {meeting::ATTRIBUTE_CHAT_POLICY, meeting::ATTRIBUTE_VIDEO_POLICY, meeting::ATTRIBUTE_SCREEN_SHARING_POLICY,
              meeting::ATTRIBUTE_MUTE_POLICY, meeting::ATTRIBUTE_CONFERENCE_START_WAIT,
              meeting::ATTRIBUTE_CONFERENCE_START_HOW, meeting::ATTRIBUTE_CONFERENCE_STOP_WAIT,
              meeting::ATTRIBUTE_CONFERENCE_STOP_HOW, meeting::ATTRIBUTE_CHAT_MESSAGE_PRIVATE,
              meeting::ATTRIBUTE_CHAT_MESSAGE_PUBLIC, meeting::ATTRIBUTE_CHAT_MESSAGE_HOST})
            names.push_back(name);
    }
    // With command id 7 and two names the line reads "ATTRIBUTE-GET 7 first,second": a space
    // before the first name, then commas without spaces.
    std::string line = std::string(RT_ATTRIBUTE_GET_TOKEN) + " " + std::to_string(m_pMeetingClient->nextRtCommandId());
    for (size_t i = 0; i < names.size(); ++i) line += (i == 0 ? " " : ",") + names[i];
    // No callback: the values come back as attribute notifications.
    m_pMeetingClient->sendRTMessage(line);
}

void BasicHandler::handleNotifyEndOfWelcome(const Tokens&) const {
    // The flag goes up before the delayed media start, so code run by startDelayedMedias already
    // finds the welcome marked as played; the delegate hears of it last.
    m_pMeetingClient->setWelcomePlayed(true);
    m_pMeetingClient->startDelayedMedias();
    m_pMeetingClient->getVoIPNotificationsDelegate()->voipWelcomePlayed();
}

void BasicHandler::handleNotifyDrop(const Tokens& tokens) const {
    if (tokens.size() < 4) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, handler is stopped!");
        return;
    }
    const bool distributed = tokens[RT_NOTIFY_DROP_REASON_TOKEN] == kDistributedEnd;
    // A drop for an attendee that is not known stops here, so none of the three controllers hears
    // of it.
    if (!findAttendee(id)) return;
    if (const auto video = m_pMeetingClient->getVideoController()) video->handleAttendeeDropped(id);
    if (const auto attendees = m_pMeetingClient->getAttendeesController()) attendees->onAttendeeLeft(id, distributed);
    if (const auto sharing = m_pMeetingClient->getScreenSharingController()) sharing->handleAttendeeDropped(id);
}

void BasicHandler::handleNotifyTermination(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, handler is stopped!");
        return;
    }
    // Only this client's own termination is reported to the delegate; another attendee's is
    // ignored.
    if (!isOwn(id)) return;
    const std::string& reason = tokens[RT_NOTIFY_TERMINATION_REASON_TOKEN];
    ISessionNotificationsDelegate* session = m_pMeetingClient->getSessionNotificationsDelegate();
    session->sessionTerminateNotificationReceived(reason);
    session->sessionTerminatedWithReason(m_pMeetingClient->getPrimaryCallID(), reason);
}

void BasicHandler::handleNotifyConference(const Tokens& tokens) const {
    if (tokens.size() < 7) return;
    ConferenceState state;
    // Unlike in handleNotifyJoin, a bad number is caught here. The line is then dropped whole,
    // before the descriptor or the delegate sees any of it.
    try {
        state.conferenceId = boost::lexical_cast<uint32_t>(tokens[RT_NOTIFY_CONFERENCE_ID_TOKEN]);
        state.conferenceNumber = boost::lexical_cast<uint64_t>(tokens[RT_NOTIFY_CONFERENCE_NUMBER_TOKEN]);
        state.creationDateTime = boost::lexical_cast<uint32_t>(tokens[RT_NOTIFY_CONFERENCE_DATETIME_TOKEN]);
    } catch (const boost::bad_lexical_cast& e) {
        LOGF(Log::FLT, "handleNotifyConference - Failed to cast %s", e.what());
        return;
    }
    state.locked = tokens[RT_NOTIFY_CONFERENCE_LOCKED_TOKEN] == RT_TRUE;
    state.qa = tokens[RT_NOTIFY_CONFERENCE_QA_TOKEN] == RT_TRUE;
    state.recording = false;  // NOTIFY-RECORDING reports it
    // Must be read before updateConference puts the new state in. An id of 0 means no conference
    // was known: going from 0 to 512 reports a start, while 512 to 777, or 512 again, reports a
    // restart.
    const uint32_t previousId = m_pConferenceDescriptor->getConferenceId();
    m_pConferenceDescriptor->updateConference(state);
    if (previousId != 0)
        m_pMeetingClient->onSessionRestarted();
    else
        m_pMeetingClient->onSessionStarted();
    // Lock and Q&A state are reported for each accepted line, changed or not, and after the start
    // or restart call.
    ISessionNotificationsDelegate* session = m_pMeetingClient->getSessionNotificationsDelegate();
    if (state.locked)
        session->sessionLocked();
    else
        session->sessionUnlocked();
    session->sessionQAModeChanged(state.qa);
}

void BasicHandler::handlePasswordRequired(const Tokens&) const {
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionPasswordRequired();
}

void BasicHandler::handleNotifyGUID(const Tokens& tokens) const {
    if (tokens.size() < 2) return;
    m_pMeetingClient->setGUID(tokens[RT_NOTIFY_GUID_VALUE_TOKEN]);
}

void BasicHandler::handleNotifyPin(const Tokens& tokens) const {
    if (tokens.size() < 2) return;
    const std::string& pin = tokens[RT_NOTIFY_PIN_VALUE_TOKEN];
    m_pMeetingClient->setPin(pin);
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionPin(pin);
}

void BasicHandler::handleNotifyChatId(const Tokens& tokens) const {
    if (tokens.size() < 2) return;
    const types::ChatId chatId = parseChatId(tokens);
    // EMPTY_CHAT_ID marks an id that could not be used, so the chat controller keeps what it has.
    if (chatId == types::EMPTY_CHAT_ID) {
        LOGF(Log::FLT, "Invalid ChatId, handler is stopped!");
        return;
    }
    if (const auto chat = m_pMeetingClient->getChatController()) chat->onChatIdChanged(chatId);
}

}  // namespace rz
