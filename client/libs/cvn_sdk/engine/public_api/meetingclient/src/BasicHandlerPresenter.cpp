// Presenter promotion, video proposal and breakout room lines of the conference handler.
#include "BasicHandler.h"
#include "BasicHandlerSupport.h"
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesController.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VideoController.h"

#include "cvn_common/Log/Logger.h"

#include <boost/lexical_cast.hpp>

namespace rz {

void BasicHandler::handleNotifyBroadcastProposal(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, handler is stopped");
        return;
    }
    // The token at index 2 becomes a bit mask, and a proposal without the RT_MEDIA_SCREEN_SHARING
    // bit is dropped below without a log line.
    const unsigned media = getCallMediaFlags(tokens[2]);
    // The fourth token is optional. A three-token line goes on with default-constructed
    // ProposalParams rather than being refused.
    const types::ProposalParams params =
        tokens.size() > 3 ? parseBroadcastProposalParams(tokens[3]) : types::ProposalParams();
    if (!(media & RT_MEDIA_SCREEN_SHARING)) return;
    if (const auto sharing = m_pMeetingClient->getScreenSharingController()) sharing->onBroadcastPromoted(id, params);
}

// Passes the id on to screen sharing without looking at media flags, unlike the proposal and
// reject handlers.
void BasicHandler::handleNotifyBroadcastStart(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, handler is stopped");
        return;
    }
    if (const auto sharing = m_pMeetingClient->getScreenSharingController()) sharing->onAttendeeBroadcastStarted(id);
}

void BasicHandler::handleNotifyBroadcastUpdate(const Tokens&) const {}

void BasicHandler::handleNotifyBroadcastReject(const Tokens& tokens) const {
    if (tokens.size() < 4) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        // The %s is part of the text.
        LOGS(Log::FLT, "Invalid SessionId, handler is stopped! %s");
        return;
    }
    using Operation = void (ScreenSharingController::*)(types::SessionId);
    // Maps each reason word to the controller method that handles it. The methods share one
    // signature, so one pointer type fits them all, and supporting another reason takes one more
    // row.
    static const std::pair<const char*, Operation> kReasons[] = {
        {RT_BROADCAST_REJECT_REASON_NORMAL, &ScreenSharingController::onAttendeeBroadcastStopped},
        {RT_BROADCAST_REJECT_REASON_CANCELED, &ScreenSharingController::onAttendeeBroadcastCanceled},
        {RT_BROADCAST_REJECT_REASON_DENIED, &ScreenSharingController::onAttendeeBroadcastDenied},
        {RT_BROADCAST_REJECT_REASON_TIMEOUT, &ScreenSharingController::onAttendeeBroadcastTimeout},
        {RT_BROADCAST_REJECT_REASON_HANGUP, &ScreenSharingController::onAttendeeBroadcastHangup},
        {RT_BROADCAST_REJECT_REASON_REVOKE, &ScreenSharingController::onAttendeeBroadcastRevoked},
    };
    const unsigned media = getCallMediaFlags(tokens[RT_NOTIFY_BROADCAST_REJECT_MEDIA_TOKEN]);
    if (!(media & RT_MEDIA_SCREEN_SHARING)) return;
    const std::string& reason = tokens[RT_NOTIFY_BROADCAST_REJECT_REASON_TOKEN];
    // Words are compared by content and case. "Timeout" matches the fourth row and calls
    // onAttendeeBroadcastTimeout; a word with no row falls out of the loop and nothing is called.
    for (const auto& [word, operation] : kReasons) {
        if (reason != word) continue;
        if (const auto sharing = m_pMeetingClient->getScreenSharingController()) (sharing.get()->*operation)(id);
        return;
    }
}

