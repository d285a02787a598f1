#pragma once

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/signal.hpp>

namespace Video {

// The cameras, as far as the lobby reads them. This build has no camera support: no capture runs and the
// permission is never granted. Main thread only.
class VideoDevicesController {
public:
    struct State {
        bool captureInProgress = false;
        // The camera permission.
        bool permissionsGranted = false;
    };

    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }

    // Fires when a capture could not start.
    boost::signals2::signal<void()> captureStartFailed;

private:
    State m_state;
};

}  // namespace Video
