#include "Meeting/IMeeting.h"

#include "cvn_common/Log/Logger.h"

namespace Meeting {

void IMeeting::setState(MeetingState newState) {
    LOGF(Log::EVT, "[meeting] Set meeting state to %d from %d for this=%p", static_cast<int>(newState),
         static_cast<int>(state), static_cast<const void*>(this));
    state = newState;
}

}  // namespace Meeting
