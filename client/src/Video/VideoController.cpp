#include "Video/VideoController.h"

#include "Meeting/IConference.h"
#include "Meeting/IMeetingController.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Video {

void VideoController::startup(const LayoutVars::Restriction& restriction) {
    CVN_DCHECK_MAIN_THREAD();
    m_restriction = restriction;
    m_started = true;
    if (m_state.layoutReady) return;
    m_state.layoutReady = true;
    stateChanged();
}

void VideoController::shutdown() {
    CVN_DCHECK_MAIN_THREAD();
    m_started = false;
}

void VideoController::setViewMode(ViewMode mode) {
    CVN_DCHECK_MAIN_THREAD();
    if (mode == m_state.viewMode) return;
    m_state.viewMode = mode;
    stateChanged();
}

void VideoController::restoreFromCompact() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_state.viewMode == ViewMode::Compact) setViewMode(ViewMode::ActiveSpeaker);
}

void VideoController::add(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_pending.insert(id);
}

bool VideoController::hasPending() const {
    CVN_DCHECK_MAIN_THREAD();
    return !m_pending.empty();
}

void VideoController::applyAttendeeJoined(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_pending.erase(id);
}

IPendingAttendees* getPendingAttendees() { return getVideoController().get(); }

std::shared_ptr<VideoController> getVideoController() {
    auto meeting = Meeting::getMeetingController();
    auto* conference = meeting ? meeting->getConference() : nullptr;
    return conference ? conference->getVideoController() : nullptr;
}

}  // namespace Video
