// Conference state lines of the conference handler.
#include "BasicHandler.h"
#include "BasicHandlerSupport.h"
#include "GroupDescriptor.h"
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesController.h"
#include "cvn_meetingclient/rz/ConferenceDescriptor.h"
#include "cvn_meetingclient/rz/ConferenceTimersController.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"

#include "cvn_common/Log/Logger.h"

#include <boost/lexical_cast.hpp>

namespace rz {

namespace {

bool flagAt(const NotificationHandler::Tokens& tokens, size_t position) {
    return tokens.size() > position && tokens[position] == RT_TRUE;
}

}  // namespace

void BasicHandler::handleNotifyLock(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    const bool locked = tokens[RT_NOTIFY_LOCK_STATE_TOKEN] == RT_TRUE;
    m_pConferenceDescriptor->setLocked(locked);
    ISessionNotificationsDelegate* session = m_pMeetingClient->getSessionNotificationsDelegate();
    if (locked)
        session->sessionLocked();
    else
        session->sessionUnlocked();
}

void BasicHandler::handleNotifyRecording(const Tokens& tokens) const {
    if (tokens.size() < 4) return;
    const bool recording = tokens[RT_NOTIFY_RECORDING_STATE_TOKEN] == RT_TRUE;
    uint32_t conferenceId = 0;
    try {
        conferenceId = boost::lexical_cast<uint32_t>(tokens[RT_NOTIFY_RECORDING_CONFERENCE_ID_TOKEN]);
    } catch (const boost::bad_lexical_cast& e) {
        LOGF(Log::FLT, "exception: %s", e.what());
        return;
    }
    m_pConferenceDescriptor->setRecording(recording);
    ISessionNotificationsDelegate* session = m_pMeetingClient->getSessionNotificationsDelegate();
    if (recording)
        session->sessionRecordingStarted(conferenceId);
    else
        session->sessionRecordingStopped(conferenceId);
}

void BasicHandler::handleNotifyRecordingWarning(const Tokens& tokens) const {
    if (tokens.size() < 2) return;
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionRecordingWarning(
        tokens[RT_RECORDING_LOW_MEMORY_WARNING_TOKEN_INDEX]);
}

void BasicHandler::handleNotifyRecordingFailure(const Tokens& tokens) const {
    if (tokens.size() < 2) return;
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionRecordingFailure(
        tokens[RT_RECORDING_LOW_MEMORY_FAILURE_TOKEN_INDEX]);
}

void BasicHandler::handleNotifyQAMode(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    const bool qa = tokens[RT_NOTIFY_QA_MODE_QASTATUS_TOKEN] == RT_TRUE;
    if (const auto conference = m_pMeetingClient->getConferenceDescriptor()) conference->setQA(qa);
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionQAModeChanged(qa);
}

void BasicHandler::handleNotifyGroup(const Tokens& tokens) const {
    if (tokens.size() < 7) return;
    GroupState state;
    state.callRole = getCallRole(tokens[RT_NOTIFY_GROUP_ROLE_TOKEN]);
    state.mutePolicy = getMutePolicy(tokens[RT_NOTIFY_GROUP_MUTE_STATE_TOKEN]);
    state.groupHold = flagAt(tokens, RT_NOTIFY_GROUP_HOLD_STATE_TOKEN);
    state.groupVideo = flagAt(tokens, RT_NOTIFY_GROUP_VIDEO_TOKEN);
    state.groupScreenSharing = flagAt(tokens, RT_NOTIFY_GROUP_SCREEN_SHARING_TOKEN);
    state.groupChat = flagAt(tokens, RT_NOTIFY_GROUP_CHAT_TOKEN);
    if (m_pGroupDescriptor) m_pGroupDescriptor->updateGroup(state);
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionGroupChanged(state.callRole, state.mutePolicy);
}

void BasicHandler::handleNotifyAttributes(const Tokens& tokens) const {
    // An unquoted blank in the list makes more tokens: the whole line is dropped.
    if (tokens.size() != RT_NOTIFY_CONFERENCE_ATTRIBUTES_COUNT) return;
    processConferenceAttributes(splitText(tokens[1], ',', false, true));
}

void BasicHandler::handleNotifyConferenceAttributes(const Tokens& tokens) const { handleNotifyAttributes(tokens); }

void BasicHandler::handleNotifySetTimer(const Tokens& tokens) const {
    if (tokens.size() < 4) return;
    uint64_t timerId = 0;
    uint32_t delay = 0;
    try {
        timerId = boost::lexical_cast<uint64_t>(tokens[RT_NOTIFY_SET_TIMER_ID_TOKEN]);
        delay = boost::lexical_cast<uint32_t>(tokens[RT_NOTIFY_SET_TIMER_DELAY_TOKEN]);
    } catch (const boost::bad_lexical_cast& e) {
        LOGF(Log::FLT, "parse BaseIdentity %s", e.what());
        return;
    }
    const std::vector<std::string> parameters(tokens.begin() + RT_NOTIFY_SET_TIMER_ACTION_PARAM1_TOKEN, tokens.end());
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionSetTimer(
        timerId, delay, tokens[RT_NOTIFY_SET_TIMER_ACTION_TOKEN], parameters);
}

void BasicHandler::handleNotifyExecTimer(const Tokens& tokens) const {
    if (tokens.size() < 2) return;
    const auto timerId = boost::lexical_cast<uint64_t>(tokens[1]);
    if (const auto timers = m_pMeetingClient->getTimersController()) timers->onTimerExecuted(timerId);
}

void BasicHandler::handleNotifyDeleteTimer(const Tokens& tokens) const {
    if (tokens.size() < 2) return;
    uint64_t timerId = 0;
    try {
        timerId = boost::lexical_cast<uint64_t>(tokens[1]);
    } catch (const boost::bad_lexical_cast& e) {
        LOGF(Log::FLT, "parse BaseIdentity %s", e.what());
        return;
    }
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionDeleteTimer(timerId);
}

void BasicHandler::handleNotifyLobbyMode(const Tokens& tokens) const {
    if (tokens.size() < 2) return;
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionLobbyMode(
        getLobbyMode(tokens[RT_NOTIFY_LOBBY_MODE_TOKEN]));
}

void BasicHandler::handleNotifyLobbyAdmit(const Tokens& tokens) const {
    if (tokens.size() < 2) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, ignore handleNotifyLobbyAdmit");
        return;
    }
    if (const auto attendees = m_pMeetingClient->getAttendeesController()) attendees->onAttendeeLobbyAdmit(id);
    if (isOwn(id)) m_pMeetingClient->getSessionNotificationsDelegate()->sessionLobbyAdmit();
}

