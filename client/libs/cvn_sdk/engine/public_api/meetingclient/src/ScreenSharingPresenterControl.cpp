// The screen-sharing controller's presenter hand-over through the conference and the local presenter's pause and
// suspend.
#include "MeetingClient.h"
#include "ScreenSharingThread.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"

#include <boost/shared_ptr.hpp>

#include <mutex>
#include <string>

namespace rz {

namespace screen_sharing_presenter_control {

const char* rejectReasonText(unsigned reason) {
    switch (reason) {
        case 0:
            return "Normal";
        case 1:
            return "Cancelled";
        case 2:
            return "Denied";
        case 3:
            return "Timeout";
        case 4:
            return "Revoke";
        default:
            return "";
    }
}

}  // namespace screen_sharing_presenter_control

void ScreenSharingController::promoteAsPresenter(types::SessionId id, bool takeControl) {
    RZ_SS_DCHECK_SDK_THREAD();
    const types::SessionId own = ownId();
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_xPromoterId = own;
    }
    const auto rt = meetingClient ? meetingClient->getRTNotificationsController() : nullptr;
    if (!rt) return;
    std::string arguments = std::to_string(id.value()) + " screensharing";
    if (takeControl && own != types::SessionId()) arguments += " mode=director,from=" + std::to_string(own.value());
    boost::weak_ptr<ScreenSharingController> weak = weak_from_this();
    rt->sendRTCommand("BROADCAST-PROPOSAL", arguments,
                      [weak](uint32_t, types::RTResponseCodes code, const std::string& description) {
                          const auto self = weak.lock();
                          if (!self || code == types::RT_RESPONSE_OK) {
                              if (self)
                                  if (auto* d = self->delegate()) d->screenSharingPromotionSuccess();
                              return;
                          }
                          LOGF(Log::WRN, "promoteAsPresenter - request failed with result=%u and description: %s",
                               static_cast<unsigned>(code), description.c_str());
                          {
                              std::unique_lock<std::shared_mutex> lock(self->m_xMutex);
                              self->m_xPromoterId = types::SessionId();
                              self->m_xPromotedId = types::SessionId();
                          }
                          if (auto* d = self->delegate()) d->screenSharingPromotionFailed(static_cast<unsigned>(code));
                      });
}

void ScreenSharingController::stopBroadcasting(types::SessionId target, unsigned reason) {
    RZ_SS_DCHECK_SDK_THREAD();
    const types::SessionId own = ownId();
    if (target == own && reason == 0) return;
    const types::SessionId recipient = target == types::SessionId() ? own : target;
    const auto rt = meetingClient ? meetingClient->getRTNotificationsController() : nullptr;
    if (!rt) return;
    const std::string arguments = std::to_string(recipient.value()) + " screensharing " +
                                  screen_sharing_presenter_control::rejectReasonText(reason);
    boost::weak_ptr<ScreenSharingController> weak = weak_from_this();
    const bool self = recipient == own;
    rt->sendRTCommand("BROADCAST-REJECT", arguments,
                      [weak, self](uint32_t, types::RTResponseCodes code, const std::string&) {
                          const auto controller = weak.lock();
                          if (!controller || !self || code == types::RT_RESPONSE_OK) return;
                          if (controller->hasMedium() && controller->isPresenter())
                              if (auto* d = controller->delegate())
                                  d->screenSharingPresentingStopFailed(static_cast<unsigned>(code));
                      });
}

bool ScreenSharingController::initiateTakeBackSequence() {
    RZ_SS_DCHECK_SDK_THREAD();
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_xPromoterId = types::SessionId();
        m_xPromotedId = types::SessionId();
    }
    if (!isPresenter()) return startBroadcasting(true);
    return true;
}

void ScreenSharingController::cancelBroadcastPromotion() {
    RZ_SS_DCHECK_SDK_THREAD();
    types::SessionId promoted;
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        if (m_xPromotedId == types::SessionId()) return;
        m_xPromoterId = types::SessionId();
        promoted = m_xPromotedId;
    }
    stopBroadcasting(promoted, 1);
}

void ScreenSharingController::stopBroadcastPromotion() {
    RZ_SS_DCHECK_SDK_THREAD();
    types::SessionId promoted;
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        if (m_xPromotedId == types::SessionId()) return;
        m_xPromoterId = types::SessionId();
        promoted = m_xPromotedId;
    }
    stopBroadcasting(promoted, 0);
}

// Sent even when the bridge will refuse it; the refusal's reason is logged here.
void ScreenSharingController::stopPresenter() {
    RZ_SS_DCHECK_SDK_THREAD();
    types::SessionId presenter = getPresenterId();
    if (presenter == types::SessionId()) presenter = m_lastPresenterId;
    if (presenter == types::SessionId())
        LOGF(Log::WRN, "stopPresenter is being applied to invalid session_id=%u", presenter.value());
    if (presenter != types::SessionId() && presenter == ownId())
        LOGF(Log::WRN, "stopPresenter is being applied to local session_id=%u", presenter.value());
    if (!meetingClient || meetingClient->getClientRole() != types::CallRole::Moderator)
        LOGF(Log::WRN, "stopPresenter called by non-moderator participant, will be rejected by bridge");
    stopBroadcasting(presenter, 4);
}

void ScreenSharingController::sendSessionStatus(VZSessionStatusPkt::SessionStatus status) {
    RZ_SS_DCHECK_SDK_THREAD();
    if (!hasMedium()) return;
    VZSessionStatusPkt packet;
    packet.setStatus(status);
    setVZStreamProperty(packet, 0);
}

void ScreenSharingController::togglePaused() {
    RZ_SS_DCHECK_SDK_THREAD();
    if (!hasMedium() || !isPresenter()) return;
    bool paused = false;
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        paused = !m_bPaused;
        m_bPaused = paused;
    }
    sendSessionStatus(paused ? VZSessionStatusPkt::Paused : VZSessionStatusPkt::Running);
    if (vz::ScreenSharingEngine* engine = meetingClient->screenSharingEngine()) {
        if (paused) {
            engine->suspendCapture();
        } else {
            engine->resumeCapture();
        }
    }
    if (!paused) startCursorCapturingTimer();
    if (auto* d = delegate()) {
        if (paused) {
            d->screenSharingPaused();
        } else {
            d->screenSharingUnpaused();
        }
    }
}

void ScreenSharingController::toggleSuspended() {
    RZ_SS_DCHECK_SDK_THREAD();
    bool suspended = false;
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_bSuspended = !m_bSuspended;
        suspended = m_bSuspended;
    }
    if (suspended) {
        stopCursorCapturingTimer();
    } else {
        startScreenEncoder(false);
    }
    if (auto* d = delegate()) {
        if (suspended) {
            d->screenSharingSuspended();
        } else {
            d->screenSharingResumed();
        }
    }
}

bool ScreenSharingController::startScreenEncoder(bool force) {
    RZ_SS_DCHECK_SDK_THREAD();
    if (!((hasMedium() && isPresenter()) || force) || !getCaptureAllowed()) return false;
    stopCursorCapturingTimer();
    startCursorCapturingTimer();
    return true;
}

}  // namespace rz
