#pragma once

#include "Meeting/MeetingController.h"

namespace Meeting {

// Gives the meeting controller its reach into the running conference's attendee model: the attributes, the
// attendee manager, the rooms and the attendee list. The program's root and whatever hosts through the controller
// without it (fuzz targets, benchmarks) wire it the same way.
void readAttendeesFromConference(MeetingController::Environment& e);

}  // namespace Meeting
