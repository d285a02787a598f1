// Attendee state lines of the conference handler.
#include "BasicHandler.h"
#include "BasicHandlerSupport.h"
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesController.h"
#include "cvn_meetingclient/rz/ChatController.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VideoController.h"
#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VoIPNotificationsDelegate.h"
#include "cvn_voip_core/TextUtils.h"

#include "cvn_common/Log/Logger.h"

#include <boost/lexical_cast.hpp>

namespace rz {

void BasicHandler::handleNotifySetCustomName(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, handler is stopped!");
        return;
    }
    if (const auto attendees = m_pMeetingClient->getAttendeesController())
        attendees->onAttendeeCustomNameChanged(id, tokens[RT_NOTIFY_CUSTOMNAME_TOKEN]);
}

void BasicHandler::handleNotifySetCallingNumber(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, ignore handleNotifySetCallingNumber");
        return;
    }
    if (const auto attendees = m_pMeetingClient->getAttendeesController())
        attendees->onAttendeeCallingNumberChanged(id, tokens[RT_NOTIFY_CALLINGNUMBER_TOKEN]);
}

void BasicHandler::handleNotifyAssociate(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, handler is stopped!");
        return;
    }
    const types::AudioKey audioKey(boost::lexical_cast<int32_t>(tokens[RT_NOTIFY_ASSOCIATE_AUDIOKEY_TOKEN]));
    if (const auto attendees = m_pMeetingClient->getAttendeesController()) attendees->onAttendeeAssociate(id, audioKey);
}

void BasicHandler::handleNotifyQAStatus(const Tokens& tokens) const {
    if (tokens.size() < 5) return;
    const types::SessionId id(boost::lexical_cast<uint32_t>(tokens[RT_NOTIFY_QA_STATUS_SESSION_ID_TOKEN]));
    const bool request = tokens[RT_NOTIFY_QA_STATUS_REQUEST_TOKEN] == RT_TRUE;
    const bool talk = tokens[RT_NOTIFY_QA_STATUS_TALK_TOKEN] == RT_TRUE;
    if (const auto attendees = m_pMeetingClient->getAttendeesController())
        attendees->onAttendeeQAStatusChanged(id, request, talk);
}

void BasicHandler::handleNotifyMute(const Tokens& tokens) const {
    if (tokens.size() < 6) return;
    const types::MutePolicy self = getMutePolicy(tokens[RT_NOTIFY_MUTE_MUTE_SELF_TOKEN]);
    const types::MutePolicy moderator = getMutePolicy(tokens[RT_NOTIFY_MUTE_MUTE_MODERATOR_TOKEN]);
    const types::MutePolicy qa = getMutePolicy(tokens[RT_NOTIFY_MUTE_MUTE_QA_TOKEN]);
    const bool muted = tokens[RT_NOTIFY_MUTE_MUTE_ACTUAL_TOKEN] == RT_TRUE;
    const types::SessionId id(boost::lexical_cast<uint32_t>(tokens[RT_NOTIFY_MUTE_SESSION_ID_TOKEN]));
    if (const auto attendees = m_pMeetingClient->getAttendeesController())
        attendees->onAttendeeMuteStateChanged(id, muted, self, moderator, qa);
}

void BasicHandler::handleNotifyAttendee(const Tokens& tokens) const {
    if (tokens.size() < 4) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, ignore handleNotifyAttendee");
        return;
    }
    if (const auto attendees = m_pMeetingClient->getAttendeesController())
        attendees->updateAttendee(id, tokens[RT_NOTIFY_ATTENDEE_CUSTOM_NAME_TOKEN],
                                  tokens[RT_NOTIFY_ATTENDEE_CALLING_NUMBER_TOKEN]);
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionAttendeeUpdated(id);
}

void BasicHandler::handleNotifyAttendeeLast(const Tokens&) const {
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionLastAttendeeUpdated();
}

void BasicHandler::handleNotifyDialout(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, ignore handleNotifyDialout");
        return;
    }
    const types::DialoutState state = getDialoutState(tokens[RT_NOTIFY_DIALOUT_STATUS_TOKEN]);
    m_pMeetingClient->getSessionNotificationsDelegate()->dialoutState(id, state);
}

void BasicHandler::handleNotifyHold(const Tokens& tokens) const {
    if (tokens.size() < 5) return;
    const bool self = tokens[RT_NOTIFY_HOLD_HOLD_SELF_TOKEN] == RT_TRUE;
    const bool moderator = tokens[RT_NOTIFY_HOLD_HOLD_MODERATOR_TOKEN] == RT_TRUE;
    const bool actual = tokens[RT_NOTIFY_HOLD_HOLD_ACTUAL_TOKEN] == RT_TRUE;
    const types::SessionId id(boost::lexical_cast<uint32_t>(tokens[RT_NOTIFY_HOLD_SESSION_ID_TOKEN]));
    if (isOwn(id))
        if (const auto sharing = m_pMeetingClient->getScreenSharingController())
            sharing->handleHoldStateChanged(actual);
    if (const auto attendees = m_pMeetingClient->getAttendeesController())
        attendees->onAttendeeHoldStateChanged(id, self, moderator, actual);
}

