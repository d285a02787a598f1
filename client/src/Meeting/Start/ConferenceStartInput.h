#pragma once

#include "Meeting/Start/StartTask.h"

namespace Meeting {

// What a conference is entered from: the own plan (hosting), join, host or peer-meeting credentials, or a team chat.
using ConferenceStartInput = StartInput;

}  // namespace Meeting
