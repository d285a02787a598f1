#include "cvn_meetingclient/rz/ScreenSharingController.h"

#include "MeetingClient.h"
#include "ScreenSharingThread.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/weak_ptr.hpp>

#include <algorithm>
#include <mutex>

namespace rz {

ScreenSharingController::ScreenSharingController(const boost::shared_ptr<MeetingClient>& client)
    : MeetingControllerBase(client) {}

ScreenSharingController::~ScreenSharingController() {
    LOGF(Log::EVT, "ScreenSharingController::~ScreenSharingController - %p", static_cast<void*>(this));
}

#define RZ_SS_GETTER(type, name, expr)           \
    type ScreenSharingController::name() const { \
        Utils::ReadLock lock(m_xMutex);          \
        return expr;                             \
    }
RZ_SS_GETTER(types::SessionId, getPresenterId, m_xPresenterId)
RZ_SS_GETTER(types::SessionId, getDirectorId, m_xDirectorId)
RZ_SS_GETTER(types::SessionId, getPromotedAttendeeId, m_xPromotedId)
RZ_SS_GETTER(bool, isScreenSharingEnabled, m_bScreenSharingEnabled)
RZ_SS_GETTER(bool, isDesktopSharingEnabled, m_bDesktopSharingEnabled)
RZ_SS_GETTER(bool, getCaptureAllowed, m_bCaptureAllowed)
RZ_SS_GETTER(RefObj::Ptr<WhiteBoard::Painter>, currentPainter, m_pPainter)
#undef RZ_SS_GETTER

bool ScreenSharingController::isActive() const { return hasMedium(); }

bool ScreenSharingController::isPaused() const { return hasMedium() && m_bPaused; }

bool ScreenSharingController::hasMedium() const { return meetingClient && meetingClient->hasScreenSharing(); }

types::SessionId ScreenSharingController::ownId() const {
    return meetingClient ? meetingClient->getClientId() : types::SessionId();
}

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
    Utils::WriteLock lock(m_xMutex);
    m_xPresenterId = id;
}

void ScreenSharingController::setDirectorId(const types::SessionId& id) {
    Utils::WriteLock lock(m_xMutex);
    m_xDirectorId = id;
}

void ScreenSharingController::setCaptureAllowed(bool allowed) {
    RZ_SS_DCHECK_SDK_THREAD();
    Utils::WriteLock lock(m_xMutex);
    m_bCaptureAllowed = allowed;
}

void ScreenSharingController::enableDesktopSharing(bool enable) {
    RZ_SS_DCHECK_SDK_THREAD();
    LOGF(Log::EVT, "ScreenSharingController::enableDesktopSharing %d", int(enable));
    VZScreenBlocksPkt packet;
    packet.setFlags(enable ? 1 : 0);
    setVZStreamProperty(packet, 0);
    Utils::WriteLock lock(m_xMutex);
    m_bDesktopSharingEnabled = enable;
}

unsigned ScreenSharingController::getPresenterTransferState() const {
    Utils::ReadLock lock(m_xMutex);
    if (m_xPromotedId != types::SessionId()) return 2;
    return m_xPromoterId != types::SessionId() ? 1 : 0;
}

types::SessionId ScreenSharingController::getScreenSharingPresenter(int room,
                                                                    const std::vector<types::SessionId>& skip) const {
    const auto attendees = meetingClient ? meetingClient->getAttendeesManager() : nullptr;
    if (!attendees) return types::SessionId();
    for (const MeetingAttendee& a : attendees->getAttendeesSnapshot(room)) {
        if (!a.isScreenSharingPresenter()) continue;
        if (std::find(skip.begin(), skip.end(), a.getId()) == skip.end()) return a.getId();
    }
    return types::SessionId();
}

// The lock stays held while the application is told, so two changes are told in the order they were made.
bool ScreenSharingController::setScreenSharingEnabled(bool enabled) {
    RZ_SS_DCHECK_SDK_THREAD();
    Utils::WriteLock lock(m_xMutex);
    if (m_bScreenSharingEnabled == enabled) return false;
    m_bScreenSharingEnabled = enabled;
    if (auto* d = delegate()) {
        if (enabled) {
            d->screenSharingEnabled();
        } else {
            d->screenSharingDisabled();
        }
    }
    return true;
}

