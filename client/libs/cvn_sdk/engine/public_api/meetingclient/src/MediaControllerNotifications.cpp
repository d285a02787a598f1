// What the screen-sharing controller does with the conference's notifications: state and delegates. The media start
// and stop sequences belong to the controller's own media work.
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"

#include <mutex>

namespace rz {

namespace {

constexpr uint32_t kDirectorMode = 2;

bool isOwnId(const MeetingClient& client, types::SessionId id) { return id.value() != 0 && client.getClientId() == id; }

}  // namespace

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