void BasicHandler::handleNotifyLobbyReject(const Tokens& tokens) const {
    if (tokens.size() < 2) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, ignore handleNotifyLobbyReject");
        return;
    }
    if (const auto attendees = m_pMeetingClient->getAttendeesController()) attendees->onAttendeeLobbyReject(id);
    if (isOwn(id)) m_pMeetingClient->getSessionNotificationsDelegate()->sessionLobbyReject();
}

void BasicHandler::handleNotifyAppData(const Tokens& tokens) const {
    if (tokens.size() < 2) return;
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionAppDataChanged(tokens[1]);
}

void BasicHandler::handleNotifyTimeLimit(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    int32_t duration = 0;
    int32_t left = 0;
    try {
        duration = boost::lexical_cast<int32_t>(tokens[RT_NOTIFY_TIMELIMIT_DURATION_TOKEN]);
        left = boost::lexical_cast<int32_t>(tokens[RT_NOTIFY_TIMELIMIT_LEFT_TOKEN]);
    } catch (const boost::bad_lexical_cast& e) {
        LOGF(Log::FLT, "exception: %s", e.what());
        return;
    }
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionTimeLimit(duration, left);
}

void BasicHandler::handleNotifyConferenceDrop(const Tokens&) const {}

}  // namespace rz
