#pragma once
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/signal.hpp>

#include <memory>

namespace web {
struct Subscription;
}

namespace Meeting {

namespace Attendee {
class IAttendeeManager;
}

// The user's own video in a meeting. This build has no camera, so the own video never starts. Main thread only.
class VideoCallController {
public:
    struct State {
        bool selfVideoStarted = false;
    };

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

    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }

    boost::signals2::signal<void()> stateChanged;

private:
    State m_state;
    unsigned m_toggleRequests = 0;
};

// The current conference's video-call controller; empty when there is none.
std::shared_ptr<VideoCallController> getVideoCallController();

}  // namespace Meeting
