#include "cvn_meetingclient/rz/TimerAction.h"

namespace rz {

std::string TimerAction::to_string() const { return std::to_string(m_delay); }

std::string DropCallTimerAction::to_string() const {
    return TimerAction::to_string() + " DROP " + std::to_string(m_sessionId);
}

std::string DropConferenceTimerAction::to_string() const { return TimerAction::to_string() + " CONF-DROP"; }

std::string SubconfStopTimerAction::to_string() const {
    return TimerAction::to_string() + " SUBCONF-STOP " + std::to_string(m_number);
}

std::string SubconfCloseTimerAction::to_string() const {
    return TimerAction::to_string() + " SUBCONF-ROOM-CLOSE " + std::to_string(m_number);
}

}  // namespace rz
