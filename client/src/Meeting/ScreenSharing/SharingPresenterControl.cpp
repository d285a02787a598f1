/*
 * Gives the attendee rows access to screen sharing by forwarding their calls to the sharing
 * controller. The methods keep no state of their own: each checks that it runs on the main thread,
 * then passes its arguments on and returns the controller's answer. The shared pointer keeps that
 * controller alive as long as this object exists.
 */
#include "Meeting/ScreenSharing/SharingPresenterControl.h"

#include "Meeting/ScreenSharing/ScreenSharingController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Meeting {

// The pointer must not be null, since the methods below use it without a test.
SharingPresenterControl::SharingPresenterControl(std::shared_ptr<ScreenSharingController> sharing)
    : m_sharing(std::move(sharing)) {}

SharingPresenterControl::~SharingPresenterControl() = default;

// The controller's mode enumeration leaves here as a plain int, so its numeric values are part of
// what callers rely on; renumbering the enumerators changes the results they see.
int SharingPresenterControl::getPresentingMode() const {
    CVN_DCHECK_MAIN_THREAD();
    return static_cast<int>(m_sharing->getState().mode);
}
bool SharingPresenterControl::isPresenting() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_sharing->isPresenting();
}
rz::types::SessionId SharingPresenterControl::getDirector() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_sharing->getDirector();
}
rz::types::SessionId SharingPresenterControl::getPresenter(int room) const {
    CVN_DCHECK_MAIN_THREAD();
    return m_sharing->getPresenter(room);
}
void SharingPresenterControl::promotePresenter(rz::types::SessionId id, bool control) {
    CVN_DCHECK_MAIN_THREAD();
    m_sharing->promotePresenter(id, control);
}
void SharingPresenterControl::cancelPromotePresenter() {
    CVN_DCHECK_MAIN_THREAD();
    m_sharing->cancelPromotePresenter();
}
void SharingPresenterControl::stopPresenting() {
    CVN_DCHECK_MAIN_THREAD();
    m_sharing->stopPresenting();
}
void SharingPresenterControl::stopRemotePresenting() {
    CVN_DCHECK_MAIN_THREAD();
    m_sharing->stopRemotePresenting();
}
void SharingPresenterControl::showSi2s() {
    CVN_DCHECK_MAIN_THREAD();
    m_sharing->showSi2s();
}
void SharingPresenterControl::promoteControl(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_sharing->promoteControl(id);
}
void SharingPresenterControl::requestControl(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_sharing->requestControl(id);
}
void SharingPresenterControl::stopControl(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_sharing->stopControl(id);
}

}  // namespace Meeting
