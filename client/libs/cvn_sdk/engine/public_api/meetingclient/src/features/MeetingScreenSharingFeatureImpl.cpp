#include "features/MeetingScreenSharingFeatureImpl.h"

#include "cvn_meetingclient/rz/MeetingClientSession.h"

#include <utility>

namespace rz::meeting {

MeetingScreenSharingFeatureImpl::MeetingScreenSharingFeatureImpl(MeetingSessionProxy* session, std::string tag)
    : MeetingTaggedFeatureImpl<MeetingScreenSharingFeature>(session, std::move(tag)) {}

MeetingScreenSharingFeatureImpl::~MeetingScreenSharingFeatureImpl() = default;

void MeetingScreenSharingFeatureImpl::setScreenMode() {
    trace("setScreenMode");
    if (const auto s = m_pSession->lockSession()) s->setScreenSharingMode();
}

void MeetingScreenSharingFeatureImpl::setWhiteboardMode() {
    trace("setWhiteboardMode");
    if (const auto s = m_pSession->lockSession()) s->setWhiteboardSharingMode();
}

bool MeetingScreenSharingFeatureImpl::isScreenMode() {
    const auto s = m_pSession->lockSession();
    return s && s->isScreenSharingMode();
}

bool MeetingScreenSharingFeatureImpl::isWhiteboardMode() {
    const auto s = m_pSession->lockSession();
    return s && s->isWhiteboardSharingMode();
}

void MeetingScreenSharingFeatureImpl::setWhiteboardSize(int width, int height) {
    trace("setWhiteboardSize", width, height);
    if (const auto s = m_pSession->lockSession()) s->setWhiteboardSize(width, height);
}

void MeetingScreenSharingFeatureImpl::setRemoteWhiteboardAllowed(bool allowed) {
    trace("setRemoteWhiteboardAllowed", allowed);
    if (const auto s = m_pSession->lockSession()) s->setRemoteWhiteboardAllowed(allowed);
}

bool MeetingScreenSharingFeatureImpl::isWhiteboardAllowed() {
    const auto s = m_pSession->lockSession();
    return s && s->isWhiteboardAllowed();
}

void MeetingScreenSharingFeatureImpl::requestWhiteboardAction(types::SessionId id, types::WhiteboardAction action) {
    trace("requestWhiteboardAction", id, action);
    if (const auto s = m_pSession->lockSession()) s->requestWhiteboardAction(id, action);
}

void MeetingScreenSharingFeatureImpl::requestPainter(unsigned painterId) {
    trace("requestPainter", painterId);
    if (const auto s = m_pSession->lockSession()) s->requestPainter(painterId);
}

RefObj::Ptr<WhiteBoard::Painter> MeetingScreenSharingFeatureImpl::getPainter() {
    const auto s = m_pSession->lockSession();
    return s ? s->getWhiteboardPainter() : RefObj::Ptr<WhiteBoard::Painter>();
}

// The flag is left out of the trace; the session queues the start, so reaching it is all this can answer.
bool MeetingScreenSharingFeatureImpl::startPresenting(bool force) {
    trace("startPresenting");
    const auto s = m_pSession->lockSession();
    if (!s) return false;
    s->startScreenSharing(force);
    return true;
}

void MeetingScreenSharingFeatureImpl::startWatching() {
    trace("startWatching");
    if (const auto s = m_pSession->lockSession()) s->enableScreenSharing();
}

bool MeetingScreenSharingFeatureImpl::isPresenter() const {
    const auto s = m_pSession->lockSession();
    return s && s->isPresenter();
}

bool MeetingScreenSharingFeatureImpl::isWatching() {
    const auto s = m_pSession->lockSession();
    return s && s->isScreenSharingEnabled();
}

bool MeetingScreenSharingFeatureImpl::stopWatching() {
    trace("stopWatching");
    return stop();
}

// One session reference covers the question and the action, so the session cannot go between them.
bool MeetingScreenSharingFeatureImpl::stop() {
    trace("stop");
    const auto s = m_pSession->lockSession();
    if (!s) return false;
    if (s->isPresenter())
        s->stopScreenSharing();
    else
        s->disableScreenSharing();
    return true;
}

bool MeetingScreenSharingFeatureImpl::isActive() const {
    const auto s = m_pSession->lockSession();
    return s && s->isScreenSharingActive();
}

types::SessionId MeetingScreenSharingFeatureImpl::getPresenterId() const {
    const auto s = m_pSession->lockSession();
    return s ? s->getPresenterId() : types::SessionId();
}

types::SessionId MeetingScreenSharingFeatureImpl::getPresenterId(int room,
                                                                 const std::vector<types::SessionId>& skip) const {
    const auto s = m_pSession->lockSession();
    return s ? s->getPresenterId(room, skip) : types::SessionId();
}

void MeetingScreenSharingFeatureImpl::togglePause() {
    trace("togglePause");
    if (const auto s = m_pSession->lockSession()) s->toggleScreenSharingPause();
}

bool MeetingScreenSharingFeatureImpl::isPaused() const {
    const auto s = m_pSession->lockSession();
    return s && s->isScreenSharingPaused();
}

void MeetingScreenSharingFeatureImpl::toggleSuspended() {
    trace("toggleSuspended");
    if (const auto s = m_pSession->lockSession()) s->toggleScreenSharingSuspended();
}

void MeetingScreenSharingFeatureImpl::setDesktopSharingEnabled(bool enabled) {
    trace("setDesktopSharingEnabled", enabled);
    if (const auto s = m_pSession->lockSession()) s->enableDesktopSharing(enabled);
}

bool MeetingScreenSharingFeatureImpl::isDesktopSharingEnabled() const {
    const auto s = m_pSession->lockSession();
    return s && s->isDesktopSharingEnabled();
}

void MeetingScreenSharingFeatureImpl::updateDisplayConfiguration() {
    trace("updateDisplayConfiguration");
    if (const auto s = m_pSession->lockSession()) s->updateDisplayConfiguration();
}

void MeetingScreenSharingFeatureImpl::setCapturingEnabled(bool enabled) {
    trace("setCapturingEnabled", enabled);
    if (const auto s = m_pSession->lockSession()) s->setCapturingEnable(enabled);
}

bool MeetingScreenSharingFeatureImpl::isCapturingEnabled() const {
    const auto s = m_pSession->lockSession();
    return s && s->getCapturingEnable();
}

void MeetingScreenSharingFeatureImpl::promoteAsPresenter(types::SessionId id) {
    trace("promoteAsPresenter", id);
    if (const auto s = m_pSession->lockSession()) s->promoteAsPresenter(id, false);
}

void MeetingScreenSharingFeatureImpl::promoteAsPresenterAndTakeControl(types::SessionId id) {
    trace("promoteAsPresenterAndTakeControl", id);
    if (const auto s = m_pSession->lockSession()) s->promoteAsPresenter(id, true);
}

unsigned MeetingScreenSharingFeatureImpl::getPromotionState() const {
    const auto s = m_pSession->lockSession();
    return s ? s->getPresenterTransferState() : 0u;
}

void MeetingScreenSharingFeatureImpl::cancelPresenterPromotion() {
    trace("cancelPresenterPromotion");
    if (const auto s = m_pSession->lockSession()) s->cancelBroadcastPromotion();
}

void MeetingScreenSharingFeatureImpl::stopPresenterPromotion() {
    trace("stopPresenterPromotion");
    if (const auto s = m_pSession->lockSession()) s->stopBroadcastPromotion();
}

void MeetingScreenSharingFeatureImpl::takeBackPresenting() {
    trace("takeBackPresenting");
    if (const auto s = m_pSession->lockSession()) s->initiateTakeBackSequence();
}

void MeetingScreenSharingFeatureImpl::stopPresenter() {
    trace("stopPresenter");
    if (const auto s = m_pSession->lockSession()) s->stopPresenter();
}

types::SessionId MeetingScreenSharingFeatureImpl::getPromotedId() const {
    const auto s = m_pSession->lockSession();
    return s ? s->getPromotedId() : types::SessionId();
}

void MeetingScreenSharingFeatureImpl::directorRequest(types::SessionId id) {
    trace("directorRequest", id);
    if (const auto s = m_pSession->lockSession()) s->directorRequest(id);
}

bool MeetingScreenSharingFeatureImpl::isDirector() const {
    const auto s = m_pSession->lockSession();
    return s && s->isDirector();
}

types::SessionId MeetingScreenSharingFeatureImpl::getDirectorId() const {
    const auto s = m_pSession->lockSession();
    return s ? s->getDirectorId() : types::SessionId();
}

void MeetingScreenSharingFeatureImpl::directorPromote(types::SessionId id) {
    trace("directorPromote", id);
    if (const auto s = m_pSession->lockSession()) s->directorPromote(id);
}

void MeetingScreenSharingFeatureImpl::directorPromoteStatus(types::SessionId id, unsigned status) {
    trace("directorPromoteStatus", id, status);
    if (const auto s = m_pSession->lockSession()) s->directorPromoteStatus(id, status);
}

void MeetingScreenSharingFeatureImpl::directorKeyboardData(types::SessionId id, const std::string& characters,
                                                           int keyCode, bool keyDown, bool autorepeat,
                                                           unsigned modifiers) {
    if (const auto s = m_pSession->lockSession())
        s->directorKeyboardData(id, characters, keyCode, keyDown, autorepeat, modifiers);
}

void MeetingScreenSharingFeatureImpl::directorMouseData(types::SessionId id, int type, int button, int clicks, int x,
                                                        int y, unsigned modifiers) {
    if (const auto s = m_pSession->lockSession()) s->directorMouseData(id, type, button, clicks, x, y, modifiers);
}

void MeetingScreenSharingFeatureImpl::directorScrollWheelData(types::SessionId id, int deltaX, int deltaY,
                                                              unsigned modifiers) {
    if (const auto s = m_pSession->lockSession()) s->directorScrollWheelData(id, deltaX, deltaY, modifiers);
}

void MeetingScreenSharingFeatureImpl::directorClipboardData(types::SessionId id) {
    if (const auto s = m_pSession->lockSession()) s->directorClipboardData(id);
}

void MeetingScreenSharingFeatureImpl::directorCancelRemoteControl(types::SessionId id) {
    trace("directorCancelRemoteControl", id);
    if (const auto s = m_pSession->lockSession()) s->directorCancelRemoteControl(id);
}

void MeetingScreenSharingFeatureImpl::presenterTakeControl(types::SessionId id) {
    trace("presenterTakeControl", id);
    if (const auto s = m_pSession->lockSession()) s->presenterTakeControl(id);
}

void MeetingScreenSharingFeatureImpl::presenterReleaseControl(types::SessionId id) {
    trace("presenterReleaseControl", id);
    if (const auto s = m_pSession->lockSession()) s->presenterReleaseControl(id);
}

bool MeetingScreenSharingFeatureImpl::isBroadcaster(types::SessionId id) const {
    const auto s = m_pSession->lockSession();
    return s && s->isBroadcaster(id);
}

}  // namespace rz::meeting
