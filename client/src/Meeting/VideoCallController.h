#pragma once
#include "Application/WithStateChangedSignal.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace web {
struct Subscription;
}

namespace Meeting {

namespace Attendee {
class IAttendeeManager;
}

// The user's own video in a meeting ("meeting-video-call-change"). This build has no camera: the own video is
// disabled for want of a device and never starts. Main thread only.
class VideoCallController : public Controllers::WithStateChangedSignal {
public:
    struct State {
        enum class DisabledReason : int32_t {
            None = 0,
            NoDevice = 1,
            ByUser = 2,
            ByHost = 3,
            ByAdministrator = 4,
            ByService = 5,
        };

        bool disabled = true;
        DisabledReason disabledReason = DisabledReason::NoDevice;
        // The user switched off all video of the meeting.
        bool inMeetingVideoDisabled = false;
        bool videoInProgress = false;
        bool videoStarted = false;
        bool selfVideoStarted = false;
        bool withChevron = false;
        bool audioOnly = false;
    };

    // An in-meeting analytics event: action, label, value. Empty: nothing is counted.
    using TrackInMeeting = std::function<void(const std::string&, const std::string&, const std::string&)>;

    explicit VideoCallController(TrackInMeeting trackInMeeting = {})
        : WithStateChangedSignal("meeting-video-call-change"), m_trackInMeeting(std::move(trackInMeeting)) {}

    void startup(std::shared_ptr<web::Subscription>, std::shared_ptr<Attendee::IAttendeeManager>) {
        CVN_DCHECK_MAIN_THREAD();
    }
    void shutdown() { CVN_DCHECK_MAIN_THREAD(); }
    // Switches the own video; without a camera there is nothing to switch, only the request is counted.
    void toggleCall() {
        CVN_DCHECK_MAIN_THREAD();
        ++m_toggleRequests;
    }
    unsigned toggleRequests() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_toggleRequests;
    }
    // The same value again changes nothing.
    void disableInMeetingVideo(bool disabled) {
        CVN_DCHECK_MAIN_THREAD();
        if (m_state.inMeetingVideoDisabled == disabled) return;
        if (m_trackInMeeting) m_trackInMeeting("change_video_view", "disable_all", "");
        m_state.inMeetingVideoDisabled = disabled;
        notifyStateChanged(true);
    }

    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    // A camera's state as its controller would report it.
    void setStateForTesting(const State& state) {
        CVN_DCHECK_MAIN_THREAD();
        m_state = state;
        notifyStateChanged(true);
    }

private:
    TrackInMeeting m_trackInMeeting;
    State m_state;
    unsigned m_toggleRequests = 0;
};

// The current conference's video-call controller; empty when there is none.
std::shared_ptr<VideoCallController> getVideoCallController();

}  // namespace Meeting