void ScreenSharingController::enableScreenSharing() {
    RZ_SS_DCHECK_SDK_THREAD();
    if (setScreenSharingEnabled(true) && m_lastBroadcasterId != types::SessionId())
        performStartSharingSequence(m_lastBroadcasterId);
}

void ScreenSharingController::disableScreenSharing() {
    RZ_SS_DCHECK_SDK_THREAD();
    if (setScreenSharingEnabled(false)) stopScreenSharing(false);
}

bool ScreenSharingController::startScreenSharing(bool force) {
    RZ_SS_DCHECK_SDK_THREAD();
    const types::SessionId presenter = getPresenterId();
    if (!force && presenter != types::SessionId()) return false;
    if (force && isPresenter()) return false;
    if (m_bStartPending) return false;
    startBroadcasting(force);
    return true;
}

bool ScreenSharingController::startBroadcasting(bool force) {
    RZ_SS_DCHECK_SDK_THREAD();
    setScreenSharingEnabled(true);
    setBroadcastSource();
    const bool started = meetingClient && meetingClient->startScreenSharingMedia(true, force);
    m_bMediaBroadcastEnabled = true;
    m_bMediaBroadcastPresenter = true;
    return started;
}

void ScreenSharingController::performStartPresentingSequence() {
    RZ_SS_DCHECK_SDK_THREAD();
    LOGF(Log::EVT, "performStartPresentingSequence");
    if (getPresenterId() != types::SessionId()) performStopSharingSequence(true);
    setDirectorId(types::SessionId());
    if (auto* d = delegate()) d->screenSharingPresentingWillStart();
    setPresenterId(ownId());
    m_bStartPending = true;
    enqueueScreenSharingMediaStart(true, false);
}

bool ScreenSharingController::stopScreenSharing(bool startGrace) {
    RZ_SS_DCHECK_SDK_THREAD();
    LOGF(Log::EVT, "stopScreenSharing");
    if (getPresenterId() == types::SessionId() || m_bStopping) return false;
    m_bStopping = true;
    if (isPresenter())
        performStopPresentingSequence();
    else
        performStopSharingSequence(startGrace);
    return true;
}

IScreenSharingNotificationsDelegate* ScreenSharingController::delegate() const {
    return meetingClient ? meetingClient->getScreenSharingNotificationsDelegate() : nullptr;
}

void ScreenSharingController::performStopPresentingSequence() {
    RZ_SS_DCHECK_SDK_THREAD();
    LOGF(Log::EVT, "performStopPresentingSequence");
    const types::SessionId own = meetingClient ? meetingClient->getClientId() : types::SessionId();
    const types::SessionId director = getDirectorId();
    if (director != types::SessionId()) {
        if (auto* d = delegate()) d->screenSharingDirectorPromoteStatus(own, director, 4);
        setDirectorId(types::SessionId());
    }
    setPresenterId(types::SessionId());
    if (auto* d = delegate()) d->screenSharingPresentingWillStop();
    stopCapturing();
    if (auto* d = delegate()) d->screenSharingPresentingStopped();
    handleScreenSharingTermination();
}

void ScreenSharingController::performStopSharingSequence(bool startGrace) {
    RZ_SS_DCHECK_SDK_THREAD();
    LOGF(Log::EVT, "performStopSharingSequence");
    if (auto* d = delegate()) d->screenSharingWillStop();
    m_lastPresenterId = getPresenterId();
    setPresenterId(types::SessionId());
    const types::SessionId director = getDirectorId();
    if (director != types::SessionId()) {
        if (auto* d = delegate()) d->screenSharingDirectorPromoteStatus(m_lastPresenterId, director, 4);
        setDirectorId(types::SessionId());
    }
    if (auto* d = delegate()) d->screenSharingStopped();
    handleScreenSharingTermination();
    stopStreamTimer();
    if (startGrace) startStreamTimer();
}

void ScreenSharingController::handleScreenSharingTermination() {
    LOGF(Log::INF, "handleScreenSharingTermination m_bStopping = %d", int(m_bStopping));
    if (!m_bStopping) return;
    m_bStopping = false;
    if (meetingClient) meetingClient->stopScreenSharingMedia();
}

void ScreenSharingController::startStreamTimer() {
    LOGF(Log::EVT, "ScreenSharingController::startStreamTimer");
    if (!meetingClient || !meetingClient->ioService()) return;
    if (!m_streamTimer) m_streamTimer = new ASIO::Timer(*meetingClient->ioService());
    // A weak reference: the timer is the controller's own, a strong one would keep both alive for good.
    boost::weak_ptr<ScreenSharingController> weak = weak_from_this();
    m_streamTimer->oneShot(m_streamTimerPeriodMs, [weak] {
        if (const auto self = weak.lock()) self->onStreamStopped();
    });
}

