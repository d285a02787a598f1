/*
 * Passes each presenter-lock call on to the video controller it holds a share of, keeping no lock
 * state of its own.
 */
#include "Meeting/Video/VideoPresenterLock.h"

#include "Video/VideoController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Meeting {

// The pointer must not be null: the methods below use it without a check.
VideoPresenterLock::VideoPresenterLock(std::shared_ptr<Video::VideoController> video) : m_video(std::move(video)) {}

VideoPresenterLock::~VideoPresenterLock() = default;

bool VideoPresenterLock::isPresenterLocked(rz::types::SessionId id) const {
    CVN_DCHECK_MAIN_THREAD();
    return m_video->isPresenterLocked(id);
}
void VideoPresenterLock::toggleLock(rz::types::SessionId id) {
    CVN_DCHECK_MAIN_THREAD();
    m_video->toggleLock(id);
}
bool VideoPresenterLock::viewModeSupportsPresenterLock() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_video->viewModeSupportsPresenterLock();
}

}  // namespace Meeting
