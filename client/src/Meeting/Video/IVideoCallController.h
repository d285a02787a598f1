#pragma once

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace Meeting {

// The video-call controller as the meeting pages, the lobby and the bubbles use it. Main thread only.
class IVideoCallController {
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

        bool disabled = false;
        DisabledReason disabledReason = DisabledReason::None;
        // The user switched off all video of the meeting.
        bool inMeetingVideoDisabled = false;
        bool videoInProgress = false;
        bool videoStarted = false;
        bool selfVideoStarted = false;
        bool withChevron = false;
        bool audioOnly = false;
    };

    virtual const State& getState() const = 0;
    // Fired after every change of the state, before the pages hear of it.
    virtual boost::signals2::connection connectStateChanged(std::function<void()> slot) = 0;
    // The video button: on an audio-only plan the upgrade offer; else the own video on or off.
    virtual void toggleCall() = 0;
    // All video of this meeting off (true) or back on; the same value again changes nothing.
    virtual void disableInMeetingVideo(bool disable) = 0;

protected:
    ~IVideoCallController() = default;
};

// The current conference's video-call controller; empty when there is none.
std::shared_ptr<IVideoCallController> getVideoCallController();

}  // namespace Meeting