void BasicHandler::handleNotifySetMedia(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    const types::SessionId id(boost::lexical_cast<uint32_t>(tokens[RT_NOTIFY_COMMON_ID_TOKEN]));
    const boost::shared_ptr<MeetingAttendee> attendee = findAttendee(id);
    if (!attendee) return;
    types::MediaHoldType audioHold = types::MediaHoldType::None;
    types::MediaHoldType videoHold = types::MediaHoldType::None;
    types::MediaHoldType sharingHold = types::MediaHoldType::None;
    const unsigned flags =
        getCallMediaFlags(tokens[RT_NOTIFY_SET_MEDIA_MEDIAS_TOKEN], &audioHold, &videoHold, &sharingHold);
    const unsigned previous = attendee->getMediaFlags();
    attendee->setAudioHold(audioHold);
    attendee->setVideoHold(videoHold);
    attendee->setScreenSharingHold(sharingHold);
    if (const auto attendees = m_pMeetingClient->getAttendeesController()) attendees->onAttendeeMediaChanged(id, flags);
    if (const auto sharing = m_pMeetingClient->getScreenSharingController())
        sharing->handleAttendeeMediaChanged(id, flags, previous);
    if (const auto video = m_pMeetingClient->getVideoController())
        video->handleAttendeeMediaChanged(id, flags, previous);
}

void BasicHandler::handleNotifySetRole(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, handler is stopped!");
        return;
    }
    const types::CallRole role = getCallRole(tokens[RT_NOTIFY_SET_ROLE_ROLE_TOKEN]);
    if (const auto attendees = m_pMeetingClient->getAttendeesController()) attendees->onAttendeeRoleChanged(id, role);
    if (isOwn(id)) m_pMeetingClient->getSessionNotificationsDelegate()->sessionRoleChanged(role);
}

void BasicHandler::handleNotifyTags(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, handler is stopped!");
        return;
    }
    const boost::shared_ptr<MeetingAttendee> attendee = findAttendee(id);
    if (!attendee) return;
    const auto tags = boost::lexical_cast<types::CallTags>(tokens[RT_NOTIFY_TAGS_TAGS_TOKEN]);
    const auto attendees = m_pMeetingClient->getAttendeesController();
    if (attendees) attendees->onAttendeeTagsChanged(id, tags);
    // The base role stays; observers derive co-host and panelist from the new tags.
    const types::CallRole role = attendee->getRole();
    if (attendees) attendees->onAttendeeRoleChanged(id, role);
    if (isOwn(id)) m_pMeetingClient->getSessionNotificationsDelegate()->sessionRoleChanged(role);
}

void BasicHandler::handleNotifyTelEmoji(const Tokens& tokens) const {
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::vector<std::string> parts = splitText(tokens[i], ':', false, false);
        if (parts.size() != 2) {
            LOGS(Log::WRN, "Failure to handle telemoji - " + tokens[i]);
            continue;
        }
        const types::SessionId id(boost::lexical_cast<uint32_t>(parts[0]));
        const auto reaction = boost::lexical_cast<uint32_t>(parts[1]);
        if (const auto attendees = m_pMeetingClient->getAttendeesController())
            attendees->onAttendeeEmojiChanged(id, static_cast<types::ReactionType>(reaction));
    }
}

void BasicHandler::handleNotifyMediaHold(const Tokens& tokens) const {
    if (tokens.size() < 4) return;
    try {
        const types::MediaHoldType audio = getMediaHoldType(tokens[RT_NOTIFY_MEDIA_HOLD_AUDIO_STATE_TOKEN]);
        const types::MediaHoldType video = getMediaHoldType(tokens[RT_NOTIFY_MEDIA_HOLD_VIDEO_STATE_TOKEN]);
        const types::MediaHoldType sharing = getMediaHoldType(tokens[RT_NOTIFY_MEDIA_HOLD_SCREENSHARING_STATE_TOKEN]);
        m_pMeetingClient->getVoIPNotificationsDelegate()->voipMediaOnHold(audio != types::MediaHoldType::None, audio);
        m_pMeetingClient->getVideoNotificationsDelegate()->videoMediaOnHold(video != types::MediaHoldType::None, video);
        m_pMeetingClient->getScreenSharingNotificationsDelegate()->screenSharingMediaOnHold(
            sharing != types::MediaHoldType::None, sharing);
    } catch (const std::exception&) {
        LOGF(Log::FLT, "Unknown NOTIFY-MEDIA-HOLD format");
    }
}

void BasicHandler::handleChatMessage(const Tokens& tokens) const {
    if (tokens.size() < 4) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, handler is stopped!");
        return;
    }
    if (!findAttendee(id)) return;
    const types::ChatMessageType type = getChatMessageType(tokens[RT_CHAT_MSG_TYPE_TOKEN]);
    // Invalid Base64 throws and drops the line; the text is never logged.
    const std::string text = vz::base64_2str(tokens[RT_CHAT_MSG_CONTENT_TOKEN]);
    if (const auto chat = m_pMeetingClient->getChatController()) chat->onMessageReceived(id, type, text);
}

}  // namespace rz