void BasicHandler::handleNotifyVideoProposal(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, ignore handleNotifyVideoProposal");
        return;
    }
    const boost::shared_ptr<MeetingAttendee> attendee = findAttendee(id);
    // Granting and withdrawing both need a known attendee; for an unknown id neither happens.
    if (!attendee) return;
    const auto video = m_pMeetingClient->getVideoController();
    // Only an exact RT_TRUE grants the proposal; another word takes the demotion path below.
    if (tokens[RT_NOTIFY_VIDEO_PROPOSAL_VALUE_TOKEN] == RT_TRUE) {
        if (video) video->handleVideoProposal(id, true);
        return;
    }
    // Taken before onAttendeeMediaChanged, because the video controller is later given the flags
    // as they were besides the new ones.
    const unsigned flags = attendee->getMediaFlags();
    // The client's own video restarts as a non-presenter, whichever attendee lost the proposal.
    m_pMeetingClient->stopVideo(false);
    m_pMeetingClient->startVideo(false, true);
    // Clears one bit and keeps the rest: were the presenter bit 4, flags 7 would become 3, and
    // flags 3 would stay 3.
    const unsigned demoted = flags & ~RT_MEDIA_VIDEO_PRESENTER;
    if (const auto attendees = m_pMeetingClient->getAttendeesController())
        attendees->onAttendeeMediaChanged(id, demoted);
    if (video) {
        // The new mask goes first and the old one second. Both are unsigned, so the compiler would
        // not notice a swap.
        video->handleAttendeeMediaChanged(id, demoted, flags);
        video->handleVideoProposal(id, false);
    }
}

void BasicHandler::handleNotifyVideoReject(const Tokens&) const {
    if (const auto video = m_pMeetingClient->getVideoController()) video->handleVideoReject();
}

void BasicHandler::handleNotifySubConferenceEnter(const Tokens& tokens) const {
    if (tokens.size() < 3) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, ignore handleNotifySubConferenceEnter");
        return;
    }
    // Converted before any controller is called, so text that is not a number leaves by exception
    // with no controller having moved the attendee.
    const auto room = boost::lexical_cast<int32_t>(tokens[RT_NOTIFY_SUBCONFERENCE_ENTER_ROOM_TOKEN]);
    if (const auto attendees = m_pMeetingClient->getAttendeesController())
        attendees->onAttendeeSubConferenceEnter(id, room);
    if (const auto sharing = m_pMeetingClient->getScreenSharingController())
        sharing->onAttendeeSubConferenceEnter(id, room);
    if (const auto video = m_pMeetingClient->getVideoController()) video->handleAttendeeSubConferenceEnter(id, room);
    // The delegate hears only of this client's own move, after the controllers have been told.
    if (isOwn(id)) m_pMeetingClient->getSessionNotificationsDelegate()->sessionSubconferenceEnter(room);
}

void BasicHandler::handleNotifySubConferenceLeave(const Tokens& tokens) const {
    // A leave names no room, so the keyword and the session id are enough.
    if (tokens.size() < 2) return;
    const types::SessionId id = lenientSessionId(tokens);
    if (id.value() == 0) {
        LOGF(Log::FLT, "Invalid SessionId, ignore handleNotifySubConferenceLeave");
        return;
    }
    if (const auto attendees = m_pMeetingClient->getAttendeesController()) attendees->onAttendeeSubConferenceLeave(id);
    if (const auto sharing = m_pMeetingClient->getScreenSharingController()) sharing->onAttendeeSubConferenceLeave(id);
    if (const auto video = m_pMeetingClient->getVideoController()) video->handleAttendeeSubConferenceLeave(id);
    if (isOwn(id)) m_pMeetingClient->getSessionNotificationsDelegate()->sessionSubconferenceLeave();
}

void BasicHandler::handleNotifySubConferenceRooms(const Tokens& tokens) const {
    if (tokens.size() < 2) return;
    // Each character counts as its distance from '0', so "125" gives rooms 1, 2 and 5. A two-digit
    // number cannot be written this way: "12" is rooms 1 and 2.
    std::vector<int> rooms;
    // One character per room; "-" is the empty list.
    if (tokens[1] != "-")
        for (const char c : tokens[1]) rooms.push_back(static_cast<int>(static_cast<signed char>(c)) - '0');
    // Sent for the empty list too, so the delegate can learn that no rooms are left.
    m_pMeetingClient->getSessionNotificationsDelegate()->sessionSubConferenceRoomsChanged(rooms);
}

}  // namespace rz
