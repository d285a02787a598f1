// The screen-sharing controller's presenter hand-over and the local presenter's pause and suspend. Until the sharing
// engine carries them, the requests to the bridge are kept in the forwarded list.
#include "MeetingClient.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"

#include <mutex>
#include <string>

namespace rz {

namespace {

types::SessionId ownId(const boost::shared_ptr<MeetingClient>& client) {
    return client ? client->getClientId() : types::SessionId();
}

}  // namespace

void ScreenSharingController::promoteAsPresenter(types::SessionId id, bool takeControl) {
    const types::SessionId own = ownId(meetingClient);
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_xPromoterId = own;
    }
    const auto rt = meetingClient ? meetingClient->getRTNotificationsController() : nullptr;
    if (!rt) return;
    std::string arguments = std::to_string(id.value()) + " screensharing";
    if (takeControl && own != types::SessionId()) arguments += " mode=director,from=" + std::to_string(own.value());
    // The conference answers with a proposal notification; a refusal only reaches the log.
    rt->sendRTCommand("BROADCAST-PROPOSAL", arguments,
                      [](uint32_t, types::RTResponseCodes code, const std::string& description) {
                          if (code != types::RT_RESPONSE_OK)
                              LOGF(Log::WRN, "promoteAsPresenter - request failed with result=%u and description: %s",
                                   static_cast<unsigned>(code), description.c_str());
                      });
}

void ScreenSharingController::initiateTakeBackSequence() {
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_xPromoterId = types::SessionId();
        m_xPromotedId = types::SessionId();
    }
    forwarded("initiateTakeBackSequence()");
    if (!isPresenter()) startScreenSharing(false);
}

void ScreenSharingController::cancelBroadcastPromotion() {
    types::SessionId promoted;
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        if (m_xPromoterId == types::SessionId()) return;
        m_xPromoterId = types::SessionId();
        promoted = m_xPromotedId;
    }
    forwarded("cancelBroadcastPromotion(" + std::to_string(promoted.value()) + ")");
}

void ScreenSharingController::stopBroadcastPromotion() {
    types::SessionId promoted;
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        if (m_xPromoterId == types::SessionId()) return;
        m_xPromoterId = types::SessionId();
        promoted = m_xPromotedId;
    }
    forwarded("stopBroadcastPromotion(" + std::to_string(promoted.value()) + ")");
}

void ScreenSharingController::stopPresenter() {
    const types::SessionId presenter = getPresenterId();
    if (presenter == types::SessionId())
        LOGF(Log::WRN, "stopPresenter is being applied to invalid session_id=%u", presenter.value());
    else if (presenter == ownId(meetingClient))
        LOGF(Log::WRN, "stopPresenter is being applied to local session_id=%u", presenter.value());
    else if (!meetingClient || meetingClient->getClientRole() != types::CallRole::Moderator)
        LOGF(Log::WRN, "stopPresenter called by non-moderator participant, will be rejected by bridge");
    forwarded("stopPresenter(" + std::to_string(presenter.value()) + ")");
}

void ScreenSharingController::togglePaused() {
    if (!isPresenter()) return;
    bool paused = false;
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        if (!m_bBroadcasting) return;
        m_bPaused = !m_bPaused;
        paused = m_bPaused;
        m_bCapturing = !paused;
    }
    if (!meetingClient) return;
    IScreenSharingNotificationsDelegate* delegate = meetingClient->getScreenSharingNotificationsDelegate();
    if (paused)
        delegate->screenSharingPaused();
    else
        delegate->screenSharingUnpaused();
}

void ScreenSharingController::toggleSuspended() {
    bool suspended = false;
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_bSuspended = !m_bSuspended;
        suspended = m_bSuspended;
    }
    if (!meetingClient) return;
    IScreenSharingNotificationsDelegate* delegate = meetingClient->getScreenSharingNotificationsDelegate();
    if (suspended)
        delegate->screenSharingSuspended();
    else
        delegate->screenSharingResumed();
}

}  // namespace rz
