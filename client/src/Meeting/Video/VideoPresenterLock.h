#pragma once

#include "Meeting/Attendee/AttendeeStage.h"

#include <memory>

namespace Video {
class VideoController;
}

namespace Meeting {

// The attendee rows' view of the current conference's video stage. Main thread only.
class VideoPresenterLock final : public Attendee::IPresenterLock {
public:
    explicit VideoPresenterLock(std::shared_ptr<Video::VideoController> video);
    ~VideoPresenterLock();
    VideoPresenterLock(const VideoPresenterLock&) = delete;
    VideoPresenterLock& operator=(const VideoPresenterLock&) = delete;

    bool isPresenterLocked(rz::types::SessionId id) const override;
    void toggleLock(rz::types::SessionId id) override;
    bool viewModeSupportsPresenterLock() const override;

private:
    std::shared_ptr<Video::VideoController> m_video;
};

}  // namespace Meeting
