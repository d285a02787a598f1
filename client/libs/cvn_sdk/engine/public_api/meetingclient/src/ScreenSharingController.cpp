#include "cvn_meetingclient/rz/ScreenSharingController.h"

#include "MeetingClient.h"

#include "cvn_common/Log/Logger.h"

#include <mutex>

namespace rz {

ScreenSharingController::ScreenSharingController(const boost::shared_ptr<MeetingClient>& client)
    : MeetingControllerBase(client) {}

ScreenSharingController::~ScreenSharingController() = default;

#define RZ_SS_GETTER(type, name, expr)                      \
    type ScreenSharingController::name() const {            \
        std::shared_lock<std::shared_mutex> lock(m_xMutex); \
        return expr;                                        \
    }
RZ_SS_GETTER(bool, isActive, m_bActive)
RZ_SS_GETTER(types::SessionId, getPresenterId, m_xPresenterId)
RZ_SS_GETTER(types::SessionId, getDirectorId, m_xDirectorId)
RZ_SS_GETTER(types::SessionId, getPromotedAttendeeId, m_xPromotedId)
RZ_SS_GETTER(bool, isPaused, m_bActive&& m_bPaused)
RZ_SS_GETTER(bool, isScreenSharingEnabled, m_bScreenSharingEnabled)
RZ_SS_GETTER(bool, isDesktopSharingEnabled, m_bDesktopSharingEnabled)
RZ_SS_GETTER(bool, getCaptureAllowed, m_bCaptureAllowed)
RZ_SS_GETTER(RefObj::Ptr<WhiteBoard::Painter>, currentPainter, m_pPainter)
#undef RZ_SS_GETTER

bool ScreenSharingController::isPresenter() const {
    const types::SessionId own = meetingClient ? meetingClient->getClientId() : types::SessionId();
    return own != types::SessionId() && own == getPresenterId();
}

// Without a session id of our own (outside a call) nobody is the local director, even with no director set.
bool ScreenSharingController::isDirector() const {
    const types::SessionId own = meetingClient ? meetingClient->getClientId() : types::SessionId();
    return own != types::SessionId() && own == getDirectorId();
}

void ScreenSharingController::setPresenterId(types::SessionId id) {
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    m_xPresenterId = id;
}

void ScreenSharingController::setDirectorId(const types::SessionId& id) {
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    m_xDirectorId = id;
}

void ScreenSharingController::setCaptureAllowed(bool allowed) {
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    m_bCaptureAllowed = allowed;
}

void ScreenSharingController::enableScreenSharing() {
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    m_bScreenSharingEnabled = true;
}

void ScreenSharingController::disableScreenSharing() {
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_bScreenSharingEnabled = false;
    }
    stopScreenSharing(false);
}

bool ScreenSharingController::startScreenSharing(bool) {
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    if (!m_bCaptureAllowed || m_bBroadcasting) return false;
    m_bBroadcasting = true;
    m_bCapturing = true;
    return true;
}

bool ScreenSharingController::stopScreenSharing(bool) {
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    const bool wasSharing = m_bBroadcasting;
    m_bBroadcasting = false;
    m_bCapturing = false;
    m_bPaused = false;
    return wasSharing;
}

void ScreenSharingController::stopCapturing() {
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    m_bCapturing = false;
}

void ScreenSharingController::handleScreenSharingMediaStarted() {
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    m_bActive = true;
}

void ScreenSharingController::handleScreenSharingMediaStopped() {
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    m_bActive = false;
    m_bPaused = false;
}

void ScreenSharingController::onBroadcastStateChanged(bool broadcasting, bool presenter) {
    LOGF(Log::DBG, "[rz][screen] broadcast state broadcasting=%d presenter=%d", broadcasting, presenter);
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    m_bBroadcasting = broadcasting;
}

void ScreenSharingController::performStartSharingSequence(types::SessionId) {}

}  // namespace rz
