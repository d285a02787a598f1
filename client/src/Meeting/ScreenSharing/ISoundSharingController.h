#pragma once

#include "Utils/Signals/SignalConnection.h"

#include <functional>

namespace Meeting {

// The computer's sound shared with a presentation, as the audio controller, the share selection and the meeting
// pages use it. Main thread only.
class ISoundSharingController {
public:
    struct State {
        bool supported = false;
        bool installationInProgress = false;
        // The computer-audio call runs.
        bool canBeStarted = false;
        bool started = false;
        bool paused = false;
    };

    // The device's installation states.
    enum DeviceState : int { Installing = 0, Installed = 1, Failed = 2, Cancelled = 3 };

    virtual const State& getState() const = 0;
    // Fired after every change of the state.
    virtual boost::signals2::connection connectStateChanged(std::function<void()> slot) = 0;
    // The sound device is installed.
    virtual bool isInstalled() = 0;
    virtual void install() = 0;
    // Repeats every installation state the device reports: 0 installing, 1 installed, 2 failed, 3 cancelled.
    virtual boost::signals2::connection connectDeviceState(std::function<void(int state)> slot) = 0;

protected:
    ~ISoundSharingController() = default;
};

}  // namespace Meeting
