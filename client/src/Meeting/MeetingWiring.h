#pragma once

#include "Meeting/MeetingController.h"

#include <vector>

namespace Application {
struct WaitingMember;
struct WiringContext;
}  // namespace Application

namespace Meeting {

// The program's meeting parts: the meeting controller (when the parts bring none) with its lobby, dial-out and
// broadcaster, and what the conferences and chat calls reach. The hooks are the conferences' and the chat calls'
// services; reset empties them.
void wireMeeting(Application::WiringContext& context);
void resetMeetingWiring();

// The environment the program's meeting controller is made with.
MeetingController::Environment programMeetingEnvironment();

// The members of that environment the program leaves empty, each with the subsystem it waits for.
const std::vector<Application::WaitingMember>& meetingControllerWaiting();

}  // namespace Meeting
