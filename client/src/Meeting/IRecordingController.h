#pragma once

namespace Meeting {

// The conference's recording, as far as the shortcuts use it. Main thread only.
class IRecordingController {
public:
    // Starts recording, or stops it when it runs.
    virtual void toggleRecording() = 0;

protected:
    ~IRecordingController() = default;
};

}  // namespace Meeting
