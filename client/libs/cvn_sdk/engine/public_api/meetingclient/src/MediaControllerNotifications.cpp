// What the video and screen-sharing controllers do with the conference's notifications: state and delegates. The
// media start and stop sequences belong to the controllers' own media work.
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"
#include "cvn_meetingclient/rz/VideoController.h"
#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"

#include <mutex>

namespace rz {

namespace {

constexpr unsigned kVideoPresenterBit = 16;
constexpr uint32_t kDirectorMode = 2;

boost::shared_ptr<MeetingAttendee> storedAttendee(const MeetingClient& client, types::SessionId id) {
    const boost::shared_ptr<AttendeesManager> store = client.getAttendeesManager();
    return store ? store->getAttendee(id) : nullptr;
}

bool isVideoPresenter(const MeetingAttendee& attendee) {
    return (attendee.getMediaFlags() & kVideoPresenterBit) != 0 || attendee.isVideoPresenter();
}

bool isOwnId(const MeetingClient& client, types::SessionId id) { return id.value() != 0 && client.getClientId() == id; }

}  // namespace

void VideoController::handleAttendeeJoined(types::SessionId id) {
    const auto attendee = storedAttendee(*meetingClient, id);
    if (attendee && isVideoPresenter(*attendee))
        meetingClient->getVideoNotificationsDelegate()->videoPresenterStarted(id);
}

void VideoController::handleAttendeeDropped(types::SessionId id) {
    const auto attendee = storedAttendee(*meetingClient, id);
    if (attendee && isVideoPresenter(*attendee))
        meetingClient->getVideoNotificationsDelegate()->videoPresenterStopped(id);
}

void VideoController::handleAttendeeMediaChanged(types::SessionId id, unsigned newFlags, unsigned oldFlags) {
    const bool now = (newFlags & kVideoPresenterBit) != 0;
    if (now == ((oldFlags & kVideoPresenterBit) != 0)) return;
    IVideoNotificationsDelegate* delegate = meetingClient->getVideoNotificationsDelegate();
    if (now)
        delegate->videoPresenterStarted(id);
    else
        delegate->videoPresenterStopped(id);
}

// The layout follows the rooms once the video engine lays out rooms; nothing to keep here yet.
void VideoController::handleAttendeeSubConferenceEnter(types::SessionId, int) {}
void VideoController::handleAttendeeSubConferenceLeave(types::SessionId) {}

void VideoController::handleVideoProposal(types::SessionId id, bool allowed) {
    if (const auto attendee = storedAttendee(*meetingClient, id)) attendee->allowVideo(allowed);
    if (isOwnId(*meetingClient, id)) meetingClient->getVideoNotificationsDelegate()->videoProposal(id, allowed);
}

void VideoController::handleVideoReject() { meetingClient->getVideoNotificationsDelegate()->videoRejected(); }

void ScreenSharingController::onBroadcastPromoted(types::SessionId id, const types::ProposalParams& params) {
    const bool own = isOwnId(*meetingClient, id);
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_xPromotedId = id;
        if (own && params.mode == kDirectorMode) m_xDirectorId = params.from;
    }
    IScreenSharingNotificationsDelegate* delegate = meetingClient->getScreenSharingNotificationsDelegate();
    if (own)
        delegate->screenSharingPromotedAsPresenter(params);
    else
        delegate->screenSharingPresenterProposed(id);
}

// Ends a pending promotion of the attendee; false when none was pending for it.
bool ScreenSharingController::clearPromotion(types::SessionId id) {
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    if (m_xPromotedId != id || id.value() == 0) return false;
    m_xPromotedId = types::SessionId();
    return true;
}

void ScreenSharingController::onAttendeeBroadcastStarted(types::SessionId id) {
    const bool promoted = clearPromotion(id);
    setPresenterId(id);
    if (promoted) meetingClient->getScreenSharingNotificationsDelegate()->screenSharingPromotionSuccess();
}

void ScreenSharingController::onAttendeeBroadcastStopped(types::SessionId id) {
    clearPromotion(id);
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        if (m_xPresenterId == id) m_xPresenterId = types::SessionId();
    }
    meetingClient->getScreenSharingNotificationsDelegate()->screenSharingPromotionStopped(id);
}

void ScreenSharingController::onAttendeeBroadcastCanceled(types::SessionId id) {
    clearPromotion(id);
    meetingClient->getScreenSharingNotificationsDelegate()->screenSharingPromotionCanceled(id);
}

// A refusal by the proposed attendee ends the promotion as a cancel does.
void ScreenSharingController::onAttendeeBroadcastDenied(types::SessionId id) {
    clearPromotion(id);
    meetingClient->getScreenSharingNotificationsDelegate()->screenSharingPromotionCanceled(id);
}

void ScreenSharingController::onAttendeeBroadcastTimeout(types::SessionId id) {
    clearPromotion(id);
    meetingClient->getScreenSharingNotificationsDelegate()->screenSharingPromotionTimeout(id);
}

void ScreenSharingController::onAttendeeBroadcastHangup(types::SessionId id) {
    clearPromotion(id);
    meetingClient->getScreenSharingNotificationsDelegate()->screenSharingPromotionUserDropped(id);
}

void ScreenSharingController::onAttendeeBroadcastRevoked(types::SessionId id) {
    clearPromotion(id);
    if (isOwnId(*meetingClient, id)) stopScreenSharing(true);
    meetingClient->getScreenSharingNotificationsDelegate()->screenSharingRevoked(id);
}

// Viewing restarts for the new room's presenter with the sharing sequences; the presenter stays known meanwhile.
void ScreenSharingController::onAttendeeSubConferenceEnter(types::SessionId, int) {}
void ScreenSharingController::onAttendeeSubConferenceLeave(types::SessionId) {}

void ScreenSharingController::handleAttendeeDropped(types::SessionId id) {
    const bool promoted = clearPromotion(id);
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        if (m_xPresenterId == id) m_xPresenterId = types::SessionId();
    }
    if (promoted) meetingClient->getScreenSharingNotificationsDelegate()->screenSharingPromotionUserDropped(id);
}

// Stopping local sharing when its conditions lapse comes with the sharing sequences.
void ScreenSharingController::handleAttendeeMediaChanged(types::SessionId, unsigned, unsigned) {}

}  // namespace rz
