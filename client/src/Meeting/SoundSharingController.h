#pragma once
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/signal.hpp>

namespace Meeting {

// Sharing the computer's sound with the meeting. This build has no sound capture, so sharing is never
// supported and never starts. Main thread only.
class SoundSharingController {
public:
    struct State {
        bool supported = false;
        bool installationInProgress = false;
        // The user takes part with computer audio.
        bool canBeStarted = false;
        bool started = false;
        bool paused = false;
    };

    virtual ~SoundSharingController() = default;

    // With the presentation: starts (true) or ends (false) sharing the sound; pauses and resumes with it.
    virtual void startSharing(bool /*withSound*/) { CVN_DCHECK_MAIN_THREAD(); }
    virtual void pauseSharing(bool /*paused*/) { CVN_DCHECK_MAIN_THREAD(); }

    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }

    // Fires after the state changed.
    boost::signals2::signal<void()> stateChanged;

protected:
    // For a build with sound capture, and for tests.
    void setState(const State& state) {
        m_state = state;
        stateChanged();
    }

private:
    State m_state;
};

}  // namespace Meeting
