#pragma once

#include "Meeting/IMeetingController.h"

#include <memory>

namespace Meeting {
class MeetingController;
}

namespace cvn::testing {

// The program's meeting controller for the page tests of other modules, making the meeting that carries a phone
// call as the program does (the call's boxes shown nowhere); initialised when made. Main thread only.
class CallCarryingMeetings {
public:
    CallCarryingMeetings();
    ~CallCarryingMeetings();
    CallCarryingMeetings(const CallCarryingMeetings&) = delete;
    CallCarryingMeetings& operator=(const CallCarryingMeetings&) = delete;

    std::shared_ptr<Meeting::IMeetingController> controller() const;
    // Cleans the controller up, as the controller set does at the end; once.
    void cleanup();

private:
    std::shared_ptr<Meeting::MeetingController> m_controller;
};

}  // namespace cvn::testing
