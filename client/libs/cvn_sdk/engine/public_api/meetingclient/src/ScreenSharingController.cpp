#include "cvn_meetingclient/rz/ScreenSharingController.h"

#include "MeetingClient.h"

#include "cvn_common/ASIO/Processor.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"

#include <boost/weak_ptr.hpp>

#include <algorithm>
#include <mutex>

namespace rz {

#define RZ_SS_DCHECK_SDK_THREAD()                                                                           \
    do {                                                                                                    \
        if (meetingClient && meetingClient->ioService()) CVN_DCHECK_IO_THREAD(*meetingClient->ioService()); \
    } while (0)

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

void ScreenSharingController::enableDesktopSharing(bool enable) {
    LOGF(Log::EVT, "ScreenSharingController::enableDesktopSharing %d", int(enable));
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_bDesktopSharingEnabled = enable;
    }
    forwarded(std::string("enableDesktopSharing(") + (enable ? "1" : "0") + ")");
}

unsigned ScreenSharingController::getPresenterTransferState() const {
    std::shared_lock<std::shared_mutex> lock(m_xMutex);
    if (m_xPromotedId != types::SessionId()) return 2;
    return m_xPromoterId != types::SessionId() ? 1 : 0;
}

types::SessionId ScreenSharingController::getScreenSharingPresenter(int room,
                                                                    const std::vector<types::SessionId>& skip) const {
    const auto attendees = meetingClient ? meetingClient->getAttendeesManager() : nullptr;
    if (!attendees) return types::SessionId();
    for (const MeetingAttendee& a : attendees->getAttendeesSnapshot(room)) {
        if (!a.hasScreenSharing()) continue;
        if (std::find(skip.begin(), skip.end(), a.getId()) == skip.end()) return a.getId();
    }
    return types::SessionId();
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

bool ScreenSharingController::stopScreenSharing(bool startGrace) {
    RZ_SS_DCHECK_SDK_THREAD();
    LOGF(Log::EVT, "stopScreenSharing");
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_bBroadcasting = false;
        m_bCapturing = false;
        m_bPaused = false;
    }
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
    m_streamTimer->stop();
    auto* d = delegate();
    if (!d) return;
    LOGF(Log::EVT, "ScreenSharingController::onStreamStopped");
    d->screenSharingEnded();
}

void ScreenSharingController::stopCapturing() {
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    m_bCapturing = false;
}

void ScreenSharingController::handleScreenSharingMediaStarted() {
    RZ_SS_DCHECK_SDK_THREAD();
    const bool has = meetingClient && meetingClient->hasScreenSharing();
    const bool started = meetingClient && meetingClient->isScreenSharingMediaStarted();
    LOGF(Log::EVT, "handleScreenSharingMediaStarted hasScreenSharing = %d isScreenSharingMediaStarted = %d", int(has),
         int(started));
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_bActive = true;
    }
    if (!has || !started) return;
    m_bStartPending = false;
    // A new sharing within the grace period: the watcher is not told that sharing ended.
    stopStreamTimer();
    if (isPresenter()) {
        {
            std::unique_lock<std::shared_mutex> lock(m_xMutex);
            m_bCapturing = m_bCaptureAllowed;
        }
        if (auto* d = delegate()) d->screenSharingPresentingStarted();
    } else if (auto* d = delegate()) {
        d->screenSharingStarted();
    }
}

void ScreenSharingController::handleScreenSharingMediaStopped() {
    RZ_SS_DCHECK_SDK_THREAD();
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_bActive = false;
        m_bPaused = false;
    }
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
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_bBroadcasting = broadcasting;
    }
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

// --- forwarded whiteboard, remote-control and presenter requests ----------------------------------------------------

namespace {

std::string idText(types::SessionId id) { return std::to_string(id.value()); }

}  // namespace

void ScreenSharingController::forwarded(std::string request) {
    LOGF(Log::DBG, "[rz][screen] %s", request.c_str());
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    m_xForwardedRequests.push_back(std::move(request));
}

void ScreenSharingController::setWhiteboardMode(SharingMode mode) {
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_eWhiteboardMode = mode;
    }
    forwarded("setWhiteboardMode(" + std::to_string(int(mode)) + ")");
}

ScreenSharingController::SharingMode ScreenSharingController::getWhiteboardMode() const {
    std::shared_lock<std::shared_mutex> lock(m_xMutex);
    return m_eWhiteboardMode;
}

void ScreenSharingController::setWhiteboardSize(int width, int height) {
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    m_xWhiteboardSize = {width, height};
}

std::pair<int, int> ScreenSharingController::getWhiteboardSize() const {
    std::shared_lock<std::shared_mutex> lock(m_xMutex);
    return m_xWhiteboardSize;
}

void ScreenSharingController::setRemoteWhiteboardAllowed(bool allowed) {
    std::unique_lock<std::shared_mutex> lock(m_xMutex);
    m_bRemoteWhiteboardAllowed = allowed;
}