void ScreenSharingController::stopStreamTimer() {
    LOGF(Log::EVT, "ScreenSharingController::stopStreamTimer");
    if (m_streamTimer) m_streamTimer->stop();
}

void ScreenSharingController::onStreamStopped() {
    auto* d = delegate();
    if (!d) return;
    LOGF(Log::EVT, "ScreenSharingController::onStreamStopped");
    d->screenSharingEnded();
}

void ScreenSharingController::stopCapturing() {
    RZ_SS_DCHECK_SDK_THREAD();
    stopCursorCapturingTimer();
}

void ScreenSharingController::handleScreenSharingMediaStarted() {
    RZ_SS_DCHECK_SDK_THREAD();
    const bool has = meetingClient && meetingClient->hasScreenSharing();
    const bool started = meetingClient && meetingClient->isScreenSharingMediaStarted();
    LOGF(Log::EVT, "handleScreenSharingMediaStarted hasScreenSharing = %d isScreenSharingMediaStarted = %d", int(has),
         int(started));
    if (!has || !started) return;
    m_bStartPending = false;
    // A new sharing within the grace period: the watcher is not told that sharing ended.
    stopStreamTimer();
    if (isPresenter()) {
        startScreenEncoder(false);
        if (auto* d = delegate()) d->screenSharingPresentingStarted();
    } else if (auto* d = delegate()) {
        d->screenSharingStarted();
    }
}

void ScreenSharingController::handleScreenSharingMediaStopped() {
    RZ_SS_DCHECK_SDK_THREAD();
    if (!m_bStartPending) return;
    const bool wasPresenting = isPresenter();
    m_bStartPending = false;
    setPresenterId(types::SessionId());
    m_lastPresenterId = types::SessionId();
    if (auto* d = delegate()) {
        if (wasPresenting)
            d->screenSharingPresentingStartFailed(100);
        else
            d->screenSharingStartFailed(100);
    }
}

void ScreenSharingController::onBroadcastStateChanged(bool broadcasting, bool presenter) {
    RZ_SS_DCHECK_SDK_THREAD();
    LOGF(Log::DBG, "[rz][screen] broadcast state broadcasting=%d presenter=%d", broadcasting, presenter);
    m_bMediaBroadcastEnabled = broadcasting;
    m_bMediaBroadcastPresenter = presenter;
    if (auto* d = delegate()) d->screenSharingBroadcastStateChanged(broadcasting, presenter);
}

void ScreenSharingController::performStartSharingSequence(types::SessionId newPresenterId) {
    RZ_SS_DCHECK_SDK_THREAD();
    LOGF(Log::EVT, "performStartSharingSequence newPresenterId = %u", unsigned(newPresenterId.value()));
    if (isPresenter()) performStopPresentingSequence();
    setPresenterId(newPresenterId);
    m_lastPresenterId = newPresenterId;
    if (meetingClient && meetingClient->isScreenSharingMediaTerminating()) {
        LOGF(Log::WRN, "paused performStartSharingSequence, because ScreenSharingMediaTerminating is in progress");
        return;
    }
    if (auto* d = delegate()) d->screenSharingWillStart();
    m_bStartPending = true;
    enqueueScreenSharingMediaStart(false, false);
}

void ScreenSharingController::enqueueScreenSharingMediaStart(bool bPresenter, bool bForce) {
    RZ_SS_DCHECK_SDK_THREAD();
    LOGF(Log::EVT, "enqueueScreenSharingMediaStart bPresenter = %d bForce = %d", int(bPresenter), int(bForce));
    if (!meetingClient) return;
    meetingClient->startScreenSharingAgent();
    if (meetingClient->hasScreenSharing()) {
        handleScreenSharingMediaStarted();
        return;
    }
    LOGF(Log::EVT, "ScreenSharing Media Broadcast State: isPresenter = %d Enabled = %d",
         int(m_bMediaBroadcastPresenter), int(m_bMediaBroadcastEnabled));
    if (!(m_bMediaBroadcastEnabled && m_bMediaBroadcastPresenter == bPresenter))
        meetingClient->startScreenSharingMedia(bPresenter, bForce);
}

}  // namespace rz
