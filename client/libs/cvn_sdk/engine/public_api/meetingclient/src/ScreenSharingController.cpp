#include "cvn_meetingclient/rz/ScreenSharingController.h"

#include "MeetingClient.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/ScreenSharingNotificationsDelegate.h"

#include <algorithm>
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
