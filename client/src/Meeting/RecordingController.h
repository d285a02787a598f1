#pragma once

#include "Meeting/IRecordingController.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <cstdint>

namespace Meeting {

// The conference's recording. This build records nothing; it keeps the id of a recording the session runs.
// Main thread only.
class RecordingController final : public IRecordingController {
public:
    // A non-zero id: the recording already running under that id; 0 does nothing.
    void start(uint32_t id) {
        CVN_DCHECK_MAIN_THREAD();
        if (id != 0) assignConferenceId(id);
    }
    void assignConferenceId(uint32_t id) {
        CVN_DCHECK_MAIN_THREAD();
        m_conferenceId = id;
    }
    uint32_t getRecordingConferenceId() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_conferenceId;
    }
    void toggleRecording() override { CVN_DCHECK_MAIN_THREAD(); }
    // Nothing is recorded, so recording is never allowed.
    State getState() const override {
        CVN_DCHECK_MAIN_THREAD();
        return State();
    }

private:
    uint32_t m_conferenceId = 0;
};

}  // namespace Meeting
