#pragma once

namespace Meeting {

// The conference's recording, as the shortcuts and the meeting pages use it. Main thread only.
class IRecordingController {
public:
    struct State {
        bool on = false;
        // A start or stop request is on its way.
        bool progress = false;
        // The user may record.
        bool allowed = false;
    };

    // Starts recording, or stops it when it runs.
    virtual void toggleRecording() = 0;
    virtual State getState() const { return State(); }

protected:
    ~IRecordingController() = default;
};

}  // namespace Meeting