bool ScreenSharingController::isWhiteboardAllowed() const {
    std::shared_lock<std::shared_mutex> lock(m_xMutex);
    return m_bRemoteWhiteboardAllowed;
}

void ScreenSharingController::requestWhiteboardAction(types::SessionId id, types::WhiteboardAction action) {
    forwarded("requestWhiteboardAction(" + idText(id) + "," + std::to_string(int(action)) + ")");
}

void ScreenSharingController::directorRequest(types::SessionId id) { forwarded("directorRequest(" + idText(id) + ")"); }

// The application calls this only after its user agreed to be controlled by the attendee.
void ScreenSharingController::directorPromote(types::SessionId id) {
    {
        std::unique_lock<std::shared_mutex> lock(m_xMutex);
        m_xGrantedDirectorId = id;
    }
    forwarded("directorPromote(" + idText(id) + ")");
}

void ScreenSharingController::directorCancelRemoteControl(types::SessionId id) {
    forwarded("directorCancelRemoteControl(" + idText(id) + ")");
}

void ScreenSharingController::directorPromoteStatus(types::SessionId id, unsigned status) {
    forwarded("directorPromoteStatus(" + idText(id) + "," + std::to_string(status) + ")");
}

void ScreenSharingController::directorKeyboardData(types::SessionId id, const std::string& characters, int keyCode,
                                                   bool keyDown, bool autorepeat, unsigned modifiers) {
    forwarded("directorKeyboardData(" + idText(id) + "," + characters + "," + std::to_string(keyCode) + "," +
              std::to_string(int(keyDown)) + "," + std::to_string(int(autorepeat)) + "," + std::to_string(modifiers) +
              ")");
}

void ScreenSharingController::directorMouseData(types::SessionId id, int type, int button, int clicks, int x, int y,
                                                unsigned modifiers) {
    forwarded("directorMouseData(" + idText(id) + "," + std::to_string(type) + "," + std::to_string(button) + "," +
              std::to_string(clicks) + "," + std::to_string(x) + "," + std::to_string(y) + "," +
              std::to_string(modifiers) + ")");
}

void ScreenSharingController::directorScrollWheelData(types::SessionId id, int deltaX, int deltaY, unsigned modifiers) {
    forwarded("directorScrollWheelData(" + idText(id) + "," + std::to_string(deltaX) + "," + std::to_string(deltaY) +
              "," + std::to_string(modifiers) + ")");
}

void ScreenSharingController::directorClipboardData(types::SessionId id) {
    forwarded("directorClipboardData(" + idText(id) + ")");
}

void ScreenSharingController::presenterTakeControl(types::SessionId id) {
    forwarded("presenterTakeControl(" + idText(id) + ")");
}

void ScreenSharingController::presenterReleaseControl(types::SessionId id) {
    forwarded("presenterReleaseControl(" + idText(id) + ")");
}

std::vector<std::string> ScreenSharingController::forwardedRequests() const {
    std::shared_lock<std::shared_mutex> lock(m_xMutex);
    return m_xForwardedRequests;
}

// The sharing engine's events, called on its stream threads. They wait for the controller that shows the shared
// screen and the painters; until then each is only logged.

void ScreenSharingController::onVZStreamStarted(unsigned ownSessionId) {
    LOGF(Log::DBG, "[rz][screen] stream started for %u", ownSessionId);
}

void ScreenSharingController::onRemotePainterID(unsigned painterId) {
    LOGF(Log::DBG, "[rz][screen] remote painter %u", painterId);
}

// On the engine's thread: only reported, the sequences keep their state.
void ScreenSharingController::onVZStreamStopped(unsigned presenterSessionId) {
    LOGF(Log::INF, "ScreenSharingController::onVZStreamStopped presenterSessionId = %u", presenterSessionId);
    if (!meetingClient) return;
    if (auto* delegate = meetingClient->getScreenSharingNotificationsDelegate())
        delegate->screenSharingStreamStopped(types::SessionId(presenterSessionId));
}

void ScreenSharingController::onCursor(const std::vector<std::pair<int, int>>& positions) {
    LOGF(Log::DBG, "[rz][screen] %zu cursor positions", positions.size());
}

void ScreenSharingController::onNewScreenDecoded(Viziano::Decoder::Image& image) {
    LOGF(Log::DBG, "[rz][screen] screen decoded %dx%d", image.width, image.height);
}

void ScreenSharingController::onPainterReady(RefObj::Ptr<WhiteBoard::Painter>& painter) {
    LOGF(Log::DBG, "[rz][screen] painter ready %p", static_cast<void*>(painter.get()));
}

void ScreenSharingController::onWhiteBoardImageChanged() { LOGF(Log::DBG, "[rz][screen] whiteboard changed"); }

}  // namespace rz
